# Merges the current sources into a copy of the German catalog with lupdate and runs the
# catalog checks over that copy: a text added to the viewer without a translation fails here.
# WORK_DIR is this check's own folder in the build tree; never remove an unnamed one.
if(NOT IS_ABSOLUTE "${WORK_DIR}" OR NOT WORK_DIR MATCHES "/catalog-check$")
  message(FATAL_ERROR "CheckCatalog: WORK_DIR must be the check's own catalog-check folder")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(COPY ${CATALOG} DESTINATION ${WORK_DIR})
get_filename_component(name ${CATALOG} NAME)
set(copy ${WORK_DIR}/${name})
execute_process(
  COMMAND ${LUPDATE} -silent -locations none -no-obsolete -extensions cpp,h ${SOURCE_DIRS}
          -source-language en -target-language de -ts ${copy}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lupdate failed (${rc})")
endif()
set(ENV{VORN_CATALOG_TS} ${copy})
execute_process(COMMAND ${CHECKER} --gtest_filter=Catalog.EveryText*:Catalog.TranslationsKeep*
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the German catalog does not cover the current sources")
endif()
