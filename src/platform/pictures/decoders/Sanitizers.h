#pragma once

// What a sanitizer build of the decoder must allow for.
namespace platform::decoders {

#if defined(__has_feature)
#define QUORVEL_HAS_FEATURE(x) __has_feature(x)
#else
#define QUORVEL_HAS_FEATURE(x) 0
#endif

// The address, memory and thread sanitizers reserve terabytes of shadow memory: no limit on
// the address space can hold them.
inline constexpr bool kShadowMemory =
#if defined(__SANITIZE_ADDRESS__)
    true;
#else
    QUORVEL_HAS_FEATURE(address_sanitizer) || QUORVEL_HAS_FEATURE(memory_sanitizer) ||
    QUORVEL_HAS_FEATURE(thread_sanitizer);
#endif

// The address and undefined-behaviour sanitizers' runtimes make system calls of their own (a
// pipe to test memory, writes of their reports) that the confinement must let through.
inline constexpr bool kSanitizerRuntime =
#if defined(__SANITIZE_ADDRESS__)
    true;
#else
    QUORVEL_HAS_FEATURE(address_sanitizer) || QUORVEL_HAS_FEATURE(undefined_behavior_sanitizer);
#endif

#undef QUORVEL_HAS_FEATURE

} // namespace platform::decoders
