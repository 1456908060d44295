// The settings store: defaults, round trips, the 44-byte placement record.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QSettings>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "TestEnv.h"
#include "tests/common/FifoWatchdog.h"
#include "app/PlacementRecord.h"
#include "app/SessionOptionsSettings.h"
#include "app/SettingsStore.h"
#include "session/SessionOptions.h"
#include "ui/WindowPlacement.h"

namespace vs = vorn_settings;

// Checks the settings store through its public calls and through the file behind it, then the
// window placement record that it keeps as bytes. The store's file lies in the TestEnv folder, so
// a test creates its TestEnv before any store. Persistence is shown by a second store reading what
// the first wrote, and tolerance by files and values damaged by hand. The record tests go from
// plain byte conversion to storage and then to real widgets.
TEST(SettingsStore, FirstStartGivesEveryDefault) {
    TestEnv env;
    CSettingsStore store(QStringLiteral("VornTV"));
    struct Case {
        IntSetting setting;
        int expected;
    };
    const Case cases[] = {
        {vs::kLanguageEN, 1},  {vs::kTimeShiftingOn, 0}, {vs::kEventInfoOn, 1},
        {vs::kTimeSyncOn, 0},  {vs::kFreqOffsetOn, 0},   {vs::kProgramPos, 0},
        {vs::kProgramCol, -1}, {vs::kProgramAsc, 0},     {vs::kProgramMod, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(store.GetInt(c.setting), c.expected) << c.setting.section << "/" << c.setting.key;
    EXPECT_FALSE(store.GetPlacement(vs::kMainFrameSection));
    EXPECT_FALSE(store.GetPlacement(vs::kVideoWindowSection));
    // Column widths from a list 301 pixels wide: integer thirds, the channel column a sixth.
    const int widths[] = {100, 50, 100, 100, 100};
    for (int col = 0; col < vs::kColumnCount; ++col)
        EXPECT_EQ(store.GetColumnWidth(col, 301), widths[col]) << col;
    EXPECT_EQ(store.GetVideoPath(), CSettingsStore::DefaultVideoPath());
    EXPECT_FALSE(store.GetVideoPath().isEmpty());
}

TEST(SettingsStore, ValuesPersistInTheUserIniFileOfTheApplication) {
    TestEnv env;
    {
        // This store is destroyed at the end of the block, before another one reads the values
        // back.
        CSettingsStore store(QStringLiteral("VornTV"));
        store.WriteInt(vs::kLanguageEN, 0);
        store.WriteInt(vs::kProgramMod, 2);
        store.WriteColumnWidth(3, 77);
        store.WriteVideoPath(QStringLiteral("/media/rec"));
        EXPECT_EQ(store.FileName().toStdString(), env.StdPath("config/Novaquill/VornTV.conf"));
    }
    CSettingsStore again(QStringLiteral("VornTV"));
    EXPECT_EQ(again.GetInt(vs::kLanguageEN), 0);
    EXPECT_EQ(again.GetInt(vs::kProgramMod), 2);
    // The stored width wins over the one derived from the list, which would be 300 / 3 = 100.
    EXPECT_EQ(again.GetColumnWidth(3, 300), 77);
    EXPECT_EQ(again.GetVideoPath(), QStringLiteral("/media/rec"));
    // Another executable name is another store.
    CSettingsStore other(QStringLiteral("VornTV2"));
    // VornTV holds 0 by now, so the default 1 shows that the two names share nothing.
    EXPECT_EQ(other.GetInt(vs::kLanguageEN), 1);
    // A value that is no number reads as its default.
    QSettings(env.Path("config/Novaquill/VornTV.conf"), QSettings::NativeFormat)
        .setValue("Program/POS", "abc");
    // The temporary QSettings above writes its change when it is destroyed at the end of its
    // statement, so this store already finds "abc".
    CSettingsStore reread(QStringLiteral("VornTV"));
    EXPECT_EQ(reread.GetInt(vs::kProgramPos), 0);
}

TEST(SettingsStore, NetworkTablesNameTheDefaultTableOfEachNetwork) {
    TestEnv env;
    {
        SessionOptions options;
        vs::LoadSessionOptions(CSettingsStore(QStringLiteral("VornTV")), options);
        EXPECT_TRUE(options.textTables.Get().empty());  // absent: ISO/IEC 6937 everywhere
        EXPECT_EQ(options.textTables.DefaultFor(0x2101), DvbTable::Iso6937);
    }
    // Written by hand, with unquoted commas (which the INI reader takes for a list).
    std::filesystem::create_directories(env.StdPath("config/Novaquill"));
    {
        // The block closes the stream, so the text is in the file before the store opens it.
        std::ofstream ini(env.StdPath("config/Novaquill/VornTV.conf"));
        // One identifier in hexadecimal, one in decimal and one entry without a table: the last is
        // skipped and does not spoil the other two.
        ini << "[BroadcastText]\nNetworkTables=0x2101=ISO-8859-9, 8470=latin1, nonsense\n";
    }
    SessionOptions options;
    CSettingsStore store(QStringLiteral("VornTV"));
    vs::LoadSessionOptions(store, options);
    EXPECT_EQ(options.textTables.DefaultFor(0x2101), DvbTable::Iso8859_9);
    EXPECT_EQ(options.textTables.DefaultFor(8470), DvbTable::Iso8859_1);
    EXPECT_EQ(options.textTables.DefaultFor(0x2102), DvbTable::Iso6937);
    // A text value of one entry, and the options written back leave the key as it was.
    store.WriteText(vs::kBroadcastTextSection, vs::kNetworkTablesKey, QStringLiteral("0x10=UTF-8"));
    // Loading into the same options replaces the earlier table instead of adding to it, so 0x2101
    // falls back to ISO/IEC 6937.
    vs::LoadSessionOptions(store, options);
    EXPECT_EQ(options.textTables.DefaultFor(0x10), DvbTable::Utf8);
    EXPECT_EQ(options.textTables.DefaultFor(0x2101), DvbTable::Iso6937);
    vs::StoreSessionOptions(store, options);
    EXPECT_EQ(store.GetText(vs::kBroadcastTextSection, vs::kNetworkTablesKey, QString()),
              QStringLiteral("0x10=UTF-8"));
}

TEST(PlacementRecord, IsFortyFourLittleEndianBytes) {
    PlacementRecord p;
    // Four different bytes make the order visible: 0x01020304 must be stored as 04 03 02 01.
    p.flags = 0x01020304;
    p.showCmd = PlacementRecord::kShowMaximized;
    p.minX = -1;
    p.left = 100;
    p.top = 10;
    p.right = 740;
    p.bottom = 490;
    const QByteArray bytes = p.ToBytes();
    ASSERT_EQ(bytes.size(), 44);
    // The record begins with its own length, 0x2c = 44, that is eleven fields of four bytes. The
    // explicit length keeps QByteArray from stopping at the first zero byte.
    EXPECT_EQ(bytes.mid(0, 4), QByteArray("\x2c\x00\x00\x00", 4));
    EXPECT_EQ(bytes.mid(4, 4), QByteArray("\x04\x03\x02\x01", 4));
    EXPECT_EQ(bytes.mid(8, 4), QByteArray("\x03\x00\x00\x00", 4));
    EXPECT_EQ(bytes.mid(12, 4), QByteArray("\xff\xff\xff\xff", 4));
    EXPECT_EQ(bytes.mid(28, 4), QByteArray("\x64\x00\x00\x00", 4));
    // The right edge: 740 = 0x2e4, low byte first.
    EXPECT_EQ(bytes.mid(36, 4), QByteArray("\xe4\x02\x00\x00", 4));
    const auto back = PlacementRecord::FromBytes(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, p);
    // Right and bottom lie just outside the rectangle: 740 - 100 = 640 and 490 - 10 = 480.
    EXPECT_EQ(back->NormalRect(), QRect(100, 10, 640, 480));

    // Damaged coordinates give an empty rectangle, which ApplyPlacement leaves alone.
    PlacementRecord wide;
    // The width would be 2^32 - 1, too large for an int. The height of 10 is valid, so the width
    // alone must empty the rectangle.
    wide.left = INT32_MIN;
    wide.right = INT32_MAX;
    wide.bottom = 10;
    EXPECT_TRUE(wide.NormalRect().isEmpty());
    PlacementRecord reversed;
    reversed.left = 50;
    reversed.right = 10;
    reversed.bottom = 10;
    EXPECT_TRUE(reversed.NormalRect().isEmpty());
    // An edge at the lowest coordinate, even of an empty rectangle (found by fuzzing).
    PlacementRecord lowest;
    // QRect keeps its right edge as left + width - 1, which would pass below the lowest int here.
    // The height is 10, yet the whole rectangle must come back null.
    lowest.left = INT32_MIN;
    lowest.right = INT32_MIN;
    lowest.bottom = 10;
    EXPECT_TRUE(lowest.NormalRect().isNull());
    lowest.left = lowest.right = 0;
    lowest.top = lowest.bottom = INT32_MIN;
    EXPECT_TRUE(lowest.NormalRect().isNull());
}

TEST(PlacementRecord, StoredVideoWindowRecordHasShowStateFiveAndWrongSizesAreAbsent) {
    TestEnv env;
    CSettingsStore store(QStringLiteral("VornTV"));
    PlacementRecord minimised;
    minimised.showCmd = PlacementRecord::kShowMinimized;
    minimised.left = 5;
    minimised.right = 205;
    minimised.bottom = 100;
    store.WriteVideoWindowPlacement(minimised);
    store.WriteMainFramePlacement(minimised);
    auto video = store.GetPlacement(vs::kVideoWindowSection);
    ASSERT_TRUE(video);
    // Only the show state is replaced when the video window's record is written; the edges stay as
    // given.
    EXPECT_EQ(video->showCmd, PlacementRecord::kShow);
    EXPECT_EQ(video->right, 205);
    auto main = store.GetPlacement(vs::kMainFrameSection);
    ASSERT_TRUE(main);
    EXPECT_EQ(main->showCmd, PlacementRecord::kShowMinimized);  // stored as reported

    // Nothing, one byte short, one byte over and twice the length. Each write replaces the valid
    // record stored above, so a reader that accepted a wrong size would return something.
    for (int size : {0, 43, 45, 88}) {
        store.WriteBytes(vs::kVideoWindowSection, vs::kPlacementKey, QByteArray(size, '\x01'));
        EXPECT_FALSE(store.GetPlacement(vs::kVideoWindowSection)) << size;
    }
}

TEST(PlacementRecord, FollowsAWindowsGeometryAndState) {
    QWidget w;
    w.setGeometry(40, 30, 320, 200);
    w.show();
    PlacementRecord p = PlacementOfWindow(w);
    EXPECT_EQ(p.showCmd, PlacementRecord::kShowNormal);
    // Only sizes are compared, since the window system may choose another position.
    EXPECT_EQ(p.NormalRect().size(), QSize(320, 200));
    QWidget other;
    ApplyPlacement(p, other);
    EXPECT_EQ(other.geometry().size(), QSize(320, 200));
}

// A named pipe in place of the settings file reads as an unreadable file does (every value its
// default) and writing does not wait for a reader either.
TEST(SettingsStore, ANamedPipeAsTheFileIsNotWaitedFor) {
    TestEnv env;
    const std::string folder = env.StdPath("config/Novaquill");
    std::filesystem::create_directories(folder);
    const std::string fifo = folder + "/VornTV.conf";
    ASSERT_TRUE(vorn_test::MakeFifo(fifo));
    // Differs from the default 1, so the check below also proves that the read took place.
    int language = -1;
    EXPECT_TRUE(vorn_test::EndsWithoutWaiting(fifo, [&] {
        // Built and destroyed inside the watched call, so opening, reading, writing and closing
        // must all finish without a reader on the pipe.
        CSettingsStore store(QStringLiteral("VornTV"));
        language = store.GetInt(vs::kLanguageEN);
        store.WriteInt(vs::kProgramPos, 3);
    }));
    EXPECT_EQ(language, 1);
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    // Writing must not put a regular file in place of the pipe.
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe is left as it was";
}
