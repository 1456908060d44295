// The session's event information without a graph or a widget: decoded tables reach the
// listener on the user-interface thread, in order, only for the service being watched; the
// time branch sets the clock only with time synchronisation on; the event-end refresh keeps
// off the picture; a changed offset shows the watched events again. The session's own section
// worker runs the requests on a stand-in section source, with no graph manager at all. The
// last test switches channels while sections arrive on another thread (built with
// -fsanitize=thread it checks for data races).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/Crc32.h"
#include "channels/ChannelRecord.h"
#include "session/ViewerSession.h"
#include "si/RecordingSystemClock.h"
#include "tests/common/ManualUiThread.h"
#include "tests/common/RecordingListener.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes WithCrc(Bytes s) {
    const std::uint32_t crc = Crc32Mpeg(s.data(), s.size());
    for (int i = 3; i >= 0; --i) s.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    return s;
}

// An EIT p/f actual section of `service` with one event named `name`, 20:00 UTC on
// 1993-10-13 for 0:30.
Bytes Eit(std::uint16_t service, int number, const std::string& name) {
    Bytes d{0x4D, static_cast<std::uint8_t>(5 + name.size()), 'd', 'e',
            'u',  static_cast<std::uint8_t>(name.size())};
    d.insert(d.end(), name.begin(), name.end());
    d.push_back(0);
    Bytes s{0x4E,
            0,
            0,
            static_cast<std::uint8_t>(service >> 8),
            static_cast<std::uint8_t>(service),
            0xC1,
            static_cast<std::uint8_t>(number),
            1,
            0,
            1,
            0x21,
            0x01,
            1,
            0x4E};
    s.insert(s.end(), {0, 1, 0xC0, 0x79, 0x20, 0x00, 0x00, 0x00, 0x30, 0x00});
    s.push_back(static_cast<std::uint8_t>(0x80 | (d.size() >> 8)));
    s.push_back(static_cast<std::uint8_t>(d.size()));
    s.insert(s.end(), d.begin(), d.end());
    const std::size_t length = s.size() - 3 + 4;
    s[1] = static_cast<std::uint8_t>(0xB0 | (length >> 8));
    s[2] = static_cast<std::uint8_t>(length);
    return WithCrc(s);
}

// A TOT of 12:45:00 UTC on 1993-10-13 with a local time offset of -01:00 (or `hoursBcd`
// hours, added).
Bytes Tot(bool minus = true, std::uint8_t hoursBcd = 0x01) {
    Bytes s{0x73, 0, 0, 0xC0, 0x79, 0x12, 0x45, 0x00, 0xF0, 15};
    s.insert(s.end(), {0x58, 13, 'D', 'E', 'U', static_cast<std::uint8_t>(minus ? 0x03 : 0x02),
                       hoursBcd, 0x00, 0xC0, 0x79, 0, 0, 0, 0x01, 0});
    const std::size_t length = s.size() - 3 + 4;
    s[1] = static_cast<std::uint8_t>(0x70 | (length >> 8));
    s[2] = static_cast<std::uint8_t>(length);
    return WithCrc(s);
}

using vorn_test::CManualUiThread;
// Only its event displays are looked at here.
using CDisplayListener = vorn_test::CRecordingListener;

ChannelRecord Channel(const char* name, std::uint16_t sid) {
    ChannelRecord r;
    std::memset(&r, 0, sizeof r);
    r.service_id = sid;
    r.program_number = sid;
    ChannelRecord::SetText(r.service_name, sizeof r.service_name, name);
    return r;
}

struct Rig {
    Rig() {
        session.SetListener(&listener, &ui);
        session.SetSystemClock(&clock);
    }
    // Delivers `section` as the section worker does, from a thread of its own.
    bool Deliver(const Bytes& section, std::uint16_t ext) {
        bool answer = false;
        std::thread worker([&] {
            answer = session.Events().OnSection(section.data(),
                                                static_cast<std::uint32_t>(section.size()), ext);
        });
        worker.join();
        return answer;
    }
    CViewerSession session{nullptr, nullptr};
    CManualUiThread ui;
    CDisplayListener listener{ui};
    sitest::CRecordingSystemClock clock;
    ChannelRecord eins = Channel("Eins", 0x101);
    ChannelRecord zwei = Channel("Zwei", 0x102);
};

}  // namespace

