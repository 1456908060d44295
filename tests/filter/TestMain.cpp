// Test main of the filter tests: GStreamer with a private registry and, for the element tests,
// vornts.so loaded from the build tree.
#include <gtest/gtest.h>

#include "tests/filter/FilterTestEnv.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!filtertest::InitGstreamer(&argc, &argv, VORN_FILTER_LOAD_PLUGIN != 0)) return 1;
    return RUN_ALL_TESTS();
}
