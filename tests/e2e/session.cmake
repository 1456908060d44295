# A scripted run of the real VornTV on the demo broadcast (start, three switches, close) whose
# log, channel.dat and settings must match the reference in session-reference/.
# Its normaliser, on logs of other machines made from the reference (needs no display).
add_test(NAME e2e_session_normalise
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e_session_normalise_check.sh
          ${CMAKE_CURRENT_LIST_DIR}/session-reference)
set_tests_properties(e2e_session_normalise PROPERTIES ENVIRONMENT "TMPDIR=${VORN_TEST_TMP}")
find_program(VORN_XVFB_RUN xvfb-run)
find_program(VORN_XDOTOOL xdotool)
if(NOT (VORN_XVFB_RUN AND VORN_XDOTOOL AND TARGET VornTV AND TARGET e2e_main_channels))
  message(STATUS "e2e_session_run: xvfb-run, xdotool or VornTV missing - skipped")
  return()
endif()
add_test(NAME e2e_session_run
  COMMAND ${VORN_XVFB_RUN} -a -n 260 -s "-screen 0 1280x1024x24"
          ${CMAKE_CURRENT_LIST_DIR}/e2e_session_run.sh ${VORN_BIN_DIR}
          ${CMAKE_BINARY_DIR}/demo/broadcast.ini $<TARGET_FILE:e2e_main_channels>
          ${CMAKE_CURRENT_LIST_DIR}/session-reference)
set_tests_properties(e2e_session_run PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77)
