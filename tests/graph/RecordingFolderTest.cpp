// The recording folder without a graph: the free-space measure, the stream buffer's temporary
// files, the default folder and its set-up, the backing-file duration, the file names of
// recordings and the paths they get.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "graph/GraphManager.h"
#include "graph/RecordingFolder.h"
#include "tests/common/FifoWatchdog.h"
#include "tests/graph/GraphTestSupport.h"

using namespace graphtest;

namespace {
std::tm At(int day, int month, int year, int h, int m, int s) {
    std::tm t{};
    t.tm_mday = day;
    t.tm_mon = month - 1;
    t.tm_year = year - 1900;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    return t;
}
}  // namespace

TEST(RecordingFolder, FreeSpaceMeasure) {
    EXPECT_EQ(graph::GetFreeSpace("/nonexistent/folder"), -1);
    EXPECT_EQ(graph::GetFreeSpace(""), -1);
    EXPECT_EQ(graph::FreeSpaceMeasure(1048575), 0);
    EXPECT_EQ(graph::FreeSpaceMeasure(3ull << 30), 3072000);
    TempDir dir;
    std::int64_t measure = graph::GetFreeSpace(dir.Path());
    EXPECT_GT(measure, 0);
    EXPECT_EQ(measure % 1000, 0);
}

TEST(RecordingFolder, DeleteTempFilesDeletesOnlyTmpFiles) {
    TempDir dir;
    graph::DeleteTempFiles(dir.File("missing"));  // nothing happens
    std::ofstream(dir.File("a.tmp")) << "1";
    std::ofstream(dir.File("B.TMP")) << "1";
    std::ofstream(dir.File("c.tmpx")) << "1";
    std::ofstream(dir.File("d.ts")) << "1";
    std::filesystem::create_directory(dir.File("e.tmp"));  // a folder, not a file
    graph::DeleteTempFiles(dir.Path());
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("e.tmp")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("a.tmp")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("B.TMP")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("c.tmpx")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("d.ts")));
}

TEST(RecordingFolder, TheDefaultRecordingFolderIsTheUsersVideosFolder) {
    TempDir dir;
    const std::string home = std::getenv("HOME");
    std::int64_t space = 0;
    unsetenv("XDG_VIDEOS_DIR");
    setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    EXPECT_EQ(graph::ChooseVideoDrive(&space), home + "/Videos");
    EXPECT_EQ(space, -1);  // not there yet
    std::ofstream(dir.File("user-dirs.dirs")) << "# comment\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n";
    EXPECT_EQ(graph::ChooseVideoDrive(&space), home + "/Filme");
    setenv("XDG_VIDEOS_DIR", dir.Path().c_str(), 1);
    EXPECT_EQ(graph::ChooseVideoDrive(&space), dir.Path());
    EXPECT_GT(space, 0);
    unsetenv("XDG_VIDEOS_DIR");
    // A named pipe as the file is not waited for: it reads as no file.
    std::filesystem::remove(dir.File("user-dirs.dirs"));
    ASSERT_TRUE(vorn_test::MakeFifo(dir.File("user-dirs.dirs")));
    std::string chosen;
    EXPECT_TRUE(vorn_test::EndsWithoutWaiting(dir.File("user-dirs.dirs"),
                                              [&] { chosen = graph::ChooseVideoDrive(&space); }));
    EXPECT_EQ(chosen, home + "/Videos");

    // PrepareStreamBuffer without a setting creates the default folder (one level).
    std::filesystem::remove(dir.File("user-dirs.dirs"));
    CGraphManager gm;
    EXPECT_TRUE(gm.PrepareStreamBuffer());
    EXPECT_EQ(gm.RecordingFolder(), home + "/Videos");
    EXPECT_TRUE(std::filesystem::is_directory(home + "/Videos"));
    EXPECT_GT(gm.RecordingFreeSpace(), 0);
    // A setting wins; a folder that cannot be made leaves the measure at -1.
    gm.SetSettingsReader([](const char*, const char*, const std::string&) {
        return std::string("/nonexistent/a/b");
    });
    gm.PrepareStreamBuffer();
    EXPECT_EQ(gm.RecordingFolder(), "/nonexistent/a/b");
    EXPECT_EQ(gm.RecordingFreeSpace(), -1);
}

