if(TARGET vorn_ui_testenv)
  add_executable(ui_mpris_test ${CMAKE_CURRENT_LIST_DIR}/MprisTest.cpp)
  set_target_properties(ui_mpris_test PROPERTIES AUTOMOC ON)
  target_link_libraries(ui_mpris_test PRIVATE vorn_ui_testenv vorn_test_bus Qt6::DBus)
  gtest_discover_tests(ui_mpris_test TEST_PREFIX "ui_" DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${_ui_env}" TIMEOUT 120)
endif()

if(TARGET vorn_ui_testenv AND TARGET asound_module_ctl_vornmix)
  add_executable(ui_volume_feedback_test ${CMAKE_CURRENT_LIST_DIR}/VolumeFeedbackTest.cpp)
  target_link_libraries(ui_volume_feedback_test PRIVATE vorn_ui_testenv)
  target_compile_definitions(ui_volume_feedback_test PRIVATE
    VORN_MIXER_PLUGIN="$<TARGET_FILE:asound_module_ctl_vornmix>")
  add_dependencies(ui_volume_feedback_test asound_module_ctl_vornmix)
  gtest_discover_tests(ui_volume_feedback_test TEST_PREFIX "ui_" DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${_ui_env}" TIMEOUT 120)
endif()