TEST(EventSession, TablesOfTheWatchedServiceReachTheListenerInOrderOnItsThread) {
    Rig rig;
    ASSERT_EQ(rig.session.SwitchChannel(0, &rig.eins), 0);
    EXPECT_TRUE(rig.Deliver(Eit(0x101, 0, "News"), 0x101));
    EXPECT_TRUE(rig.Deliver(Eit(0x101, 1, "Sport"), 0x101));
    // A table of another service is decoded into its record but not shown.
    EXPECT_TRUE(rig.Deliver(Eit(0x102, 0, "Film"), 0x102));
    EXPECT_TRUE(rig.listener.displays.empty());  // nothing before the thread runs its queue
    rig.ui.Drain();
    ASSERT_EQ(rig.listener.displays.size(), 2u);
    EXPECT_EQ(rig.listener.offThread, 0);
    const EventDisplay& first = rig.listener.displays[0];
    EXPECT_EQ(first.present.shortHeading, "22:00 - 22:30 : News");
    EXPECT_FALSE(first.following.decoded);
    EXPECT_TRUE(first.showOnScreen);
    const EventDisplay& second = rig.listener.displays[1];
    EXPECT_EQ(second.following.shortHeading, "22:00 - 22:30 : Sport");
    // 1993's event ended long ago: one minute left, refreshed after 90 s.
    ASSERT_TRUE(second.refreshIntervalMs);
    EXPECT_EQ(*second.refreshIntervalMs, 90000u);
    ASSERT_NE(rig.session.Events().Store().Find(0x102), nullptr);
    EXPECT_EQ(rig.session.Events().Store().Find(0x102)->present.event_name, "Film");

    // A table that was on its way when the channel changed is not shown on the new channel.
    rig.Deliver(Eit(0x101, 0, "News"), 0x101);
    rig.session.OnStatusTick();
    ASSERT_EQ(rig.session.SwitchChannel(1, &rig.zwei), 0);
    rig.ui.Drain();
    EXPECT_EQ(rig.listener.displays.size(), 2u);
}

TEST(EventSession, TheSessionsNetworkTablesDecodeTheEventTexts) {
    Rig rig;
    EXPECT_TRUE(rig.Deliver(Eit(0x102, 0, "Ma\xE7 \xDD"), 0x102));
    EXPECT_EQ(rig.session.Events().Store().Find(0x102)->present.event_name,
              "Ma\u013F \u215C");  // ISO/IEC 6937: L with middle dot, a fraction
    rig.session.Options().textTables.Set({{0x2101, DvbTable::Iso8859_9}});
    EXPECT_TRUE(rig.Deliver(Eit(0x102, 0, "Ma\xE7 \xDD"), 0x102));
    EXPECT_EQ(rig.session.Events().Store().Find(0x102)->present.event_name, "Ma\u00E7 \u0130");
}

TEST(EventSession, TheTimeTableSetsTheClockOnlyWithTimeSynchronisation) {
    Rig rig;
    rig.session.Options().timeSync = 0;
    EXPECT_TRUE(rig.Deliver(Tot(), 0));
    EXPECT_TRUE(rig.clock.Calls().empty());
    // The offset is taken either way and moves the event times.
    EXPECT_TRUE(rig.session.TimeOffsetReceived());
    EXPECT_TRUE(rig.session.TimeOffset().subtract);
    EXPECT_EQ(rig.session.TimeOffset().hours, 1);

    rig.session.Options().timeSync = 1;
    EXPECT_TRUE(rig.Deliver(Tot(), 0));
    const auto calls = rig.clock.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ((std::vector<int>{calls[0].year, calls[0].month, calls[0].day, calls[0].hour,
                                calls[0].minute, calls[0].second}),
              (std::vector<int>{1993, 10, 13, 12, 45, 0}));

    ASSERT_EQ(rig.session.SwitchChannel(0, &rig.eins), 0);
    rig.Deliver(Eit(0x101, 0, "News"), 0x101);
    rig.ui.Drain();
    ASSERT_EQ(rig.listener.displays.size(), 1u);
    EXPECT_EQ(rig.listener.displays[0].present.shortHeading, "19:00 - 19:30 : News");
}

