# The test helpers fail, and remove nothing, when their temporary folder cannot be made: one
# test of each helper kind, run with $VORN_TEST_TMP and $TMPDIR naming a missing folder.
set(_tempfail_args)
foreach(pair
    "graph_tests|GraphHelpers.FreeSpaceMeasure"
    "filter_core_test|filter_TsSourceStream.DefaultSampleTimesAndSyncPoints"
    "ui_maindlg_test|UiMainDlg.FirstStartShowsTheTvListAndTunesTheFirstChannelAtTheFirstTick"
    "emu_tests|BroadcastFileTest.LoadResolvesPathsAgainstTheFile"
    "channels_store_tests|ChannelStore.RoundTripIsByteForByteAndTvComesFirst"
    "si_stream_tests|GeneratedStream.EveryPackingFindsAllServices"
    "sbe_core_test|StreamBufferProfile.RoundTripAndAnythingElseIsNoProfile"
    "sbe_element_test|*")
  string(REPLACE "|" ";" parts "${pair}")
  list(GET parts 0 target)
  list(GET parts 1 filter)
  if(TARGET ${target})
    list(APPEND _tempfail_args $<TARGET_FILE:${target}> ${filter})
  endif()
endforeach()
if(_tempfail_args)
  add_test(NAME common_helpers_fail_without_their_folder
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/temp_folder_failure_test.sh ${_tempfail_args})
  set_tests_properties(common_helpers_fail_without_their_folder PROPERTIES
    ENVIRONMENT "TMPDIR=${VORN_TEST_TMP}" TIMEOUT 120)
endif()
