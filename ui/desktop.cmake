# The viewer on the Linux desktop, added to vorn_ui: the application icon's drawing, window
# placement fitted onto the screens, full screen, the screen-saver inhibition over D-Bus and
# the MPRIS2 media-player service.
find_package(Qt6 REQUIRED COMPONENTS DBus)
target_sources(vorn_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AppIconArt.cpp ${CMAKE_CURRENT_LIST_DIR}/AppIconArt.h
  ${CMAKE_CURRENT_LIST_DIR}/PlacementFit.cpp ${CMAKE_CURRENT_LIST_DIR}/PlacementFit.h
  ${CMAKE_CURRENT_LIST_DIR}/FullScreen.cpp ${CMAKE_CURRENT_LIST_DIR}/FullScreen.h
  ${CMAKE_CURRENT_LIST_DIR}/ScreenSaverInhibitor.cpp ${CMAKE_CURRENT_LIST_DIR}/ScreenSaverInhibitor.h
  ${CMAKE_CURRENT_LIST_DIR}/MprisService.cpp ${CMAKE_CURRENT_LIST_DIR}/MprisService.h
  ${CMAKE_CURRENT_LIST_DIR}/MprisMainWindow.cpp ${CMAKE_CURRENT_LIST_DIR}/MprisMainWindow.h
)
target_link_libraries(vorn_ui PUBLIC Qt6::DBus)
if(TARGET X11::xcb)
  target_compile_definitions(vorn_ui PRIVATE VORN_HAVE_XCB=1)
  target_link_libraries(vorn_ui PRIVATE X11::xcb)
endif()
