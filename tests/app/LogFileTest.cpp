// The diagnostic log: whole texts, no additions, first Open wins until Close, bounded formatting.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "TestEnv.h"
#include "base/HResult.h"
#include "base/LogFile.h"
#include "tests/common/FifoWatchdog.h"

// Checks the log file and the two functions built on it, LogPrintf() and ReportError(). The first
// two tests use CLogFile objects of their own; the others use the process-wide TheLog(), which
// opens once, so they need separate processes. Files are read back while the log is still open,
// which works because each write is flushed at once.
TEST(LogFile, WritesTextsAsGivenAndIgnoresSecondOpen) {
    TestEnv env;
    const std::string first = env.StdPath("first.txt");
    const std::string second = env.StdPath("second.txt");
    {
        CLogFile log;
        log.Write("dropped before open\n");
        log.Open(first.c_str());
        ASSERT_TRUE(log.IsOpen());
        log.Write("one");
        log.Write("");  // nothing, still flushed
        log.Write(" line\n");
        log.Open(second.c_str());
        log.Write("still first\n");
        // Flushed at once: complete while the object is still alive.
        EXPECT_EQ(TestEnv::ReadFile(first), "one line\nstill first\n");
    }
    // The ignored Open must not even create its file.
    EXPECT_FALSE(TestEnv::Exists(second));
}

// Close ends the file: later writes are dropped until an Open, which starts another file.
TEST(LogFile, CloseDropsWritesUntilTheNextOpen) {
    TestEnv env;
    const std::string first = env.StdPath("first.txt");
    const std::string second = env.StdPath("second.txt");
    CLogFile log;
    log.Open(first.c_str());
    log.Write("kept\n");
    log.Close();
    EXPECT_FALSE(log.IsOpen());
    log.Write("dropped\n");
    log.Close();  // closing again does nothing
    log.Open(second.c_str());
    log.Write("next\n");
    EXPECT_EQ(TestEnv::ReadFile(first), "kept\n");
    EXPECT_EQ(TestEnv::ReadFile(second), "next\n");
}

TEST(LogFile, UnwritablePathDropsEverything) {
    TestEnv env;
    const std::string path = env.Blocker() + "/logfile.txt";
    CLogFile log;
    log.Open(path.c_str());
    EXPECT_FALSE(log.IsOpen());
    log.Write("nothing\n");
    EXPECT_FALSE(TestEnv::Exists(path));
}

// A named pipe as the log file is not opened (that would wait for a reader): the log stays
// closed, as at an unwritable path.
TEST(LogFile, ANamedPipeIsNotWaitedFor) {
    TestEnv env;
    const std::string fifo = env.StdPath("logfile.txt");
    ASSERT_TRUE(vorn_test::MakeFifo(fifo));
    CLogFile log;
    EXPECT_TRUE(vorn_test::EndsWithoutWaiting(fifo, [&] { log.Open(fifo.c_str()); }));
    EXPECT_FALSE(log.IsOpen());
}

TEST(LogFile, LogPrintfKeeps4095CharactersAndCutsLongerSafely) {
    TestEnv env;
    const std::string path = env.StdPath("log.txt");
    TheLog().Open(path.c_str());
    ASSERT_TRUE(TheLog().IsOpen());
    const std::string exact(4094, 'a');
    LogPrintf("%s\n", exact.c_str());  // 4095 characters
    const std::string longer(5000, 'b');
    LogPrintf("%s", longer.c_str());
    const std::string text = TestEnv::ReadFile(path);
    ASSERT_EQ(text.size(), 4095u + 4095u);
    EXPECT_EQ(text.substr(0, 4095), exact + "\n");
    EXPECT_EQ(text.substr(4095), std::string(4095, 'b'));
}