// Events shown with the start-up offset are shown again when the broadcast's offset differs:
// in the row, on the picture (as the first answer after a switch was), on the page and in
// the player's metadata; nothing when the offset stays, nor for a channel that showed none.
TEST(EventSession, AChangedOffsetShowsTheWatchedEventsAgainWithIt) {
    Rig rig;
    ASSERT_EQ(rig.session.SwitchChannel(0, &rig.eins), 0);
    rig.session.OnStatusTick();
    rig.Deliver(Eit(0x101, 0, "News"), 0x101);
    rig.ui.Drain();
    ASSERT_EQ(rig.listener.displays.size(), 1u);
    EXPECT_EQ(rig.listener.displays[0].present.heading, "22:00 - 22:30 : News");

    rig.Deliver(Tot(false, 0x02), 0);  // +02:00 as assumed: the times stand
    rig.ui.Drain();
    EXPECT_EQ(rig.listener.displays.size(), 1u);
    rig.Deliver(Tot(), 0);  // -01:00
    rig.ui.Drain();
    ASSERT_EQ(rig.listener.displays.size(), 2u);
    const EventDisplay& again = rig.listener.displays[1];
    EXPECT_EQ(again.service_id, 0x101);
    EXPECT_EQ(again.present.heading, "19:00 - 19:30 : News");
    EXPECT_EQ(again.present.shortHeading, "19:00 - 19:30 : News");
    EXPECT_EQ(again.present.pageText, "19:00 - 19:30 : News\r\n\r\n");
    EXPECT_TRUE(again.showOnScreen);
    rig.Deliver(Tot(), 0);
    rig.ui.Drain();
    EXPECT_EQ(rig.listener.displays.size(), 2u);

    // The next channel has shown nothing yet: its record (of an earlier visit) stays unshown.
    rig.Deliver(Eit(0x102, 0, "Film"), 0x102);
    rig.session.OnStatusTick();
    ASSERT_EQ(rig.session.SwitchChannel(1, &rig.zwei), 0);
    rig.Deliver(Tot(false, 0x03), 0);
    rig.ui.Drain();
    EXPECT_EQ(rig.listener.displays.size(), 2u);
}

// Two channels of one service id on different multiplexes: a table of the first that was on
// its way at the switch is not shown on the second (its row, page and metadata).
TEST(EventSession, ATableOfTheChannelLeftIsNotShownOnTheNextOneOfTheSameService) {
    Rig rig;
    ChannelRecord other = rig.eins;
    other.frequency_khz = 778000;
    ASSERT_EQ(rig.session.SwitchChannel(0, &rig.eins), 0);
    rig.Deliver(Eit(0x101, 0, "News"), 0x101);
    rig.session.OnStatusTick();
    ASSERT_EQ(rig.session.SwitchChannel(1, &other), 0);
    rig.ui.Drain();
    EXPECT_TRUE(rig.listener.displays.empty());
    // The new channel's own table is shown.
    rig.Deliver(Eit(0x101, 0, "Sport"), 0x101);
    rig.ui.Drain();
    ASSERT_EQ(rig.listener.displays.size(), 1u);
    EXPECT_EQ(rig.listener.displays[0].present.heading, "22:00 - 22:30 : Sport");
}

TEST(EventSession, TheEventEndRefreshKeepsOffThePictureAndNeedsALiveGraph) {
    Rig rig;
    ASSERT_EQ(rig.session.SwitchChannel(0, &rig.eins), 0);
    rig.session.OnStatusTick();  // the switch's request shows on the picture
    ServiceEventInfo* info = rig.session.Events().Store().Find(0x101);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->show_on_screen.load(), 1);
    // Without a live graph the timer asks for nothing and leaves the flag.
    rig.session.OnEventEndTimer();
    EXPECT_EQ(info->show_on_screen.load(), 1);
    // The settings page's immediate request leaves the flag as it is too.
    info->show_on_screen = 0;
    rig.session.RequestEventInfo();
    EXPECT_EQ(info->show_on_screen.load(), 0);
}

