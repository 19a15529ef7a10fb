# The helper program of the tests that start real processes.
add_executable(ProgHelper ${CMAKE_CURRENT_LIST_DIR}/helper/ProgHelper.cpp)
target_compile_options(ProgHelper PRIVATE ${QUORVEL_WARNINGS})
foreach(t platform_Process_test components_xPrgExec_test components_xPrgExec_x11_test components_xPrgExecQuit_test
    mainwindow_RunPrograms_test)
  if(TARGET ${t})
    target_compile_definitions(${t} PRIVATE QUORVEL_PROG_HELPER="$<TARGET_FILE:ProgHelper>")
    add_dependencies(${t} ProgHelper)
  endif()
endforeach()

# Sends the window manager's close request in the X11 test.
if(TARGET components_xPrgExec_x11_test)
  pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
  target_link_libraries(components_xPrgExec_x11_test PRIVATE PkgConfig::XCB)
endif()
