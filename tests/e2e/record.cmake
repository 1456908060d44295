# End-to-end tests of the recording page in the real VornTV under Xvfb on the demo broadcast:
# record, stop and play back (e2e_record_page_play), and a recording that ends by itself on a
# nearly full tmpfs (e2e_record_page_full, skipped where mounting is not allowed). Screenshots
# go to <build>/test-tmp/artifacts/<test>/.
find_program(VORN_XVFB_RUN xvfb-run)
find_program(VORN_XDOTOOL xdotool)
find_program(VORN_IMPORT import)
if(NOT (VORN_XVFB_RUN AND VORN_XDOTOOL AND VORN_IMPORT AND TARGET VornTV AND TARGET e2e_main_channels))
  message(STATUS "e2e_record_page: xvfb-run, xdotool, ImageMagick or VornTV missing - skipped")
  return()
endif()
foreach(mode play full)
  add_test(NAME e2e_record_page_${mode}
    COMMAND ${VORN_XVFB_RUN} -a -n $<IF:$<STREQUAL:${mode},play>,280,290> -s "-screen 0 1280x1024x24"
            ${CMAKE_CURRENT_LIST_DIR}/e2e_record_page.sh ${mode} ${VORN_BIN_DIR}
            ${CMAKE_BINARY_DIR}/demo/broadcast.ini $<TARGET_FILE:e2e_main_channels>
            ${VORN_TEST_TMP}/artifacts/e2e_record_page_${mode})
  set_tests_properties(e2e_record_page_${mode} PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77)
endforeach()