TEST(EventSession, SwitchingWhileSectionsArriveKeepsEachThreadToItsOwnData) {
    Rig rig;
    rig.session.Options().timeSync = 1;
    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0};
    const Bytes sections[] = {Eit(0x101, 0, "News"), Eit(0x101, 1, "Sport"), Eit(0x102, 0, "Film"),
                              Tot()};
    // The worker's deliveries are bounded: each one posts a display, and an unbounded stream
    // could outrun the test thread's draining of them for good.
    std::thread worker([&] {
        for (int i = 0; !stop && i < 4000; ++i) {
            const Bytes& s = sections[i % 4];
            const std::uint16_t ext = i % 4 == 3 ? 0 : (i % 4 == 2 ? 0x102 : 0x101);
            rig.session.Events().OnSection(s.data(), static_cast<std::uint32_t>(s.size()), ext);
            ++delivered;
        }
    });
    // Both sides go on until each has done its share, however the threads are scheduled.
    for (int i = 0; i < 300 || delivered < 400; ++i) {
        rig.session.SwitchChannel(i % 2, i % 2 ? &rig.zwei : &rig.eins);
        rig.session.OnStatusTick();
        rig.session.OnEventEndTimer();
        (void)rig.session.TimeOffset();
        rig.ui.Drain();
    }
    stop = true;
    worker.join();
    rig.ui.Drain();
    EXPECT_EQ(rig.listener.offThread, 0);
    for (const EventDisplay& d : rig.listener.displays)
        EXPECT_TRUE(d.service_id == 0x101 || d.service_id == 0x102);
    EXPECT_FALSE(rig.clock.Calls().empty());
}

namespace {

// A stand-in for the graph's section element: answers the time offset table on 0x14 and the
// two-event table of the service a request filters on, on 0x12; notes every read with the
// slot 5 the session's table had meanwhile and the thread it came on. With `hold` set, a read
// waits until Release.
class CFakeSectionSource : public ISectionSource {
public:
    struct Read {
        std::uint16_t pid;
        std::uint8_t tableId;
        std::optional<std::uint16_t> extension;
        std::uint32_t timeoutMs;
        bool wholeTable;
        std::uint16_t slot5;
        std::thread::id thread;
    };
    explicit CFakeSectionSource(const CViewerSession& session) : m_session(session) {}
    HRESULT ReadSections(std::uint16_t pid, std::uint8_t tableId,
                         std::optional<std::uint16_t> extension, std::uint32_t timeoutMs,
                         bool wholeTable, std::vector<std::vector<std::uint8_t>>& out) override {
        std::unique_lock<std::mutex> lock(m_lock);
        m_reads.push_back({pid, tableId, extension, timeoutMs, wholeTable,
                           m_session.PidTable()[CPidTable::kSectionSlot],
                           std::this_thread::get_id()});
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !hold; });
        if (pid == 0x14 && tableId == 0x73 && !extension) {
            out = {Tot()};
            return S_OK;
        }
        if (pid == 0x12 && tableId == 0x4E && extension) {
            out = {Eit(*extension, 0, "News"), Eit(*extension, 1, "Sport")};
            return S_OK;
        }
        return E_FAIL;
    }
    std::vector<Read> Reads() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_reads;
    }
    bool WaitForReads(std::size_t n) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return m_reads.size() >= n; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_lock);
        hold = false;
        m_changed.notify_all();
    }
    bool hold = false;  // set before the first read

private:
    const CViewerSession& m_session;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Read> m_reads;
};

