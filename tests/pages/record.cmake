# Tests of the recording and playback page.
add_executable(pages_record_test RecordPlayTest.cpp)
target_link_libraries(pages_record_test PRIVATE vorn_ui Qt6::Test GTest::gtest)
gtest_discover_tests(pages_record_test TEST_PREFIX "pages_" DISCOVERY_TIMEOUT 30
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
