// Version parsing and comparison of the start-up checks.
#include <gtest/gtest.h>

#include "app/StartupEnvironment.h"

TEST(DriverVersion, AcceptsTheRequiredOneAndNewer) {
    struct Case {
        const char* text;
        int expected;  // 0 none, 1 older, 2 equal, 3 newer
    };
    // Surrounding whitespace and a fourth number are accepted, while a missing or empty part, a
    // fifth part, a sign, letters or a number above 65535 give 0.
    const Case cases[] = {
        {"2.0.8", 2},  {"2.1.0", 3},         {"2.0.7", 1},   {"1.9.9", 1},    {"", 0},
        {"3.0.0", 3},  {"2.0.9", 3},         {"2.0.8.0", 2}, {" 2.0.8\n", 2}, {"2.0", 0},
        {"2..8", 0},   {"2.0.8.0.1", 0},     {"a.b.c", 0},   {"2.0.-8", 0},   {"2.0.65536", 0},
        {"2.0.8x", 0}, {"1.65535.65535", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vorn_env::CheckDriverVersion(vorn_env::ParseDriverVersion(c.text)), c.expected)
            << '"' << c.text << '"';
    const auto v = vorn_env::ParseDriverVersion("2.1.0");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 2);
    EXPECT_EQ(v->minor, 1);
    EXPECT_EQ(v->build, 0);
}

// The first differing number decides: 2.0.0 passes although its minor is below 20, and neither the
// 99 in 1.19.99 nor the one in 0.99.0 makes up for a lower number before it.
TEST(RuntimeVersion, NeedsAtLeastOnePointTwenty) {
    EXPECT_TRUE(vorn_env::RuntimeAccepted({1, 20, 0}));
    EXPECT_TRUE(vorn_env::RuntimeAccepted({1, 22, 0}));
    EXPECT_TRUE(vorn_env::RuntimeAccepted({2, 0, 0}));
    EXPECT_FALSE(vorn_env::RuntimeAccepted({1, 19, 99}));
    EXPECT_FALSE(vorn_env::RuntimeAccepted({0, 99, 0}));
    EXPECT_EQ(vorn_env::RuntimeVersionText({1, 22, 0}), "1.22.0");
    const auto real = vorn_env::GStreamerRuntimeVersion();
    ASSERT_TRUE(real);
    EXPECT_TRUE(vorn_env::RuntimeAccepted(*real));
}

// The kernel's major number depends on the machine, so it gets only a lower bound, while the class
// text and service pack must match exactly.
TEST(SystemVersion, UnameGivesKernelNumbersInTheXpClassWithServicePackOne) {
    const auto info = vorn_env::UnameSystemVersion();
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->ntFamily);
    EXPECT_GE(info->majorVersion, 2);
    EXPECT_STREQ(vorn_env::SystemClassText(*info), "XP or greater");
    EXPECT_EQ(info->servicePackMajor, 1);
    EXPECT_EQ(info->servicePackMinor, 0);
    SystemVersionInfo old;
    // This flag alone is changed from the defaults to get the other text.
    old.xpOrGreater = false;
    EXPECT_STREQ(vorn_env::SystemClassText(old), "W2K or less");
}