template <typename F>
bool WaitUntil(F done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

// No graph manager: the status tick's two requests run on the session's own worker, the time
// offset table first and then the watched service's events, each a whole table with its 10 s
// time-out and with slot 5 lent to its PID while it reads; the first heading shown already has
// the broadcast's offset, on the user-interface thread.
TEST(SectionService, TheTicksRequestsRunOnTheSessionsWorkerWithoutAGraph) {
    Rig rig;
    auto source = std::make_shared<CFakeSectionSource>(rig.session);
    rig.session.Sections().SetSource([source] { return source; });
    ASSERT_EQ(rig.session.SwitchChannel(0, &rig.eins), 0);
    EXPECT_FALSE(rig.session.Sections().HasWorker());  // started by the first request
    rig.session.OnStatusTick();
    ASSERT_TRUE(source->WaitForReads(2));
    ASSERT_TRUE(WaitUntil([&] {
        rig.ui.Drain();
        return !rig.listener.displays.empty();
    }));
    EXPECT_TRUE(WaitUntil([&] { return rig.session.PidTable()[CPidTable::kSectionSlot] == 0; }));

    const std::vector<CFakeSectionSource::Read> reads = source->Reads();
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].pid, 0x14);
    EXPECT_EQ(reads[0].tableId, 0x73);
    EXPECT_EQ(reads[0].extension, std::nullopt);
    EXPECT_EQ(reads[0].slot5, 0x14);
    EXPECT_EQ(reads[1].pid, 0x12);
    EXPECT_EQ(reads[1].tableId, 0x4E);
    EXPECT_EQ(reads[1].extension, std::optional<std::uint16_t>(0x101));
    EXPECT_EQ(reads[1].slot5, 0x12);
    for (const auto& read : reads) {
        EXPECT_EQ(read.timeoutMs, 10000u);
        EXPECT_TRUE(read.wholeTable);
        EXPECT_NE(read.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(reads[0].thread, reads[1].thread);

    EXPECT_EQ(rig.listener.offThread, 0);
    const EventDisplay& first = rig.listener.displays.front();
    EXPECT_EQ(first.service_id, 0x101);
    EXPECT_TRUE(first.showOnScreen);
    EXPECT_EQ(first.present.heading, "19:00 - 19:30 : News");
    EXPECT_EQ(rig.session.TimeOffset().hours, 1);
}

// A switch ends the worker without waiting for the request in its read: the request delivers
// nothing and leaves the new channel's table alone, the one queued behind it never runs, and
// the next tick's requests run on a new worker.
TEST(SectionService, ASwitchDropsTheRequestsOfTheChannelLeft) {
    Rig rig;
    auto source = std::make_shared<CFakeSectionSource>(rig.session);
    source->hold = true;
    rig.session.Sections().SetSource([source] { return source; });
    ASSERT_EQ(rig.session.SwitchChannel(0, &rig.eins), 0);
    rig.session.OnStatusTick();
    ASSERT_TRUE(source->WaitForReads(1));  // the time offset table, held
    ASSERT_EQ(rig.session.PidTable()[CPidTable::kSectionSlot], 0x14);

    ASSERT_EQ(rig.session.SwitchChannel(1, &rig.zwei), 0);
    EXPECT_FALSE(rig.session.Sections().HasWorker());
    EXPECT_EQ(rig.session.PidTable()[CPidTable::kSectionSlot], 0);
    source->Release();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the old request ends
    EXPECT_EQ(source->Reads().size(), 1u);
    EXPECT_EQ(rig.session.PidTable()[CPidTable::kSectionSlot], 0);
    EXPECT_FALSE(rig.session.TimeOffsetReceived());
    rig.ui.Drain();
    EXPECT_TRUE(rig.listener.displays.empty());

    // Zwei's tick asks again: the time offset (still missing), then Zwei's events.
    rig.session.OnStatusTick();
    ASSERT_TRUE(source->WaitForReads(3));
    ASSERT_TRUE(WaitUntil([&] {
        rig.ui.Drain();
        return !rig.listener.displays.empty();
    }));
    const std::vector<CFakeSectionSource::Read> reads = source->Reads();
    EXPECT_EQ(reads[1].pid, 0x14);
    EXPECT_EQ(reads[2].extension, std::optional<std::uint16_t>(0x102));
    EXPECT_EQ(rig.listener.displays.front().service_id, 0x102);
}

// Without a source nothing is asked and no worker is started.
TEST(SectionService, WithoutASourceNothingIsAsked) {
    Rig rig;
    ASSERT_EQ(rig.session.SwitchChannel(0, &rig.eins), 0);
    rig.session.OnStatusTick();
    EXPECT_FALSE(rig.session.Sections().HasWorker());
    EXPECT_FALSE(rig.session.Events().RequestTimeOffset());
}
