# End-to-end tests of the settings page in the real VornTV under Xvfb (xvfb-run, xdotool and
# ImageMagick's import/compare). Screenshots go to <build>/test-tmp/artifacts/<test>/.
find_program(VORN_XVFB_RUN xvfb-run)
find_program(VORN_XDOTOOL xdotool)
find_program(VORN_IMPORT import)
find_program(VORN_COMPARE compare)
if(NOT (VORN_XVFB_RUN AND VORN_XDOTOOL AND VORN_IMPORT AND VORN_COMPARE AND TARGET VornTV
        AND TARGET vorn-tsgen))
  message(STATUS "e2e_pages: xvfb-run, xdotool, ImageMagick, VornTV or vorn-tsgen missing - skipped")
  return()
endif()

set(_pages_e2e_dir ${CMAKE_CURRENT_BINARY_DIR}/e2e_pages_broadcast)
set(_pages_e2e_ini ${_pages_e2e_dir}/broadcast.ini)
add_custom_command(OUTPUT ${_pages_e2e_ini}
  COMMAND vorn-tsgen --broadcast ${CMAKE_CURRENT_LIST_DIR}/e2e_pages_broadcast.json ${_pages_e2e_dir}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/e2e_pages_broadcast.json vorn-tsgen
  COMMENT "Writing the broadcast of the settings-page end-to-end tests")
add_custom_target(e2e_pages_broadcast ALL DEPENDS ${_pages_e2e_ini})
foreach(dep VornTV vornts vorn_catalogs vorn_demo_broadcast)
  if(TARGET ${dep})
    add_dependencies(e2e_pages_broadcast ${dep})
  endif()
endforeach()

# Each test searches for a free display from its own number on, so tests started together do
# not race for the same one.
set(_pages_screen "-screen 0 1280x1024x24")
set(_pages_art ${VORN_TEST_TMP}/artifacts)

add_test(NAME e2e_pages_autoscan
  COMMAND ${VORN_XVFB_RUN} -a -n 120 -s ${_pages_screen} ${CMAKE_CURRENT_LIST_DIR}/e2e_pages_autoscan.sh ${VORN_BIN_DIR}
          ${_pages_e2e_ini} ${_pages_art}/e2e_pages_autoscan
          "Alpha TV,Beta TV,Gamma TV,Vorn Zwei" "Vorn Radio")
# The same over the project's demo broadcast, when it has been built.
add_test(NAME e2e_pages_autoscan_demo
  COMMAND sh -c "[ -f \"$1\" ] || { echo 'no demo broadcast: skipped'; exit 77; }; exec \"$0\" -a -n 140 -s '-screen 0 1280x1024x24' \"$2\" \"$3\" \"$1\" \"$4\""
          ${VORN_XVFB_RUN} ${CMAKE_BINARY_DIR}/demo/broadcast.ini
          ${CMAKE_CURRENT_LIST_DIR}/e2e_pages_autoscan.sh ${VORN_BIN_DIR}
          ${_pages_art}/e2e_pages_autoscan_demo)
add_test(NAME e2e_pages_language
  COMMAND ${VORN_XVFB_RUN} -a -n 160 -s ${_pages_screen} ${CMAKE_CURRENT_LIST_DIR}/e2e_pages_language.sh ${VORN_BIN_DIR}
          ${_pages_e2e_ini} ${_pages_art}/e2e_pages_language)
set_tests_properties(e2e_pages_autoscan e2e_pages_autoscan_demo PROPERTIES TIMEOUT 420)
set_tests_properties(e2e_pages_autoscan_demo PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(e2e_pages_language PROPERTIES TIMEOUT 120)
# Cancel, a hostile multiplex and SIGTERM during a scan (the script writes its own broadcast).
add_test(NAME e2e_pages_scan_stop
  COMMAND ${VORN_XVFB_RUN} -a -n 190 -s ${_pages_screen} ${CMAKE_CURRENT_LIST_DIR}/e2e_pages_scan_stop.sh ${VORN_BIN_DIR}
          ${_pages_art}/e2e_pages_scan_stop)
set_tests_properties(e2e_pages_scan_stop PROPERTIES TIMEOUT 240)
add_test(NAME e2e_pages_about
  COMMAND ${VORN_XVFB_RUN} -a -n 180 -s ${_pages_screen} ${CMAKE_CURRENT_LIST_DIR}/e2e_pages_about.sh ${VORN_BIN_DIR}
          ${_pages_e2e_ini} ${_pages_art}/e2e_pages_about)
set_tests_properties(e2e_pages_about PROPERTIES TIMEOUT 120)

# The real viewer on a Linux DVB receiver: the stand-in of /dev/dvb preloaded, no module.
if(TARGET vorndvbstandin)
  add_test(NAME e2e_linuxdvb_scan
    COMMAND sh -c "[ -f \"$1\" ] || { echo 'no demo broadcast: skipped'; exit 77; }; exec \"$0\" -a -n 180 -s '-screen 0 1280x1024x24' \"$2\" \"$3\" \"$1\" \"$4\" \"$5\""
            ${VORN_XVFB_RUN} ${CMAKE_BINARY_DIR}/demo/broadcast.ini
            ${CMAKE_CURRENT_LIST_DIR}/e2e_linuxdvb_scan.sh ${VORN_BIN_DIR}
            $<TARGET_FILE:vorndvbstandin> ${_pages_art}/e2e_linuxdvb_scan)
  set_tests_properties(e2e_linuxdvb_scan PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
  # Watching through it: scan, play, switch, unplug and back, no lock, busy at start.
  add_test(NAME e2e_linuxdvb_watch
    COMMAND sh -c "[ -f \"$1\" ] || { echo 'no demo broadcast: skipped'; exit 77; }; exec \"$0\" -a -n 71 -s '-screen 0 1280x1024x24' \"$2\" \"$3\" \"$1\" \"$4\" \"$5\""
            ${VORN_XVFB_RUN} ${CMAKE_BINARY_DIR}/demo/broadcast.ini
            ${CMAKE_CURRENT_LIST_DIR}/e2e_linuxdvb_watch.sh ${VORN_BIN_DIR}
            $<TARGET_FILE:vorndvbstandin> ${_pages_art}/e2e_linuxdvb_watch)
  set_tests_properties(e2e_linuxdvb_watch PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
  # Time shifting through it: pause, run and seeks, then a recording played back.
  add_test(NAME e2e_linuxdvb_timeshift
    COMMAND sh -c "[ -f \"$1\" ] || { echo 'no demo broadcast: skipped'; exit 77; }; exec \"$0\" -a -n 72 -s '-screen 0 1280x1024x24' \"$2\" \"$3\" \"$1\" \"$4\" \"$5\""
            ${VORN_XVFB_RUN} ${CMAKE_BINARY_DIR}/demo/broadcast.ini
            ${CMAKE_CURRENT_LIST_DIR}/e2e_linuxdvb_timeshift.sh ${VORN_BIN_DIR}
            $<TARGET_FILE:vorndvbstandin> ${_pages_art}/e2e_linuxdvb_timeshift)
  set_tests_properties(e2e_linuxdvb_timeshift PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()
