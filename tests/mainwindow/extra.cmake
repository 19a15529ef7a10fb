# Key presses that go through the shortcut map, as the window system delivers them.
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(mainwindow_FileCommands_test PRIVATE Qt6::Test)