TEST(LogFile, ReportErrorLogsAndPresentsTheFormattedText) {
    TestEnv env;
    const std::string path = env.StdPath("log.txt");
    TheLog().Open(path.c_str());
    std::vector<std::string> shown;
    // The value returned here becomes the result of ReportError(), hence the 1 expected below.
    SetMessagePresenter([&](const std::string& text) {
        shown.push_back(text);
        return 1;
    });
    EXPECT_EQ(ReportError("FAILED(hr=0x%x) in pInit->SetHKEY(m_hStreamBufferKey)\n",
                          static_cast<unsigned>(E_FAIL)),
              1);
    // E_FAIL is passed as unsigned to match %x and prints as eight hex digits.
    const std::string expected = "FAILED(hr=0x80004005) in pInit->SetHKEY(m_hStreamBufferKey)\n";
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], expected);
    EXPECT_EQ(TestEnv::ReadFile(path), expected);
    // Longer than its 1023-character buffer: cut, never overrun.
    const std::string huge(3000, 'x');
    ReportError("%s", huge.c_str());
    EXPECT_EQ(shown.back(), std::string(1023, 'x'));
    // The presenter refers to the local `shown`, so it must be removed before this function
    // returns.
    SetMessagePresenter(nullptr);
}

// Held reports: logged at once, shown only when handed over, on their own thread only; the
// innermost of nested holders takes them, and another thread's reports are shown as usual.
TEST(LogFile, HeldReportsAreLoggedAtOnceAndShownWhenHandedOver) {
    TestEnv env;
    const std::string path = env.StdPath("held.txt");
    TheLog().Open(path.c_str());
    std::vector<std::string> shown;
    SetMessagePresenter([&](const std::string& text) {
        shown.push_back(text);
        return 1;
    });
    std::vector<std::string> outer, inner;
    {
        CHeldReports held;
        EXPECT_EQ(ReportError("first %d\n", 1), 1);
        {
            CHeldReports nested;
            ReportError("second\n");
            inner = nested.Take();
        }
        std::thread([] { ReportError("other thread\n"); }).join();
        ReportError("third\n");
        outer = held.Take();
        EXPECT_TRUE(held.Take().empty());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"other thread\n"}));
    EXPECT_EQ(inner, (std::vector<std::string>{"second\n"}));
    EXPECT_EQ(outer, (std::vector<std::string>{"first 1\n", "third\n"}));
    EXPECT_EQ(TestEnv::ReadFile(path), "first 1\nsecond\nother thread\nthird\n");
    for (const std::string& text : outer) ShowHeldReport(text);
    ReportError("after\n");
    EXPECT_EQ(shown,
              (std::vector<std::string>{"other thread\n", "first 1\n", "third\n", "after\n"}));
    SetMessagePresenter(nullptr);
    TheLog().Close();
}

// The file is bounded: a text that would take it past 1 MiB moves it to logfile.txt.1 (one
// older generation, replaced the next time) and the file starts again with the header line.
// Texts stay whole, each in one of the two files, in order.
TEST(LogFile, AFullFileMovesToOneOlderGenerationAndStartsAgainWithTheHeader) {
    TestEnv env;
    const std::string path = env.StdPath("logfile.txt");
    const std::string header = "Orvane Log File: Sat Jan  2 04:00:00 2027\n";
    CLogFile log;
    log.Open(path.c_str());
    log.Write(header.c_str());
    const std::string line(99, 'x');
    auto numbered = [&](int i) { return std::to_string(i + 100000) + line + "\n"; };  // 106 bytes
    const int perFile = static_cast<int>((CLogFile::kMaxBytes - header.size()) / 106);
    int written = 0;
    for (; written < perFile; ++written) log.Write(numbered(written).c_str());
    EXPECT_FALSE(TestEnv::Exists(path + ".1")) << "not full yet";
    log.Write(numbered(written++).c_str());
    ASSERT_TRUE(TestEnv::Exists(path + ".1"));
    std::string older = TestEnv::ReadFile(path + ".1");
    EXPECT_LE(older.size(), CLogFile::kMaxBytes);
    EXPECT_EQ(older.substr(0, header.size()), header);
    EXPECT_EQ(older.substr(older.size() - 106), numbered(perFile - 1));
    EXPECT_EQ(TestEnv::ReadFile(path), header + numbered(perFile));

    // The next time the older generation is replaced; there is no third file.
    for (int i = 0; i < perFile; ++i) log.Write(numbered(written++).c_str());
    older = TestEnv::ReadFile(path + ".1");
    EXPECT_EQ(older.substr(0, header.size() + 106), header + numbered(perFile));
    EXPECT_LE(older.size(), CLogFile::kMaxBytes);
    EXPECT_EQ(TestEnv::ReadFile(path), header + numbered(written - 1));
    EXPECT_FALSE(TestEnv::Exists(path + ".2"));
}
