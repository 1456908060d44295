# End-to-end tests of the viewer as a desktop program: the installed copy (validators, a run
# from a temporary prefix), full screen with and without a window manager, the screen-saver
# inhibition and the MPRIS2 service on a private session bus, the second start that brings the
# viewer back from the tray.
find_program(VORN_XVFB_RUN xvfb-run)
find_program(VORN_XDOTOOL xdotool)
find_program(VORN_IMPORT import)
if(NOT (VORN_XVFB_RUN AND VORN_XDOTOOL AND VORN_IMPORT AND TARGET VornTV AND TARGET e2e_main_channels))
  message(STATUS "e2e_desktop: xvfb-run, xdotool, ImageMagick or VornTV missing - skipped")
  return()
endif()
set(_desktop_art ${VORN_TEST_TMP}/artifacts)

add_test(NAME e2e_desktop_install
  COMMAND ${VORN_XVFB_RUN} -a -n 240 -s "-screen 0 1280x1024x24"
          ${CMAKE_CURRENT_LIST_DIR}/e2e_desktop_install.sh ${CMAKE_BINARY_DIR}
          ${CMAKE_BINARY_DIR}/demo/broadcast.ini ${_desktop_art}/e2e_desktop_install
          $<TARGET_FILE:e2e_main_channels>)
set_tests_properties(e2e_desktop_install PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77)

# The windows: placements at a scale factor of 2, full screen without a window manager and
# under openbox, a second start with the viewer in the tray (trayer).
if(TARGET vorn_ui_testenv)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  add_executable(e2e_desktop_windows ${CMAKE_CURRENT_LIST_DIR}/e2e_desktop_windows.cpp)
  target_link_libraries(e2e_desktop_windows PRIVATE vorn_ui_testenv)
  target_compile_definitions(e2e_desktop_windows PRIVATE VORN_VORNTV="$<TARGET_FILE:VornTV>"
    VORN_XDOTOOL="${VORN_XDOTOOL}")
  set(_windows $<TARGET_FILE:e2e_desktop_windows>)
  add_test(NAME e2e_desktop_placement
    COMMAND ${VORN_XVFB_RUN} -a -n 250 -s "-screen 0 1600x1000x24" ${_windows}
            --gtest_filter=*Placement*)
  set_tests_properties(e2e_desktop_placement PROPERTIES TIMEOUT 120
    ENVIRONMENT "QT_SCALE_FACTOR=2")
  add_test(NAME e2e_desktop_fullscreen_nowm
    COMMAND ${VORN_XVFB_RUN} -a -n 260 -s "-screen 0 1280x1024x24" ${_windows}
            --gtest_filter=*FullScreen*)
  set_tests_properties(e2e_desktop_fullscreen_nowm PROPERTIES TIMEOUT 120)
  find_program(VORN_OPENBOX openbox)
  if(VORN_OPENBOX)
    add_test(NAME e2e_desktop_fullscreen_openbox
      COMMAND ${VORN_XVFB_RUN} -a -n 270 -s "-screen 0 1280x1024x24" ${_windows}
              --gtest_filter=*FullScreen*)
    set_tests_properties(e2e_desktop_fullscreen_openbox PROPERTIES TIMEOUT 120
      ENVIRONMENT "VORN_TEST_START=${VORN_OPENBOX} --sm-disable")
  endif()
  if(VORN_TRAYER)
    add_test(NAME e2e_desktop_tray_second_start
      COMMAND ${VORN_XVFB_RUN} -a -n 280 -s "-screen 0 1024x768x24" ${_windows}
              --gtest_filter=*Tray*)
    set_tests_properties(e2e_desktop_tray_second_start PROPERTIES TIMEOUT 120
      ENVIRONMENT "VORN_TEST_START=${VORN_TRAYER} --SetDockType false --expand true")
  endif()
endif()
