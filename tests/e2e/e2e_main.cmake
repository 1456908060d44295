# End-to-end tests of the main window: the real VornTV under Xvfb on the demo broadcast
# (screenshots in <build>/test-tmp/artifacts/e2e_main_screens/), and the tray base on a real X
# display with and without a tray host (trayer).
find_program(VORN_XVFB_RUN xvfb-run)
find_program(VORN_XDOTOOL xdotool)
find_program(VORN_IMPORT import)
find_program(VORN_TRAYER trayer)
if(NOT (VORN_XVFB_RUN AND VORN_XDOTOOL AND VORN_IMPORT AND TARGET VornTV AND TARGET vorn_ui))
  message(STATUS "e2e_main: xvfb-run, xdotool, ImageMagick or VornTV missing - skipped")
  return()
endif()

add_executable(e2e_main_channels ${CMAKE_CURRENT_LIST_DIR}/e2e_main_channels.cpp)
target_link_libraries(e2e_main_channels PRIVATE vorn_channels)

add_test(NAME e2e_main_screens
  COMMAND ${VORN_XVFB_RUN} -a -n 200 -s "-screen 0 1280x1024x24"
          ${CMAKE_CURRENT_LIST_DIR}/e2e_main_screens.sh ${VORN_BIN_DIR}
          ${CMAKE_BINARY_DIR}/demo/broadcast.ini ${VORN_TEST_TMP}/artifacts/e2e_main_screens
          $<TARGET_FILE:e2e_main_channels>)
set_tests_properties(e2e_main_screens PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77)

find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(e2e_main_tray ${CMAKE_CURRENT_LIST_DIR}/e2e_main_tray.cpp)
target_link_libraries(e2e_main_tray PRIVATE vorn_ui vorn_mixer_fake Qt6::Test GTest::gtest)
if(VORN_TRAYER)
  target_compile_definitions(e2e_main_tray PRIVATE VORN_TRAYER="${VORN_TRAYER}")
endif()
add_test(NAME e2e_main_tray
  COMMAND ${VORN_XVFB_RUN} -a -n 220 -s "-screen 0 1024x768x24" $<TARGET_FILE:e2e_main_tray>)
set_tests_properties(e2e_main_tray PROPERTIES TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=xcb")
