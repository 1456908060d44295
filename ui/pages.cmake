# The settings page, the volume control and the about box, added to vorn_ui; the language
# catalogs OrvaneEN.qm / OrvaneDE.qm built into the program folder.
target_sources(vorn_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DockedPage.cpp ${CMAKE_CURRENT_LIST_DIR}/DockedPage.h
  ${CMAKE_CURRENT_LIST_DIR}/SettingsPage.cpp ${CMAKE_CURRENT_LIST_DIR}/SettingsPage.h
  ${CMAKE_CURRENT_LIST_DIR}/ShownTuning.h
  ${CMAKE_CURRENT_LIST_DIR}/ScanDialogView.cpp ${CMAKE_CURRENT_LIST_DIR}/ScanDialogView.h
  ${CMAKE_CURRENT_LIST_DIR}/MixerVolume.cpp ${CMAKE_CURRENT_LIST_DIR}/MixerVolume.h
  ${CMAKE_CURRENT_LIST_DIR}/VolumeKeeper.cpp ${CMAKE_CURRENT_LIST_DIR}/VolumeKeeper.h
  ${CMAKE_CURRENT_LIST_DIR}/About.cpp ${CMAKE_CURRENT_LIST_DIR}/About.h
  # The recording and playback page with its choosers.
  ${CMAKE_CURRENT_LIST_DIR}/RecordPlay.cpp ${CMAKE_CURRENT_LIST_DIR}/RecordPlay.h
  ${CMAKE_CURRENT_LIST_DIR}/RecordingChooser.cpp ${CMAKE_CURRENT_LIST_DIR}/RecordingChooser.h
  ${CMAKE_CURRENT_LIST_DIR}/ElidedPathEdit.cpp ${CMAKE_CURRENT_LIST_DIR}/ElidedPathEdit.h
  ${CMAKE_CURRENT_LIST_DIR}/DialogUnits.cpp ${CMAKE_CURRENT_LIST_DIR}/DialogUnits.h
  # The program information page.
  ${CMAKE_CURRENT_LIST_DIR}/ExtEvent.cpp ${CMAKE_CURRENT_LIST_DIR}/ExtEvent.h
  ${CMAKE_CURRENT_LIST_DIR}/mixer/MixerBackend.h
  ${CMAKE_CURRENT_LIST_DIR}/mixer/AlsaMixerBackend.cpp
)
target_link_libraries(vorn_ui PUBLIC PkgConfig::ALSA)
foreach(lib vorn_app vorn_channels vorn_scan_dialog)
  if(TARGET ${lib})
    target_link_libraries(vorn_ui PUBLIC ${lib})
  endif()
endforeach()

# In-memory mixer for tests.
add_library(vorn_mixer_fake STATIC
  ${CMAKE_CURRENT_LIST_DIR}/mixer/FakeMixerBackend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mixer/FakeMixerBackend.h)
target_include_directories(vorn_mixer_fake PUBLIC ${CMAKE_SOURCE_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/i18n/i18n.cmake OPTIONAL)

# Software ALSA control plugin with "Master" and "PCM" lines: lets tests run the real ALSA
# mixer code without a sound card (ALSA_CONFIG_PATH names it).
if(VORN_BUILD_TESTS)
  add_library(asound_module_ctl_vornmix MODULE ${CMAKE_CURRENT_LIST_DIR}/mixer/AlsaSoftMixerPlugin.cpp)
  set_target_properties(asound_module_ctl_vornmix PROPERTIES PREFIX "lib")
  target_link_libraries(asound_module_ctl_vornmix PRIVATE PkgConfig::ALSA)
  # Plugins export their versioned entry symbol only when built as PIC code.
  target_compile_definitions(asound_module_ctl_vornmix PRIVATE PIC)
endif()