TEST(RecordingFolder, FileNamesAreComposedAndCleaned) {
    struct Case {
        std::string service;
        std::string expected;
    } cases[] = {
        {"News 24", "News 24_17-12-2026_13_05_09.ts"},
        {"A/B: News?", "A_B_ News?_17-12-2026_13_05_09.ts"},
        {std::string("Caf\xE4") + "<>|\\\"\t",
         "Caf_______"
         "_17-12-2026_13_05_09.ts"},
        {"", "_17-12-2026_13_05_09.ts"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CRecordingFolder::ComposeFileName(c.service, At(17, 12, 2026, 13, 5, 9)),
                  c.expected);
}

TEST(RecordingFolder, BackingFileDurationFollowsTheFreeSpace) {
    const struct {
        std::int64_t freeSpace;
        std::int64_t seconds;
    } cases[] = {
        {3'000'000, 3600},
        {2'097'152, 3600},
        {2'097'151, 3060},
        {1'000'000, 900},
        // A minute per 30,720 above the reserve of 524,288, whole minutes only.
        {524'288 + 30'720, 60},
        {524'288 + 30'719, 15},
        {524'288 + 2 * 30'720 - 1, 60},
        {540'000, 15},
        {524'288, 15},
        {100'000, 15},
        {0, 15},
        {-1, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.freeSpace);
        EXPECT_EQ(CRecordingFolder::BackingFileDuration(c.freeSpace), c.seconds);
    }
}

// The folder is cut to 259 characters, created one level deep and measured with the measure
// set; the stream buffer's files go below it in TempSBE.
TEST(RecordingFolder, SetCreatesAndMeasuresTheFolder) {
    TempDir dir;
    CRecordingFolder folder;
    EXPECT_EQ(folder.FreeSpace(), -1);
    std::string measured;
    folder.SetFreeSpaceMeasure([&](const std::string& path) {
        measured = path;
        return std::int64_t{777'000};
    });
    folder.Set(dir.File("rec"));
    EXPECT_EQ(folder.Path(), dir.File("rec"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("rec")));
    EXPECT_EQ(measured, dir.File("rec"));
    EXPECT_EQ(folder.FreeSpace(), 777'000);
    EXPECT_EQ(folder.ProfilePath(), dir.File("rec/TempSBE/profile.tmp"));

    // The stream buffer's temporary files go, the recordings stay.
    std::filesystem::create_directory(dir.File("rec/TempSBE"));
    std::ofstream(dir.File("rec/TempSBE/profile.tmp")) << "1";
    std::ofstream(dir.File("rec/TempSBE/sbe-0.tmp")) << "1";
    std::ofstream(dir.File("rec/a_01-02-2027_03_04_05.ts")) << "1";
    folder.DeleteTempFiles();
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("rec/TempSBE")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("rec/a_01-02-2027_03_04_05.ts")));

    // Two levels are not made; a long folder is cut to 259 characters.
    folder.Set(dir.File("x/y"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("x")));
    const std::string longer = dir.Path() + "/" + std::string(300, 'f');
    folder.Set(longer);
    EXPECT_EQ(folder.Path(), longer.substr(0, 259));
    // Without the measure set, the file system's; without a folder nothing is deleted.
    folder.SetFreeSpaceMeasure(nullptr);
    folder.Set(dir.Path());
    EXPECT_GT(folder.FreeSpace(), 0);
    CRecordingFolder none;
    none.DeleteTempFiles();
    EXPECT_EQ(none.RefreshFreeSpace(), -1);
}

// A path that would reach 260 characters loses the end of the service name, never the time
// stamp, the counter or ".ts".
TEST(RecordingFolder, PathsAreFittedBelow260Characters) {
    const std::string folder = "/r";
    const std::string stamp = "_01-02-2027_03_04_05";
    const struct {
        std::string folder, fileName, suffix;
        std::string expected;  // "" : none formed
    } cases[] = {
        {folder, "News" + stamp + ".ts", "", "/r/News" + stamp + ".ts"},
        {folder, "News" + stamp + ".ts", "_2", "/r/News" + stamp + "_2.ts"},
        {folder, std::string(300, 'N') + stamp + ".ts", "",
         "/r/" + std::string(259 - 3 - 20 - 3, 'N') + stamp + ".ts"},
        {folder, std::string(300, 'N') + stamp + ".ts", "_12",
         "/r/" + std::string(259 - 3 - 20 - 3 - 3, 'N') + stamp + "_12.ts"},
        // A name without ".ts" gets it.
        {folder, "News" + stamp, "", "/r/News" + stamp + ".ts"},
        // Room for the time stamp but not for one character of the name: none.
        {"/" + std::string(259 - 1 - 1 - 20 - 3, 'd'), "N" + stamp + ".ts", "", ""},
        // Without a service name it fits exactly.
        {"/" + std::string(259 - 1 - 1 - 20 - 3, 'd'), stamp + ".ts", "",
         "/" + std::string(259 - 1 - 1 - 20 - 3, 'd') + "/" + stamp + ".ts"},
        {"", "News" + stamp + ".ts", "", ""},
        {folder, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.substr(0, 10) + " " + c.fileName.substr(0, 10) + " " + c.suffix);
        const std::string path = CRecordingFolder::FitPath(c.folder, c.fileName, c.suffix);
        EXPECT_EQ(path, c.expected);
        EXPECT_LE(path.size(), 259u);
    }
}

// The next recording never names an existing file: a counter goes before ".ts".
TEST(RecordingFolder, TheNextRecordingPathNeverNamesAnExistingFile) {
    TempDir dir;
    CRecordingFolder folder;
    folder.Set(dir.Path());
    EXPECT_EQ(folder.NextRecordingPath(), "");  // no file name yet
    folder.SetFileName("News_01-02-2027_03_04_05.ts");
    const std::string first = dir.File("News_01-02-2027_03_04_05.ts");
    EXPECT_EQ(folder.NextRecordingPath(), first);
    std::ofstream(first) << "1";
    EXPECT_EQ(folder.NextRecordingPath(), dir.File("News_01-02-2027_03_04_05_2.ts"));
    std::ofstream(dir.File("News_01-02-2027_03_04_05_2.ts")) << "1";
    std::filesystem::create_directory(dir.File("News_01-02-2027_03_04_05_3.ts"));
    EXPECT_EQ(folder.NextRecordingPath(), dir.File("News_01-02-2027_03_04_05_4.ts"));
}

// The stream buffer's folder goes at the end only when this run made it and left it empty; a
// folder that was there before, or that holds a file, stays. A folder that cannot take a file
// (a file in its place, a missing one) is told apart from one that can.
TEST(RecordingFolder, AnEmptyBufferFolderOfThisRunIsRemovedAndOthersStay) {
    TempDir dir;
    namespace fs = std::filesystem;
    const struct {
        const char* name;
        bool existedBefore;
        bool holdsAFile;
        bool removed;
    } cases[] = {
        {"made-empty", false, false, true},
        {"made-with-file", false, true, false},
        {"found-empty", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir.File(c.name);
        fs::create_directories(folder);
        if (c.existedBefore) fs::create_directories(folder + "/TempSBE");
        CRecordingFolder rf;
        rf.Set(folder);
        fs::create_directories(folder + "/TempSBE");  // as the stream buffer makes it
        if (c.holdsAFile) std::ofstream(folder + "/TempSBE/keep.ts") << "x";
        rf.RemoveEmptyBufferFolder();
        EXPECT_EQ(fs::exists(folder + "/TempSBE"), !c.removed);
        EXPECT_TRUE(fs::exists(folder));  // the recording folder itself always stays
    }
    // Changing the folder tidies the one left.
    CRecordingFolder rf;
    const std::string first = dir.File("first");
    rf.Set(first);
    fs::create_directories(first + "/TempSBE");
    rf.Set(dir.File("second"));
    EXPECT_FALSE(fs::exists(first + "/TempSBE"));

    EXPECT_TRUE(graph::CanWriteIn(dir.Path()));
    std::ofstream(dir.File("plain-file")) << "x";
    EXPECT_FALSE(graph::CanWriteIn(dir.File("plain-file")));
    EXPECT_FALSE(graph::CanWriteIn(dir.File("missing")));
    EXPECT_FALSE(graph::CanWriteIn(""));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()),
              6);  // no probe file is left behind
}
