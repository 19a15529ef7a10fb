add_executable(bare_window ${CMAKE_CURRENT_SOURCE_DIR}/bare_window.cpp)
target_link_libraries(bare_window PRIVATE Qt6::Widgets QScintilla::QScintilla)
add_executable(startup_probe ${CMAKE_CURRENT_SOURCE_DIR}/startup_probe.cpp)
target_link_libraries(startup_probe PRIVATE xcb)
