# The language catalogs: the committed German catalog is complete, and stays complete when
# lupdate merges the current sources into it.
add_executable(pages_catalog_test CatalogTest.cpp)
target_link_libraries(pages_catalog_test PRIVATE Qt6::Core GTest::gtest GTest::gtest_main)
target_compile_definitions(pages_catalog_test PRIVATE
  VORN_CATALOG_DE_TS="${CMAKE_SOURCE_DIR}/ui/i18n/OrvaneDE.ts"
  VORN_BIN_DIR="${VORN_BIN_DIR}")
if(TARGET vorn_catalogs)
  add_dependencies(pages_catalog_test vorn_catalogs)
endif()
gtest_discover_tests(pages_catalog_test TEST_PREFIX "pages_" DISCOVERY_TIMEOUT 30)

add_test(NAME pages_catalog_covers_current_sources
  COMMAND ${CMAKE_COMMAND}
    -DLUPDATE=$<TARGET_FILE:Qt6::lupdate>
    -DCHECKER=$<TARGET_FILE:pages_catalog_test>
    -DCATALOG=${CMAKE_SOURCE_DIR}/ui/i18n/OrvaneDE.ts
    -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
    "-DSOURCE_DIRS=${VORN_LUPDATE_DIRS}"
    -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/catalog-check
    -P ${CMAKE_CURRENT_LIST_DIR}/CheckCatalog.cmake)
