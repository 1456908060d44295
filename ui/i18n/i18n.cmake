# The language catalogs: OrvaneEN.qm and OrvaneDE.qm in the program folder.
#
# The .ts files are kept up to date with
#     ninja vorn_update_catalogs
# which runs lupdate over every source folder of the viewer (the German catalog collects every
# text; the English one, the program's own language, only plural forms).
set(VORN_CATALOG_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VORN_CATALOG_TS ${VORN_CATALOG_DIR}/OrvaneEN.ts ${VORN_CATALOG_DIR}/OrvaneDE.ts)
set(VORN_CATALOG_SOURCE_DIRS app device channels si graph filter ui)
set_source_files_properties(${VORN_CATALOG_TS} PROPERTIES OUTPUT_LOCATION ${VORN_BIN_DIR})

add_custom_target(vorn_catalogs ALL)
qt6_add_lrelease(vorn_catalogs TS_FILES ${VORN_CATALOG_TS} QM_FILES_OUTPUT_VARIABLE VORN_CATALOG_QM)
set(VORN_CATALOG_QM ${VORN_CATALOG_QM} CACHE INTERNAL "built language catalogs")

set(_vorn_lupdate_dirs)
foreach(dir ${VORN_CATALOG_SOURCE_DIRS})
  list(APPEND _vorn_lupdate_dirs ${CMAKE_SOURCE_DIR}/${dir})
endforeach()
set(VORN_LUPDATE_DIRS ${_vorn_lupdate_dirs} CACHE INTERNAL "folders lupdate reads")
add_custom_target(vorn_update_catalogs
  COMMAND Qt6::lupdate -locations none -no-obsolete -extensions cpp,h ${_vorn_lupdate_dirs}
          -source-language en -target-language de -ts ${VORN_CATALOG_DIR}/OrvaneDE.ts
  COMMAND Qt6::lupdate -locations none -no-obsolete -pluralonly -source-language en -target-language en -extensions cpp,h
          ${_vorn_lupdate_dirs} -ts ${VORN_CATALOG_DIR}/OrvaneEN.ts
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Updating the language catalogs from the sources"
  VERBATIM)
