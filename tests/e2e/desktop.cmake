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
