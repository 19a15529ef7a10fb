include(${CMAKE_CURRENT_LIST_DIR}/fuzz/UnzipFuzzer.cmake)
