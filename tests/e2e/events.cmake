# The event information end to end: the real VornTV under Xvfb on the demo broadcast
# (screenshots in <build>/test-tmp/artifacts/e2e_events_run/).
find_program(VORN_XVFB_RUN xvfb-run)
find_program(VORN_XDOTOOL xdotool)
find_program(VORN_IMPORT import)
find_program(VORN_DBUS_DAEMON dbus-daemon)
find_program(VORN_DBUS_MONITOR dbus-monitor)
if(NOT (VORN_XVFB_RUN AND VORN_XDOTOOL AND VORN_IMPORT AND VORN_DBUS_DAEMON AND VORN_DBUS_MONITOR
        AND TARGET VornTV AND TARGET e2e_main_channels))
  message(STATUS "e2e_events_run: xvfb-run, xdotool, ImageMagick, dbus or VornTV missing - skipped")
  return()
endif()
add_test(NAME e2e_events_run
  COMMAND ${VORN_XVFB_RUN} -a -n 270 -s "-screen 0 1600x1200x24"
          ${CMAKE_CURRENT_LIST_DIR}/e2e_events_run.sh ${VORN_BIN_DIR}
          ${CMAKE_BINARY_DIR}/demo/broadcast.ini ${VORN_TEST_TMP}/artifacts/e2e_events_run
          $<TARGET_FILE:e2e_main_channels>)
set_tests_properties(e2e_events_run PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
