#pragma once
// What the program and its decoder process (decoders/DecoderMain.cpp) agree on. The program
// starts the process with the decoder's name as its first argument and three descriptors:
// the picture's bytes in a memory file, an empty memory file for the pixels, and the write end
// of a pipe for the reply. The process writes the pixels into the second file, then one reply
// (a DecoderReply, then `messageBytes` bytes of UTF-8 text) and exits.
#include <cstdint>

namespace platform::decoderprotocol {

inline constexpr int kInputFd = 3;
inline constexpr int kPixelsFd = 4;
inline constexpr int kReplyFd = 5;

// Decoder names: a picture library coder ("BMP", "GIF", "JPEG", "PCX", "TGA") or this one.
inline constexpr char kMetafile[] = "WMF";

// Options after the decoder's name.
inline constexpr char kCpuSecondsOption[] = "--cpu-seconds";
inline constexpr char kAddressSpaceOption[] = "--address-space";
// Once confined, the decoder spins for ever instead of decoding; only tests ask for it.
inline constexpr char kSpinOption[] = "--spin";
// Once confined, the decoder tries what it must not do ("open", "socket", "exec" or "fork")
// and answers how that ended, instead of decoding; only tests ask for it.
inline constexpr char kTryOption[] = "--try";

inline constexpr std::uint32_t kReplyMark = 0x51444543; // "QDEC"
inline constexpr std::uint32_t kMaxMessageBytes = 4096;

struct DecoderReply {
    std::uint32_t mark = kReplyMark;
    std::uint32_t decoded = 0;     // 1 with pixels, 0 with a reason in the message
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t format = 0;       // a QImage::Format
    std::int32_t reserved = 0;
    std::int64_t bytesPerLine = 0;
    std::uint32_t messageBytes = 0;
    std::uint32_t reserved2 = 0;
};

} // namespace platform::decoderprotocol
