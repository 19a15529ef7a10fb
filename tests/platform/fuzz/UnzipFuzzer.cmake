# The unzip library under libFuzzer: built by clang from the library's own source (no Qt),
# and run for a short bounded time over a seed corpus made at build time.
find_program(QUORVEL_CLANGXX NAMES clang++-14 clang++)
if(QUORVEL_CLANGXX)
  set(fuzz_dir ${CMAKE_CURRENT_LIST_DIR})
  set(unzip_fuzzer ${CMAKE_CURRENT_BINARY_DIR}/unzip_fuzzer)
  set(unzip_fuzz_sources ${CMAKE_SOURCE_DIR}/src/platform/UnzipLib.cpp ${fuzz_dir}/UnzipFuzzer.cpp)
  set(libzip_includes ${LIBZIP_INCLUDE_DIRS})
  list(TRANSFORM libzip_includes PREPEND -I)
  add_custom_command(OUTPUT ${unzip_fuzzer}
    COMMAND ${QUORVEL_CLANGXX} -std=c++20 -g -O1 -fno-omit-frame-pointer
            -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
            -I${CMAKE_SOURCE_DIR}/src ${libzip_includes} ${unzip_fuzz_sources}
            -o ${unzip_fuzzer} ${LIBZIP_LINK_LIBRARIES}
    DEPENDS ${unzip_fuzz_sources} ${CMAKE_SOURCE_DIR}/src/platform/UnzipLib.h
    COMMENT "Building the unzip fuzzer with clang"
    VERBATIM)

  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(unzip_seeds ${CMAKE_CURRENT_BINARY_DIR}/unzip-fuzz-seeds)
  add_custom_command(OUTPUT ${unzip_seeds}/stored.zip
    COMMAND ${Python3_EXECUTABLE} ${fuzz_dir}/make_seeds.py ${unzip_seeds}
    DEPENDS ${fuzz_dir}/make_seeds.py
    COMMENT "Making the unzip fuzzer's seed archives"
    VERBATIM)
  add_custom_target(build_unzip_fuzzer ALL DEPENDS ${unzip_fuzzer} ${unzip_seeds}/stored.zip)

  # New inputs go to a corpus of their own; the seeds stay as made.
  set(unzip_corpus ${CMAKE_CURRENT_BINARY_DIR}/unzip-fuzz-corpus)
  file(MAKE_DIRECTORY ${unzip_corpus})
  add_test(NAME platform_unzip_fuzz
    COMMAND ${unzip_fuzzer} -max_total_time=20 -runs=500000 -max_len=8192 -rss_limit_mb=2048
            -timeout=10 ${unzip_corpus} ${unzip_seeds})
  set_tests_properties(platform_unzip_fuzz PROPERTIES TIMEOUT 120)
endif()
