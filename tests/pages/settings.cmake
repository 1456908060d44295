add_executable(pages_settings_test SettingsPageTest.cpp)
target_link_libraries(pages_settings_test PRIVATE vorn_ui vorn_emu vorn_channels vorn_tsgen Qt6::Test GTest::gtest)
gtest_discover_tests(pages_settings_test TEST_PREFIX "pages_" DISCOVERY_TIMEOUT 30
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
