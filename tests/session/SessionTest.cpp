// CViewerSession on the emulated module playing the demo broadcast, with the real device and
// graph manager and no widget: a channel switch with its listener calls in order, the switch
// guard, signal supervision (also of a module that vanishes), the PID table's section slot and
// a recording. Listener calls made off the user-interface thread go through a queue the test
// drains.
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/LogFile.h"
#include "tests/common/FreshLogPerTest.h"
#include "channels/ChannelRecord.h"
#include "device/DeviceIo.h"
#include "emu/EmulatedModule.h"
#include "graph/GraphManager.h"
#include "graph/IVideoWindow.h"
#include "channels/ChannelStore.h"
#include "session/PlayerControl.h"
#include "session/ScanView.h"
#include "session/ViewerSession.h"
#include "si/RecordingSystemClock.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/ManualUiThread.h"
#include "tests/common/RecordingListener.h"

namespace {

std::string g_processDir;  // made by main, holds the registry and the log

std::string LogText() {
    std::ifstream in(g_processDir + "/logfile.txt");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

template <typename F>
bool WaitFor(F done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

using vorn_test::CManualUiThread;
using vorn_test::CRecordingListener;

class CCountingWindow : public IVideoWindow {
public:
    void PresentFrame(const VideoFrame&) override { ++frames; }
    void Clear() override {
        if (std::this_thread::get_id() != m_uiThread) offUiThread = true;
    }
    void ClientSize(int* w, int* h) const override {
        if (std::this_thread::get_id() != m_uiThread) offUiThread = true;
        *w = 640;
        *h = 480;
    }
    std::atomic<std::uint64_t> frames{0};
    // Clear or ClientSize was called off the thread that made the window (the test's
    // user-interface thread).
    mutable std::atomic<bool> offUiThread{false};

private:
    std::thread::id m_uiThread = std::this_thread::get_id();
};

ChannelRecord Record(const char* name, std::uint32_t khz, std::uint8_t channel, std::uint16_t sid,
                     std::uint16_t pmt, std::uint16_t video, std::uint16_t audio,
                     std::uint16_t pcr) {
    ChannelRecord r;
    std::memset(&r, 0, sizeof r);
    r.frequency_khz = khz;
    r.channel_number = channel;
    r.bandwidth_mhz = 8;
    r.service_id = sid;
    r.program_number = sid;
    r.service_type = video ? 1 : 2;
    ChannelRecord::SetText(r.service_name, sizeof r.service_name, name);
    r.pmt_pid = pmt;
    r.video_pid = video;
    r.audio_pid = audio;
    r.pcr_pid = pcr;
    return r;
}

// The demo broadcast's services as a scan finds them.
const ChannelRecord kEins = Record("Vorn Eins", 474000, 21, 0x101, 0x100, 0x200, 0x201, 0x200);
const ChannelRecord kZwei = Record("Vorn Zwei", 474000, 21, 0x102, 0x101, 0x210, 0x211, 0x21F);
const ChannelRecord kInternational =
    Record("Vorn International", 778000, 59, 0x203, 0x102, 0x320, 0x321, 0x320);

class Session : public ::testing::Test {
protected:
    void SetUp() override {
        module = LoadEmulatedModule(VORN_DEMO_BROADCAST);
        if (!module) GTEST_SKIP() << "no demo broadcast at " << VORN_DEMO_BROADCAST;
        device = std::make_unique<CDeviceIo>(module);
        ASSERT_EQ(device->Open(), 1);
        graph = std::make_unique<CGraphManager>(device.get());
        graph->SetFactoryOverride(CGraphManager::Filter::AudioRender, "fakesink");
        folder =
            g_processDir + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        graph->SetRecordingFolder(folder);
        session = std::make_unique<CViewerSession>(device.get(), graph.get());
        session->SetListener(&listener, &ui);
        session->SetVideoWindow(&window);
        channels = {kEins, kZwei, kInternational};
    }
    void TearDown() override {
        if (graph) graph->TearDown();
        session.reset();
    }
    // One status tick as the window's timer gives it, with what it posted run.
    void Tick() {
        session->OnStatusTick();
        ui.Drain();
    }

    std::shared_ptr<CEmulatedModule> module;
    std::unique_ptr<CDeviceIo> device;
    std::unique_ptr<CGraphManager> graph;
    CManualUiThread ui;
    CRecordingListener listener{ui};
    CCountingWindow window;
    std::unique_ptr<CViewerSession> session;
    std::vector<ChannelRecord> channels;
    std::string folder;
};

}  // namespace

TEST_F(Session, SwitchSupervisionAndRecordingWithoutAnyWidget) {
    // The status ticks ask for no table here: the one request below lends slot 5 alone.
    session->Options().eventInfo = 0;
    session->Options().timeSync = 0;
    // The switch: listener calls in the sequence's order, tuned, table loaded, graph running.
    ASSERT_EQ(session->SwitchChannel(1, &channels[1]), 0);
    EXPECT_EQ(listener.Take(),
              (std::vector<std::string>{"started", "gone 1", "finished Vorn Zwei"}));
    EXPECT_EQ(session->CurrentChannel(), &channels[1]);
    EXPECT_EQ(session->SelectedPosition(), 1);
    EXPECT_TRUE(module->Locked());
    const CPidTable::Entries loaded{0, 0x101, 0x210, 0x211, 0x21F, 0, 0, 0};
    EXPECT_EQ(session->PidTable(), loaded);
    EXPECT_EQ(module->PidTable(), loaded);
    EXPECT_TRUE(graph->IsActive());
    EXPECT_EQ(graph->AudioPid(), 0x211);
    EXPECT_EQ(graph->VideoPid(), 0x210);
    EXPECT_EQ(session->RecordingFileName().rfind("Vorn Zwei_", 0), 0u);
    ASSERT_TRUE(WaitFor([&] { return window.frames > 0; }, std::chrono::seconds(30)));

    // Graph events come from the streaming threads: posted, never called there.
    ASSERT_TRUE(WaitFor(
        [&] {
            ui.Drain();
            return listener.graphEvents > 0;
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(listener.offThread, 0);

    // Until the first status tick a second switch is refused and changes nothing.
    EXPECT_EQ(session->SwitchChannel(2, &channels[2]), -1);
    EXPECT_EQ(session->CurrentChannel(), &channels[1]);
    EXPECT_TRUE(listener.Take().empty());
    Tick();
    EXPECT_FALSE(session->Switching());
    EXPECT_EQ(session->StatusTickCount(), 1u);

    // A section request lends slot 5 of the one table, from the section worker's thread.
    module->ClearRequests();
    ASSERT_TRUE(session->Sections().Request(0x4E, 0x12, 200, nullptr, nullptr, true));
    auto slot5Sent = [&](std::uint16_t pid) {
        for (const EmuRequest& r : module->Requests())
            if (r.code == vorn_ioctl::kSetPidFilter && r.input.size() == 16 &&
                (r.input[10] | r.input[11] << 8) == pid && r.input[2] == 0x01)
                return true;
        return false;
    };
    EXPECT_TRUE(WaitFor([&] { return slot5Sent(0x12); }, std::chrono::seconds(30)));
    EXPECT_TRUE(WaitFor([&] { return module->PidTable()[5] == 0; }, std::chrono::seconds(30)));
    EXPECT_EQ(session->PidTable(), loaded);

    // Supervision: level 0 with failing bit errors stops the stream and pauses once.
    ASSERT_TRUE(WaitFor([&] { return module->Streaming(); }, std::chrono::seconds(30)));
    const int mux = module->LockedMux();
    module->SetMuxSignal(mux, 0, 0, 5000);
    module->ClearRequests();
    Tick();
    Tick();
    EXPECT_EQ(listener.Take(), (std::vector<std::string>{"No Signal", "No Signal"}));
    EXPECT_TRUE(session->SignalLost());
    EXPECT_EQ(module->CountRequests(vorn_ioctl::kStopStream), 1u);
    // Below 600 the stream and the graph run again.
    module->SetMuxSignal(mux, 200, 20, 10);
    Tick();
    EXPECT_EQ(listener.Take(), (std::vector<std::string>{"hide"}));
    EXPECT_FALSE(session->SignalLost());
    EXPECT_EQ(module->CountRequests(vorn_ioctl::kStartStream), 1u);

    // A recording of the channel that plays, under the name the switch composed.
    ASSERT_EQ(session->StartRecording(), S_OK);
    EXPECT_TRUE(session->IsRecording());
    const std::string path = session->RecordingPath();
    EXPECT_EQ(path.rfind(folder + "/Vorn Zwei_", 0), 0u) << path;
    ASSERT_TRUE(WaitFor(
        [&] {
            std::error_code ec;
            return std::filesystem::file_size(path, ec) >= 188 * 1000 && !ec;
        },
        std::chrono::seconds(30)));
    session->StopRecording();
    EXPECT_FALSE(session->IsRecording());
    EXPECT_EQ(listener.Take(),
              (std::vector<std::string>{"recording SwitchSupervisionAndRecordingWithoutAnyWidget",
                                        "recording ended: stopped"}));
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    EXPECT_EQ(size % 188, 0u);

    // The next switch, after the tick, goes to another multiplex.
    ASSERT_EQ(session->SwitchChannel(2, &channels[2]), 0);
    EXPECT_EQ(listener.Take(),
              (std::vector<std::string>{"started", "gone 2", "finished Vorn International"}));
    EXPECT_EQ(module->PidTable(), (CPidTable::Entries{0, 0x102, 0x320, 0x321, 0x320, 0, 0, 0}));
}

// Every switch first ends a running recording, while the old graph and its recording still
// stand, and tells so before the old channel is gone; the picture of the new channel runs.
TEST_F(Session, TheSwitchEndsTheRecordingBeforeTheOldGraphGoes) {
    ASSERT_EQ(session->SwitchChannel(0, &channels[0]), 0);
    Tick();
    listener.Take();
    ASSERT_EQ(session->StartRecording(), S_OK);
    const std::string path = session->RecordingPath();
    ASSERT_TRUE(WaitFor(
        [&] {
            std::error_code ec;
            return std::filesystem::file_size(path, ec) > 0 && !ec;
        },
        std::chrono::seconds(30)));
    int ends = 0;
    bool graphStood = false;
    listener.onRecordingEnded = [&] {
        ++ends;
        graphStood = session->IsGraphActive() && session->CurrentChannel() == &channels[1];
    };
    ASSERT_EQ(session->SwitchChannel(1, &channels[1]), 0);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(graphStood);
    EXPECT_EQ(listener.Take(),
              (std::vector<std::string>{"recording TheSwitchEndsTheRecordingBeforeTheOldGraphGoes",
                                        "started", "recording ended: switch", "gone 1",
                                        "finished Vorn Zwei"}));
    EXPECT_FALSE(session->IsRecording());
    EXPECT_FALSE(session->Recording().IsRecording());
    EXPECT_TRUE(session->IsGraphActive());
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    EXPECT_EQ(size % 188, 0u);
    Tick();
    // A switch without a recording tells nothing of one.
    listener.onRecordingEnded = nullptr;
    listener.Take();
    ASSERT_EQ(session->SwitchChannel(2, &channels[2]), 0);
    EXPECT_EQ(listener.Take(),
              (std::vector<std::string>{"started", "gone 2", "finished Vorn International"}));
}

// No widget: a recording with an automatic stop ends by itself at its stop time, checked once
// a second by the session's recording tick; it counts down until then and logs why it ended.
TEST_F(Session, ARecordingWithAnAutomaticStopEndsByItself) {
    ASSERT_EQ(session->SwitchChannel(0, &channels[0]), 0);
    Tick();
    listener.Take();
    auto now = std::chrono::system_clock::time_point(std::chrono::hours(500000));
    session->Recording().SetClock([&] { return now; });
    ASSERT_EQ(session->StartRecording(3), S_OK);
    EXPECT_EQ(session->Recording().StopTime(), now + std::chrono::seconds(3));
    const std::string path = session->RecordingPath();
    ASSERT_TRUE(WaitFor(
        [&] {
            std::error_code ec;
            return std::filesystem::file_size(path, ec) > 0 && !ec;
        },
        std::chrono::seconds(30)));
    for (int k = 0; k < 3; ++k) {
        now += std::chrono::seconds(1);
        session->OnRecordingTick();
    }
    EXPECT_EQ(listener.Take(), (std::vector<std::string>{
                                   "recording ARecordingWithAnAutomaticStopEndsByItself",
                                   "count down", "count down", "recording ended: automatic stop"}));
    EXPECT_FALSE(session->IsRecording());
    EXPECT_FALSE(session->Recording().IsRecording());
    EXPECT_NE(LogText().find("Recording stopped: automatic stop\n"), std::string::npos);
    // The picture runs on; further ticks do nothing.
    EXPECT_TRUE(session->IsGraphActive());
    session->OnRecordingTick();
    EXPECT_TRUE(listener.Take().empty());
    // Neither a second start while recording nor one without a graph records anything.
    ASSERT_EQ(session->StartRecording(), S_OK);
    EXPECT_EQ(session->StartRecording(), E_FAIL);
    session->StopRecording();
    session->TearDownGraphs();
    listener.Take();
    EXPECT_EQ(session->StartRecording(), E_FAIL);
    EXPECT_TRUE(listener.Take().empty());
}

// A player control's window part that has nothing to lend: the commands are the session's.
class CBareWindow : public IPlayerWindow {
public:
    void RaiseWindow() override {}
    void QuitViewer() override {}
};

// One set of commands, no widget: the cursor keys' steps (the session's Next and Previous),
// the player control's (the desktop's media keys over D-Bus) and a click on the list's row
// make the same switch with the same listener calls, wrapping around at both ends; the
// recording page's pause button and the player control's pause are the same user pause.
TEST_F(Session, KeysPlayerControlAndListReachTheSameCommands) {
    CChannelStore store;
    for (const ChannelRecord& r : channels)
        store.Combined().push_back(std::make_unique<ChannelRecord>(r));
    store.Split();
    session->SetChannelStore(&store);
    CPlayerControl player(*session);
    CBareWindow bare;
    player.SetWindow(&bare);
    ASSERT_EQ(session->SwitchToRow(0), 0);
    Tick();
    listener.Take();

    struct Route {
        const char* name;
        std::function<void()> next, previous;
    } routes[] = {
        {"key", [&] { session->Next(); }, [&] { session->Previous(); }},
        {"player control", [&] { player.Next(); }, [&] { player.Previous(); }},
        {"list row", [&] { session->SwitchToRow(1); }, [&] { session->SwitchToRow(2); }},
    };
    std::vector<std::vector<std::string>> heard;
    for (const Route& r : routes) {
        SCOPED_TRACE(r.name);
        r.next();
        EXPECT_EQ(session->SelectedPosition(), 1);
        EXPECT_EQ(session->CurrentChannel(), store.TvList()[1]);
        Tick();
        // Back to the first row, then once more back: the last row.
        ASSERT_EQ(session->SwitchToRow(0), 0);
        Tick();
        r.previous();
        EXPECT_EQ(session->SelectedPosition(), 2);
        EXPECT_EQ(session->CurrentChannel(), store.TvList()[2]);
        Tick();
        heard.push_back(listener.Take());
        ASSERT_EQ(session->SwitchToRow(0), 0);
        Tick();
        listener.Take();
    }
    EXPECT_EQ(heard[0],
              (std::vector<std::string>{"started", "gone 1", "finished Vorn Zwei", "started",
                                        "gone 0", "finished Vorn Eins", "started", "gone 2",
                                        "finished Vorn International"}));
    EXPECT_EQ(heard[1], heard[0]);
    EXPECT_EQ(heard[2], heard[0]);

    // The pause: the player control's and the page's (the session's PauseGraphs) alike.
    player.Pause();
    EXPECT_TRUE(graph->IsPausedByUser());
    EXPECT_EQ(player.State(), PlaybackState::Paused);
    player.Play();
    EXPECT_EQ(player.State(), PlaybackState::Playing);
    session->PauseGraphs();
    EXPECT_EQ(player.State(), PlaybackState::Paused);
    session->RunGraphs();
    EXPECT_EQ(player.State(), PlaybackState::Playing);

    // The radio list (none here) has no row to switch to; the TV list comes back.
    session->ShowList(CChannelNavigator::kRadio);
    EXPECT_EQ(session->Navigator().Count(), 0);
    EXPECT_EQ(session->Next(), -1);
    session->ShowList(CChannelNavigator::kTv);
    EXPECT_EQ(listener.Take(), (std::vector<std::string>{"list 2", "list 1"}));
    // Without a window the player control steps nothing.
    player.SetWindow(nullptr);
    player.Next();
    EXPECT_TRUE(listener.Take().empty());
    EXPECT_EQ(session->SelectedPosition(), 0);
}

// The volume requests of every front end reach the session's one volume command, which hands
// them to the window side's mixer: the desktop's player control (its level clamped, NaN
// dropped) as the keys' steps and the mute box; its volume is the mixer's level.
TEST_F(Session, VolumeRequestsOfThePlayerControlAndTheKeysReachOneCommand) {
    struct CMixer : IVolumeControl {
        std::vector<std::string> heard;
        double level = 0.5;
        void Apply(const VolumeRequest& r) override {
            switch (r.kind) {
                case VolumeRequest::Kind::StepUp:
                    heard.push_back("up");
                    break;
                case VolumeRequest::Kind::StepDown:
                    heard.push_back("down");
                    break;
                case VolumeRequest::Kind::Mute:
                    heard.push_back("mute");
                    break;
                case VolumeRequest::Kind::Unmute:
                    heard.push_back("unmute");
                    break;
                case VolumeRequest::Kind::Level:
                    heard.push_back("level " + std::to_string(r.level));
                    break;
                case VolumeRequest::Kind::MixerValue:
                    heard.push_back("value " + std::to_string(r.value));
                    break;
            }
        }
        double Level() const override { return level; }
    } mixer;
    CPlayerControl player(*session);
    CBareWindow bare;
    player.SetWindow(&bare);
    EXPECT_FALSE(player.HasVolume());
    player.SetVolume(0.25);  // no mixer yet: nothing
    session->SetVolumeControl(&mixer);
    EXPECT_TRUE(player.HasVolume());
    EXPECT_DOUBLE_EQ(player.Volume(), 0.5);
    player.SetVolume(0.25);
    player.SetVolume(7.0);
    player.SetVolume(std::nan(""));
    session->RequestVolume(VolumeRequest::Step(true));
    session->RequestVolume(VolumeRequest::Step(false));
    session->RequestVolume(VolumeRequest::Muted(true));
    session->RequestVolume(VolumeRequest::Muted(false));
    session->RequestVolume(VolumeRequest::AtValue(1234));
    EXPECT_EQ(mixer.heard, (std::vector<std::string>{"level 0.250000", "level 1.000000", "up",
                                                     "down", "mute", "unmute", "value 1234"}));
    mixer.level = -1.0;  // the line went
    EXPECT_FALSE(player.HasVolume());
    EXPECT_DOUBLE_EQ(player.Volume(), 0.0);
    session->SetVolumeControl(nullptr);
    EXPECT_EQ(session->VolumeLevel(), -1.0);
}

// tsdemux is told the record's programme, so it maps that service even where the first PMT it
// meets is another's.
TEST_F(Session, TheSwitchGivesTheLiveGraphTheProgrammeNumber) {
    ASSERT_EQ(session->SwitchChannel(1, &channels[1]), 0);
    GstElement* demux = gst_bin_get_by_name(GST_BIN(graph->RenderingGraph()), "Demux");
    ASSERT_NE(demux, nullptr);
    gint program = 0;
    g_object_get(demux, "program-number", &program, nullptr);
    gst_object_unref(demux);
    EXPECT_EQ(program, 0x102);
}

// Time shifting on a volume that fills (here: no file may grow past 400 kB): the stream buffer
// ends, and the wake-up for the graph's events puts the channel on live viewing with one
// message, before the window drains the events.
// Packets arrive and the signal holds, but the demultiplexer finds no programme to make streams
// of (here a service the PAT does not list, as when the PAT or PMT cannot be read): the
// listener hears it once, after the ticks the tables may take; a good service gives nothing.
TEST_F(Session, AProgrammeWhoseTablesCannotBeReadIsToldOnceAfterAFewTicks) {
    session->Options().eventInfo = 0;
    session->Options().timeSync = 0;
    for (const bool readable : {false, true}) {
        SCOPED_TRACE(readable ? "Vorn Eins" : "a service the PAT does not list");
        ChannelRecord record = kEins;
        if (!readable) record.service_id = record.program_number = 0x1FE;
        ASSERT_EQ(session->SwitchChannel(0, &record), 0);
        ui.Drain();
        listener.calls.clear();
        if (readable)
            ASSERT_TRUE(WaitFor([&] { return window.frames > 0; }, std::chrono::seconds(20)));
        else
            std::this_thread::sleep_for(std::chrono::seconds(2));
        for (unsigned t = 1; t < CViewerSession::kTablesUnreadTicks; ++t) Tick();
        EXPECT_EQ(std::count(listener.calls.begin(), listener.calls.end(), "tables unread"), 0u);
        for (int t = 0; t < 4; ++t) Tick();
        EXPECT_TRUE(WaitFor(
            [&] {
                ui.Drain();
                return session->SignalReadsPending() == 0;
            },
            std::chrono::seconds(10)));
        EXPECT_EQ(std::count(listener.calls.begin(), listener.calls.end(), "tables unread"),
                  readable ? 0u : 1u);
    }
}

TEST_F(Session, ATimeShiftBufferThatCannotBeWrittenFallsBackToLiveViewing) {
    GstElementFactory* sbe = gst_element_factory_find("vornsbesink");
    if (!sbe) GTEST_SKIP() << "no stream buffer plugin";
    gst_object_unref(sbe);
    struct Messages {
        Messages() {
            SetMessagePresenter([this](const std::string& text) {
                texts.push_back(text);
                return 1;
            });
        }
        ~Messages() { SetMessagePresenter({}); }
        std::vector<std::string> texts;
    } shown;
    std::vector<std::string>& messages = shown.texts;
    graph->SetSettingsReader(
        [this](const char*, const char*, const std::string&) { return folder; });
    graph->SetTimeShiftingPlatform(true);
    graph->PrepareStreamBuffer();
    session->Options().timeShifting = 1;
    session->Options().noTimeShiftingPlatform = 0;
    vorn_test::FileSizeLimit limit(400'000);
    ASSERT_TRUE(limit.Set());
    ASSERT_EQ(session->SwitchChannel(1, &channels[1]), 0);
    ui.Drain();
    ASSERT_TRUE(graph->IsTimeShifting());
    // A request waiting in the time-shift graph ends with it, as at a switch.
    ASSERT_TRUE(session->Sections().Request(0x4E, 0x1FF0, 10000, nullptr, nullptr, true));
    EXPECT_TRUE(WaitFor(
        [&] {
            ui.Drain();
            return !graph->IsTimeShifting();
        },
        std::chrono::seconds(30)));
    EXPECT_FALSE(session->Sections().HasWorker());
    EXPECT_TRUE(graph->IsActive());
    EXPECT_EQ(graph->Mode(), CGraphManager::kModeLive);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(
        messages[0].find("Time shifting stopped: the time-shift buffer cannot be written in " +
                         folder + " ("),
        0u)
        << messages[0];
    const std::uint64_t frames = window.frames;
    EXPECT_TRUE(WaitFor([&] { return window.frames > frames + 10; }, std::chrono::seconds(10)));
}

// The time shifting command: switched on while a channel plays, the buffer is prepared and the
// channel is switched to again, now through the time-shift graph; switched off, the recording
// that graph writes ends first, then the channel plays live again. Without a graph that plays
// only the option changes.
TEST_F(Session, SwitchingTimeShiftingStopsItsRecordingAndRebuildsTheGraph) {
    GstElementFactory* sbe = gst_element_factory_find("vornsbesink");
    if (!sbe) GTEST_SKIP() << "no stream buffer plugin";
    gst_object_unref(sbe);
    graph->SetSettingsReader(
        [this](const char*, const char*, const std::string&) { return folder; });
    graph->SetTimeShiftingPlatform(true);
    session->Options().noTimeShiftingPlatform = 0;
    session->Options().eventInfo = 0;
    session->Options().timeSync = 0;
    CChannelStore store;
    for (const ChannelRecord& r : channels)
        store.Combined().push_back(std::make_unique<ChannelRecord>(r));
    store.Split();
    session->SetChannelStore(&store);
    ASSERT_EQ(session->SwitchToRow(1), 0);
    Tick();
    listener.Take();

    session->SetTimeShifting(true);
    ui.Drain();
    EXPECT_EQ(session->Options().timeShifting.load(), 1);
    EXPECT_TRUE(graph->IsTimeShifting());
    EXPECT_EQ(listener.Take(),
              (std::vector<std::string>{"started", "gone 1", "finished Vorn Zwei"}));
    Tick();
    ASSERT_EQ(session->StartRecording(), S_OK);
    ASSERT_TRUE(session->IsRecording());
    ui.Drain();
    listener.Take();

    session->SetTimeShifting(false);
    ui.Drain();
    EXPECT_EQ(session->Options().timeShifting.load(), 0);
    EXPECT_EQ(listener.Take(), (std::vector<std::string>{"recording ended: stopped", "started",
                                                         "gone 1", "finished Vorn Zwei"}));
    EXPECT_TRUE(graph->IsActive());
    EXPECT_FALSE(graph->IsTimeShifting());

    Tick();
    session->TearDownGraphs();
    listener.Take();
    session->SetTimeShifting(true);
    ui.Drain();
    EXPECT_EQ(session->Options().timeShifting.load(), 1);
    EXPECT_TRUE(listener.Take().empty());
    EXPECT_FALSE(graph->IsActive());
}

// A module that vanishes while a channel plays: "No Signal" at the next tick, the stream
// stopped and the graph paused as for level 0; the loss is logged once and no tick re-opens
// the module more than once.
TEST_F(Session, AModuleThatVanishesShowsNoSignalAtTheNextTick) {
    ASSERT_EQ(session->SwitchChannel(0, &channels[0]), 0);
    ASSERT_TRUE(WaitFor([&] { return module->Streaming(); }, std::chrono::seconds(30)));
    Tick();
    listener.Take();
    module->Unplug();
    Tick();
    EXPECT_EQ(listener.Take(), (std::vector<std::string>{"No Signal"}));
    EXPECT_TRUE(session->SignalLost());
    EXPECT_EQ(GST_STATE_TARGET(graph->RenderingGraph()), GST_STATE_PAUSED);
    for (int tick = 0; tick < 4; ++tick) Tick();
    EXPECT_EQ(listener.Take(), std::vector<std::string>(4, "No Signal"));
    EXPECT_EQ(Count(LogText(), "*** Module not responding! ***"), 1u) << LogText();
}

// Every register read fails while the module stays enumerated: each status read re-opens it at
// most once, and none while it has not answered since.
TEST_F(Session, AModuleThatStopsAnsweringIsReopenedAtMostOncePerTick) {
    ASSERT_EQ(session->SwitchChannel(0, &channels[0]), 0);
    Tick();
    listener.Take();
    const std::size_t initsBefore = Count(LogText(), "Init TDA8275");
    module->ClearRequests();
    module->FailRequest(vorn_ioctl::kReadDemodRegister, 1, 1000000);
    for (int tick = 0; tick < 6; ++tick) Tick();
    EXPECT_EQ(listener.Take(), std::vector<std::string>(6, "No Signal"));
    EXPECT_LE(module->CountRequests(vorn_ioctl::kInitDevice), 2u);
    EXPECT_LE(Count(LogText(), "Init TDA8275") - initsBefore, 2u);
    EXPECT_EQ(Count(LogText(), "*** Module not responding! ***"), 1u);
}

// A recording path that cannot be formed leaves no path behind that could be shown as the file
// being written.
TEST_F(Session, ARecordingWithoutAPathClearsThePreviousOne) {
    ASSERT_EQ(session->SwitchChannel(0, &channels[0]), 0);
    ASSERT_EQ(session->StartRecording(), S_OK);
    ASSERT_FALSE(session->RecordingPath().empty());
    session->StopRecording();
    graph->SetRecordingFolder(folder + "/" + std::string(240, 'x'));
    EXPECT_NE(session->StartRecording(), S_OK);
    EXPECT_EQ(session->RecordingPath(), "");
}

// Without a device nothing is tuned and the switch still completes with "No Signal".
TEST_F(Session, WithoutADeviceTheSwitchCompletesWithNoSignal) {
    graph->TearDown();
    CViewerSession bare(nullptr, nullptr);
    bare.SetListener(&listener, &ui);
    ASSERT_EQ(bare.SwitchChannel(0, &channels[0]), 0);
    EXPECT_EQ(listener.Take(),
              (std::vector<std::string>{"started", "gone 0", "No Signal", "finished Vorn Eins"}));
    bare.OnStatusTick();
    EXPECT_FALSE(bare.Switching());
    EXPECT_EQ(bare.SwitchChannel(1, nullptr), -1);
}

// A switch whose graph cannot be built (no video decoder) tells the listener the build's code
// between the old channel's end and the switch's end, after the build's one message box; the
// next switch, with the decoder back, builds and tells no failure.
// With the session's worker too: the build there holds its message for the user-interface
// thread, which shows it (with the log line written at once) before the listener's last calls.
TEST_F(Session, ASwitchWhoseBuildFailsTellsTheListener) {
    for (const bool worker : {false, true}) {
        SCOPED_TRACE(worker ? "on the worker" : "in the call");
        std::vector<std::string> messages;
        bool shownOffUiThread = false;
        SetMessagePresenter([&](const std::string& text) {
            if (!ui.IsCurrent()) shownOffUiThread = true;
            messages.push_back(text);
            return 1;
        });
        session->UseWorker(worker);
        const std::size_t logged = Count(LogText(), "Unable to play video!");
        graph->SetFactoryOverride(CGraphManager::Filter::VideoDecoder, "vorn-no-such-element");
        ASSERT_EQ(session->SwitchChannel(1, &channels[1]), 0);
        if (worker) {
            EXPECT_TRUE(WaitFor([&] { return Count(LogText(), "Unable to play video!") > logged; },
                                std::chrono::seconds(30)));
            EXPECT_TRUE(messages.empty());
            EXPECT_TRUE(WaitFor(
                [&] {
                    ui.Drain();
                    return !session->Tuning();
                },
                std::chrono::seconds(30)));
        }
        ui.Drain();
        EXPECT_EQ(listener.Take(),
                  (std::vector<std::string>{"started", "gone 1", "build failed 80040154",
                                            "finished Vorn Zwei"}));
        EXPECT_FALSE(graph->IsActive());
        EXPECT_EQ(messages, (std::vector<std::string>{
                                "Unable to play video!\nReinstall the MPEG-2 decoder package."}));
        EXPECT_FALSE(shownOffUiThread);
        graph->SetFactoryOverride(CGraphManager::Filter::VideoDecoder, "");
        Tick();
        listener.Take();
        ASSERT_EQ(session->SwitchChannel(0, &channels[0]), 0);
        EXPECT_TRUE(WaitFor(
            [&] {
                ui.Drain();
                return !session->Tuning();
            },
            std::chrono::seconds(30)));
        EXPECT_EQ(listener.Take(),
                  (std::vector<std::string>{"started", "gone 0", "finished Vorn Eins"}));
        EXPECT_TRUE(graph->IsActive());
        Tick();
        listener.Take();
        session->UseWorker(false);
        SetMessagePresenter({});
    }
}

// One process per test: a private registry with the plugin from the build tree and a log.
int main(int argc, char** argv) {
    const char* base = std::getenv("VORN_TEST_TMP");
    if (!base || !*base) base = VORN_TEST_TMP;
    std::string pattern = std::string(base) + "/session-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const char* made = mkdtemp(buf.data());
    if (!made) {
        std::fprintf(stderr, "cannot make a folder under %s\n", base);
        return 1;
    }
    g_processDir = made;
    setenv("GST_REGISTRY", (g_processDir + "/registry.bin").c_str(), 1);
    gst_init(nullptr, nullptr);
    GError* error = nullptr;
    GstPlugin* plugin = gst_plugin_load_file(VORN_PLUGIN_FILE, &error);
    if (!plugin) {
        std::fprintf(stderr, "cannot load %s: %s\n", VORN_PLUGIN_FILE,
                     error ? error->message : "?");
        return 1;
    }
    gst_object_unref(plugin);
#ifdef VORN_SBE_PLUGIN_FILE
    plugin = gst_plugin_load_file(VORN_SBE_PLUGIN_FILE, &error);
    if (!plugin) {
        std::fprintf(stderr, "cannot load %s: %s\n", VORN_SBE_PLUGIN_FILE,
                     error ? error->message : "?");
        return 1;
    }
    gst_object_unref(plugin);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    vorn_test::FreshLogPerTest(g_processDir + "/logfile.txt");
    const int result = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(made, ec);
    return result;
}

// The requests of a status tick on the emulated module, as the section worker lends slot 5 to
// their PIDs: the events (0x12) with event information on, the time offset table (0x14) while
// no offset was received and one of the two settings is on; the clock gets the table's UTC
// only with time synchronisation. A marker request posted behind them shows when they ran.
TEST_F(Session, TheStatusTickAsksForEventsAndTimeAsTheSettingsSay) {
    sitest::CRecordingSystemClock clock;
    session->SetSystemClock(&clock);
    auto lent = [&](std::uint16_t pid) {
        for (const EmuRequest& r : module->Requests())
            if (r.code == vorn_ioctl::kSetPidFilter && r.input.size() == 16 &&
                (r.input[10] | r.input[11] << 8) == pid)
                return true;
        return false;
    };
    constexpr std::uint16_t kMarker = 0x1FF0;
    auto runRequests = [&] {
        session->Sections().Request(0x4E, kMarker, 100, nullptr, nullptr, true);
        ASSERT_TRUE(WaitFor([&] { return lent(kMarker); }, std::chrono::seconds(30)));
        ASSERT_TRUE(WaitFor([&] { return module->PidTable()[5] == 0; }, std::chrono::seconds(30)));
        ui.Drain();
    };
    struct Case {
        int eventInfo, timeSync;
        bool events, time;
        std::size_t clockCalls;  // in all, so far
    };
    // The offset comes with the first table asked for: afterwards the time is not asked again.
    const Case cases[] = {{0, 0, false, false, 0}, {0, 1, false, true, 1}, {1, 0, true, false, 1}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index);
        session->Options().eventInfo = c.eventInfo;
        session->Options().timeSync = c.timeSync;
        Tick();  // ends the previous switch's guard
        ASSERT_EQ(session->SwitchChannel(index, &channels[index % 2]), 0);
        module->ClearRequests();
        listener.displays.clear();
        Tick();
        Tick();  // a second tick asks for nothing more
        runRequests();
        EXPECT_EQ(lent(0x12), c.events);
        EXPECT_EQ(lent(0x14), c.time);
        EXPECT_EQ(clock.Calls().size(), c.clockCalls);
        EXPECT_EQ(listener.displays.empty(), !c.events);
        ++index;
    }
    // The broadcast's offset (+01:00) replaced the start-up one; the clock got the delivery time.
    EXPECT_TRUE(session->TimeOffsetReceived());
    EXPECT_EQ(session->TimeOffset().hours, 1);
    const auto call = clock.Calls().at(0);
    BroadcastTime utc{call.year,
                      static_cast<std::uint8_t>(call.month),
                      static_cast<std::uint8_t>(call.day),
                      static_cast<std::uint8_t>(call.hour),
                      static_cast<std::uint8_t>(call.minute),
                      static_cast<std::uint8_t>(call.second),
                      1};
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    ASSERT_TRUE(ToUnixSeconds(utc));
    EXPECT_LE(std::llabs(*ToUnixSeconds(utc) - now), 120);

    // The watched service's events, on the picture after the switch, with local times.
    ASSERT_FALSE(listener.displays.empty());
    const EventDisplay& shown = listener.displays.back();
    EXPECT_EQ(shown.service_id, channels[0].service_id);
    EXPECT_TRUE(shown.showOnScreen);
    EXPECT_TRUE(shown.present.decoded);
    EXPECT_NE(shown.present.heading.find(" : "), std::string::npos);
    ASSERT_TRUE(shown.refreshIntervalMs);
    EXPECT_EQ(listener.offThread, 0);

    // The end-of-event refresh asks again, off the picture.
    module->ClearRequests();
    listener.displays.clear();
    session->OnEventEndTimer();
    runRequests();
    EXPECT_TRUE(lent(0x12));
    ASSERT_FALSE(listener.displays.empty());
    EXPECT_FALSE(listener.displays.back().showOnScreen);
    // ... but not without event information.
    session->Options().eventInfo = 0;
    module->ClearRequests();
    session->OnEventEndTimer();
    runRequests();
    EXPECT_FALSE(lent(0x12));
}

// The module comes back after it vanished (unplugged and plugged in again) while the device is
// closed: the next switch, also to a channel on the frequency tuned before, opens the module
// again and tunes it, and the picture comes back without a signal message, live and while time
// shifting.
TEST_F(Session, AfterTheModuleComesBackTheNextSwitchTunesIt) {
    for (const bool timeShift : {false, true}) {
        SCOPED_TRACE(timeShift ? "time shifting" : "live");
        if (timeShift) {
            // The stream buffer's settings and files stay in this test's folder.
            const std::string config = folder + "/sysconfig";
            std::filesystem::create_directories(config);
            setenv("XDG_CONFIG_DIRS", config.c_str(), 1);
            graph->SetSettingsReader(
                [this](const char*, const char*, const std::string&) { return folder; });
            graph->SetFreeSpaceMeasure([](const std::string&) { return std::int64_t{540'000}; });
            graph->SetTimeShiftingPlatform(true);
            ASSERT_TRUE(graph->PrepareStreamBuffer());
            session->Options().timeShifting = 1;
            session->Options().noTimeShiftingPlatform = 0;
            Tick();
        }
        ASSERT_EQ(session->SwitchChannel(0, &channels[0]), 0);
        ASSERT_TRUE(WaitFor([&] { return module->Streaming(); }, std::chrono::seconds(5)));
        Tick();
        module->Unplug();
        Tick();
        ASSERT_FALSE(device->IsOpen());
        module->Replug();
        Tick();
        listener.Take();

        ASSERT_EQ(session->SwitchChannel(1, &channels[1]), 0);
        EXPECT_TRUE(device->IsOpen());
        EXPECT_EQ(graph->IsTimeShifting(), timeShift);
        EXPECT_TRUE(module->Locked());
        EXPECT_EQ(module->TunedFrequencyKHz(), 474000);
        EXPECT_EQ(listener.Take(),
                  (std::vector<std::string>{"started", "gone 1", "finished Vorn Zwei"}));
        const std::uint64_t frames = window.frames;
        EXPECT_TRUE(WaitFor([&] { return window.frames > frames + 5; }, std::chrono::seconds(10)));
        for (int tick = 0; tick < 6; ++tick) Tick();
        EXPECT_TRUE(listener.Take().empty());
        EXPECT_FALSE(session->SignalLost());
        graph->TearDown();
    }
}

// A fresh run, event information on: the time offset table is asked for before the events, so
// the first heading shown already has the broadcast's local times (+01:00, not the start-up
// +02:00); and a user who switches as soon as each heading appears gets the offset too.
TEST_F(Session, TheFirstHeadingHasTheBroadcastsOffsetAlsoWhenSwitchingAtOnce) {
    session->Options().eventInfo = 1;
    session->Options().timeSync = 0;
    ASSERT_FALSE(session->TimeOffsetReceived());
    std::vector<EventDisplay> firsts;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        Tick();  // ends the previous switch's guard
        listener.displays.clear();
        ASSERT_EQ(session->SwitchChannel(round, &channels[round % 2]), 0);
        Tick();
        ASSERT_TRUE(WaitFor(
            [&] {
                ui.Drain();
                return !listener.displays.empty();
            },
            std::chrono::seconds(30)));
        firsts.push_back(listener.displays.front());
    }
    EXPECT_TRUE(session->TimeOffsetReceived());
    EXPECT_EQ(session->TimeOffset().hours, 1);
    for (const EventDisplay& first : firsts) {
        // The heading as the record gives it with the broadcast's offset.
        const std::optional<EventDisplay> local =
            session->Events().Decoder().Display(first.service_id);
        ASSERT_TRUE(local);
        EXPECT_EQ(first.present.heading, local->present.heading);
    }
}

// A channel whose time offset table does not come: asked again on the same channel after
// kTimeOffsetRetryTicks status ticks, not before.
TEST_F(Session, AMissingTimeOffsetIsAskedAgainOnTheSameChannel) {
    session->Options().eventInfo = 0;
    session->Options().timeSync = 1;
    auto timeAsks = [&] {
        int n = 0;
        for (const EmuRequest& r : module->Requests())
            if (r.code == vorn_ioctl::kSetPidFilter && r.input.size() == 16 &&
                (r.input[10] | r.input[11] << 8) == 0x14)
                ++n;
        return n;
    };
    // No multiplex on this frequency: the graph runs, the table never comes.
    const ChannelRecord nowhere = Record("Nirgends", 490000, 23, 0x701, 0x100, 0x200, 0x201, 0x200);
    channels.push_back(nowhere);
    ASSERT_EQ(session->SwitchChannel(0, &channels.back()), 0);
    module->ClearRequests();
    Tick();
    ASSERT_TRUE(WaitFor([&] { return timeAsks() == 1; }, std::chrono::seconds(10)));
    for (unsigned i = 1; i < CViewerSession::kTimeOffsetRetryTicks; ++i) Tick();
    // The first request times out; nothing new was asked meanwhile.
    ASSERT_TRUE(WaitFor([&] { return module->PidTable()[5] == 0; }, std::chrono::seconds(30)));
    EXPECT_EQ(timeAsks(), 1);
    Tick();
    EXPECT_TRUE(WaitFor([&] { return timeAsks() == 2; }, std::chrono::seconds(10)));
    EXPECT_FALSE(session->TimeOffsetReceived());
}

// The session's section worker runs the requests on the live graph's section source. At a
// switch it ends them before the old graph goes: the one waiting in the graph is cancelled, so
// it never gives its slot back into the next channel's table (the switch sends that table
// once), and the one queued behind it never runs, on either graph.
TEST_F(Session, ASwitchEndsTheSectionRequestsBeforeTheOldGraphGoes) {
    session->Options().eventInfo = 0;
    session->Options().timeSync = 0;
    ASSERT_EQ(session->SwitchChannel(0, &channels[0]), 0);
    Tick();
    auto sent = [&](std::uint16_t pid) {
        for (const EmuRequest& r : module->Requests())
            if (r.code == vorn_ioctl::kSetPidFilter && r.input.size() == 16 &&
                (r.input[10] | r.input[11] << 8) == pid)
                return true;
        return false;
    };
    constexpr std::uint16_t kWaiting = 0x1FF0, kQueued = 0x1FF1;  // nothing is broadcast there
    module->ClearRequests();
    ASSERT_TRUE(session->Sections().Request(0x4E, kWaiting, 10000, nullptr, nullptr, true));
    ASSERT_TRUE(session->Sections().Request(0x4E, kQueued, 100, nullptr, nullptr, true));
    ASSERT_TRUE(WaitFor([&] { return sent(kWaiting); }, std::chrono::seconds(30)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // well inside its read
    ASSERT_EQ(module->PidTable()[5], kWaiting);

    module->ClearRequests();
    ASSERT_EQ(session->SwitchChannel(1, &channels[1]), 0);
    EXPECT_FALSE(session->Sections().HasWorker());
    // A give-back of the cancelled request would come as soon as its read failed.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(module->CountRequests(vorn_ioctl::kSetPidFilter), 1u);
    const CPidTable::Entries loaded{0, 0x101, 0x210, 0x211, 0x21F, 0, 0, 0};
    EXPECT_EQ(module->PidTable(), loaded);
    EXPECT_EQ(session->PidTable(), loaded);
    EXPECT_FALSE(sent(kQueued));

    // The next request starts a new worker, on the new graph.
    ASSERT_TRUE(session->Sections().Request(0x4E, kQueued, 100, nullptr, nullptr, true));
    EXPECT_TRUE(WaitFor([&] { return sent(kQueued); }, std::chrono::seconds(30)));
    EXPECT_TRUE(WaitFor([&] { return module->PidTable()[5] == 0; }, std::chrono::seconds(30)));
}

namespace {

using Request = std::pair<std::uint32_t, std::vector<std::uint8_t>>;

// The module's requests since they were last cleared, without the stream's packet reads (the
// streaming thread's, timed by the stream).
std::vector<Request> DeviceRequests(const CEmulatedModule& module) {
    std::vector<Request> out;
    for (const EmuRequest& r : module.Requests())
        if (r.code != vorn_ioctl::kReadStream) out.emplace_back(r.code, r.input);
    return out;
}

// The user-interface thread of a test: every call it makes and every turn of its loop (which
// runs the tasks posted meanwhile) is one handled event; it keeps the longest gap between two.
class CEventLoopClock {
public:
    void Handled() {
        const auto now = std::chrono::steady_clock::now();
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_last);
        if (gap > m_longest) m_longest = gap;
        m_last = now;
    }
    void Restart() {
        m_last = std::chrono::steady_clock::now();
        m_longest = {};
    }
    std::chrono::milliseconds Longest() const { return m_longest; }

private:
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
    std::chrono::milliseconds m_longest{};
};

}  // namespace

// With the session's worker the switch's tune (1.2 s of the module's pauses) and the status
// tick's signal read run off the user-interface thread: that thread handles events while the
// tune runs, and the module gets the same requests in the same order, with the same listener
// calls, as when everything runs on it. The longest gaps are reported, not asserted.
TEST_F(Session, TheSwitchAndTheTicksRunOffTheUserInterfaceThreadWithTheSameRequests) {
    session->Options().eventInfo = 0;
    session->Options().timeSync = 0;
    struct Run {
        std::vector<Request> requests;
        std::vector<std::string> heard;
        std::chrono::milliseconds switchGap{}, tickGap{};
        bool answeredWhileTuning = false;
        // The new graph showed pictures before the user-interface thread had ended the switch
        // (or done anything since the call): the build ran off it.
        bool playedBeforeTheSwitchEnded = false;
    };
    auto run = [&](bool worker) {
        Run r;
        // From the other multiplex, so the switch tunes.
        session->UseWorker(false);
        EXPECT_EQ(session->SwitchChannel(2, &channels[2]), 0);
        EXPECT_TRUE(WaitFor([&] { return module->Streaming(); }, std::chrono::seconds(10)));
        Tick();
        listener.Take();
        session->UseWorker(worker);
        module->ClearRequests();

        CEventLoopClock loop;
        auto drainUntil = [&](auto done) {
            return WaitFor(
                [&] {
                    ui.Drain();
                    loop.Handled();
                    return done();
                },
                std::chrono::seconds(30));
        };
        window.frames = 0;
        loop.Restart();
        EXPECT_EQ(session->SwitchChannel(0, &channels[0]), 0);
        loop.Handled();
        ui.Post([&] { r.answeredWhileTuning = session->Tuning(); });
        ui.Drain();
        loop.Handled();
        // This thread then runs nothing posted until the pictures come: only the worker can
        // have built and started the graph.
        if (session->Tuning())
            r.playedBeforeTheSwitchEnded = WaitFor(
                                               [&] {
                                                   loop.Handled();
                                                   return window.frames > 0;
                                               },
                                               std::chrono::seconds(30)) &&
                                           session->Tuning();
        EXPECT_TRUE(drainUntil([&] { return !session->Tuning(); }));
        r.switchGap = loop.Longest();
        EXPECT_TRUE(WaitFor([&] { return module->Streaming(); }, std::chrono::seconds(10)));

        // Three ticks: good signal, none (the stream stops), good again (it runs again).
        const int mux = module->LockedMux();
        loop.Restart();
        for (int tick = 0; tick < 3; ++tick) {
            if (tick == 1) module->SetMuxSignal(mux, 0, 0, 5000);
            if (tick == 2) module->SetMuxSignal(mux, 200, 20, 10);
            session->OnStatusTick();
            loop.Handled();
            EXPECT_TRUE(drainUntil([&] { return session->SignalReadsPending() == 0; }));
        }
        ui.Drain();
        r.tickGap = loop.Longest();
        r.requests = DeviceRequests(*module);
        r.heard = listener.Take();
        return r;
    };
    const Run before = run(false);
    const Run after = run(true);
    std::printf(
        "longest gap between two handled events: switch %lld ms -> %lld ms, "
        "ticks %lld ms -> %lld ms\n",
        static_cast<long long>(before.switchGap.count()),
        static_cast<long long>(after.switchGap.count()),
        static_cast<long long>(before.tickGap.count()),
        static_cast<long long>(after.tickGap.count()));
    RecordProperty("switch_gap_ms_worker", static_cast<int>(after.switchGap.count()));
    RecordProperty("tick_gap_ms_worker", static_cast<int>(after.tickGap.count()));
    EXPECT_FALSE(before.answeredWhileTuning);
    EXPECT_TRUE(after.answeredWhileTuning);
    EXPECT_FALSE(before.playedBeforeTheSwitchEnded);
    EXPECT_TRUE(after.playedBeforeTheSwitchEnded);
    EXPECT_FALSE(window.offUiThread);
    EXPECT_FALSE(before.requests.empty());
    EXPECT_EQ(after.requests, before.requests);
    EXPECT_EQ(before.heard, (std::vector<std::string>{"started", "gone 0", "finished Vorn Eins",
                                                      "No Signal", "hide"}));
    EXPECT_EQ(after.heard, before.heard);
}

// The settings page's scans as session commands. The one-channel scan's tuning attempts (the
// module's pauses) run on the session's worker while the view keeps its window painting, with
// the same requests, view calls and services found as when they run in the call; the band
// scan tunes on the scan's own thread either way. The longest gap of the view's loop while the
// tuning runs is reported, not asserted.
TEST_F(Session, TheOneChannelScansTuningRunsOffTheUserInterfaceThread) {
    session->Options().eventInfo = 0;
    session->Options().timeSync = 0;
    struct CView : IScanView {
        explicit CView(CManualUiThread& thread) : ui(thread) {}
        CManualUiThread& ui;
        std::vector<std::string> calls;
        bool waited = false;
        std::chrono::milliseconds longestGap{};
        void Busy(bool on) override { calls.push_back(on ? "busy" : "done"); }
        void ShowTuning(std::int32_t frequencyKHz, int channel) override {
            calls.push_back("tuning " + std::to_string(frequencyKHz) + " " +
                            std::to_string(channel));
        }
        void RunProgress(CChannelScan& scan) override {
            calls.push_back("progress");
            scan.Start();
            scan.Wait();
        }
        void ListChanged() override { calls.push_back("list"); }
        std::string Text(int) override { return "No Signal"; }
        void WaitWhile(const std::function<bool()>& running) override {
            waited = true;
            CEventLoopClock loop;
            loop.Restart();
            while (running()) {
                ui.Drain();
                loop.Handled();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            longestGap = loop.Longest();
        }
    };
    struct Run {
        std::vector<Request> requests;
        std::vector<std::string> calls, services;
        std::optional<ScanOutcome> outcome;
        bool waited = false, tunedOnUiThread = false, bandTunedOnUiThread = false;
        std::chrono::milliseconds gap{};
    };
    const std::thread::id uiThread = std::this_thread::get_id();
    auto run = [&](bool worker) {
        Run r;
        CChannelStore store(folder + (worker ? "/worker.dat" : "/call.dat"));
        session->SetChannelStore(&store);
        session->UseWorker(worker);
        EXPECT_TRUE(session->CanScan());
        bool* onUi = &r.tunedOnUiThread;
        session->Scans().SetTuneFunction([&](std::int32_t f, std::int32_t ch, std::int32_t bw) {
            if (std::this_thread::get_id() == uiThread) *onUi = true;
            return device->Tune(f, ch, bw);
        });
        module->ClearRequests();
        CView view(ui);
        ScanSettings settings;
        settings.channelText = "21";
        r.outcome = session->Scan(false, settings, view);
        r.requests = DeviceRequests(*module);
        r.calls = view.calls;
        r.waited = view.waited;
        r.gap = view.longestGap;
        for (const auto& record : store.Combined()) r.services.push_back(record->ServiceName());
        // The band scan, with nothing locking: only its tuning attempts matter here.
        onUi = &r.bandTunedOnUiThread;
        session->Scans().SetTuneFunction([&](std::int32_t, std::int32_t, std::int32_t) {
            if (std::this_thread::get_id() == uiThread) *onUi = true;
            return 0;
        });
        CView bandView(ui);
        EXPECT_EQ(session->Scan(true, {}, bandView), ScanOutcome::Scanned);
        EXPECT_FALSE(bandView.waited);
        session->Scans().SetTuneFunction({});
        session->UseWorker(false);
        session->SetChannelStore(nullptr);
        ui.Drain();
        return r;
    };
    const Run before = run(false);
    const Run after = run(true);
    std::printf("longest gap of the view's loop while the scan's tuning runs: %lld ms\n",
                static_cast<long long>(after.gap.count()));
    RecordProperty("scan_tuning_gap_ms_worker", static_cast<int>(after.gap.count()));
    EXPECT_EQ(before.outcome, ScanOutcome::Scanned);
    EXPECT_EQ(after.outcome, before.outcome);
    EXPECT_TRUE(before.tunedOnUiThread);
    EXPECT_FALSE(before.waited);
    EXPECT_FALSE(after.tunedOnUiThread);
    EXPECT_TRUE(after.waited);
    EXPECT_FALSE(before.bandTunedOnUiThread);
    EXPECT_FALSE(after.bandTunedOnUiThread);
    EXPECT_EQ(before.calls,
              (std::vector<std::string>{"busy", "tuning 474000 21", "progress", "list", "done"}));
    EXPECT_EQ(after.calls, before.calls);
    EXPECT_FALSE(before.requests.empty());
    EXPECT_EQ(after.requests, before.requests);
    EXPECT_FALSE(before.services.empty());
    EXPECT_EQ(after.services, before.services);
    EXPECT_FALSE(session->Scanning());
    // While a scan has the device no switch is made (a player control's step may come during
    // the scan's dialog); nothing is told.
    ui.Drain();
    listener.Take();
    session->SetScanning(true);
    EXPECT_EQ(session->SwitchChannel(0, &channels[0]), -1);
    ui.Drain();
    EXPECT_TRUE(listener.Take().empty());
    session->SetScanning(false);
    EXPECT_EQ(session->SwitchChannel(0, &channels[0]), 0);
    ui.Drain();
    EXPECT_EQ(listener.Take(),
              (std::vector<std::string>{"started", "gone 0", "finished Vorn Eins"}));
    // Without a channel store the scan commands do nothing.
    CView idle(ui);
    EXPECT_FALSE(session->CanScan());
    EXPECT_EQ(session->Scan(false, {}, idle), std::nullopt);
    EXPECT_TRUE(idle.calls.empty());
}

// With the worker, cursor presses during the switch guard move the selection; when the guard
// clears, one switch goes to where the selection ended, as a remote control does.
TEST_F(Session, KeysDuringTheGuardMoveTheSelectionAndGiveOneSwitchToWhereItEnded) {
    session->Options().eventInfo = 0;
    session->Options().timeSync = 0;
    CChannelStore store;
    for (const ChannelRecord& r : channels)
        store.Combined().push_back(std::make_unique<ChannelRecord>(r));
    store.Split();
    session->SetChannelStore(&store);
    session->UseWorker(true);
    auto finish = [&] {
        return WaitFor(
            [&] {
                ui.Drain();
                return !session->Tuning() && session->SignalReadsPending() == 0;
            },
            std::chrono::seconds(30));
    };
    ASSERT_EQ(session->SwitchToRow(0), 0);
    // Presses while the tune runs and after it, before the tick: the selection moves, nothing
    // else happens yet.
    EXPECT_EQ(session->Next(), -1);
    EXPECT_EQ(session->SelectedPosition(), 1);
    ASSERT_TRUE(finish());
    EXPECT_EQ(session->Next(), -1);
    EXPECT_EQ(session->SelectedPosition(), 2);
    EXPECT_EQ(session->CurrentChannel(), store.TvList()[0]);
    EXPECT_EQ(listener.Take(),
              (std::vector<std::string>{"started", "gone 0", "finished Vorn Eins"}));
    module->ClearRequests();

    // The guard clears: one switch, to the last row.
    session->OnStatusTick();
    ASSERT_TRUE(finish());
    EXPECT_EQ(session->CurrentChannel(), store.TvList()[2]);
    EXPECT_EQ(listener.Take(),
              (std::vector<std::string>{"started", "gone 2", "finished Vorn International"}));
    EXPECT_EQ(module->CountRequests(vorn_ioctl::kReadStatusFlag), 1u);
    // The next tick switches nothing more.
    session->OnStatusTick();
    ASSERT_TRUE(finish());
    EXPECT_TRUE(listener.Take().empty());
    EXPECT_EQ(module->CountRequests(vorn_ioctl::kReadStatusFlag), 1u);

    // Presses that come back to the row of the switch give no second switch.
    ASSERT_EQ(session->Previous(), 0);
    EXPECT_EQ(session->Next(), -1);
    EXPECT_EQ(session->Previous(), -1);
    ASSERT_TRUE(finish());
    listener.Take();
    session->OnStatusTick();
    ASSERT_TRUE(finish());
    EXPECT_EQ(session->CurrentChannel(), store.TvList()[1]);
    EXPECT_TRUE(listener.Take().empty());
    session->UseWorker(false);
}

// A command that takes the graphs while the worker tunes (here the teardown before a scan)
// waits for the tune and finishes the switch first; the late task of the tune then changes
// nothing.
TEST_F(Session, ATeardownDuringTheTuneFinishesTheSwitchFirst) {
    session->Options().eventInfo = 0;
    session->Options().timeSync = 0;
    session->UseWorker(true);
    ASSERT_EQ(session->SwitchChannel(1, &channels[1]), 0);
    EXPECT_TRUE(session->Tuning());
    session->TearDownGraphs();
    EXPECT_FALSE(session->Tuning());
    EXPECT_TRUE(module->Locked());
    EXPECT_EQ(module->CountRequests(vorn_ioctl::kReadStatusFlag), 1u);
    EXPECT_EQ(session->PidTable(), (CPidTable::Entries{0, 0x101, 0x210, 0x211, 0x21F, 0, 0, 0}));
    EXPECT_FALSE(graph->IsActive());
    ui.Drain();
    EXPECT_EQ(listener.Take(),
              (std::vector<std::string>{"started", "gone 1", "finished Vorn Zwei"}));
    EXPECT_FALSE(graph->IsActive());
    session->UseWorker(false);
}

// A record without its PMT PID (a dvbv5-scan channel file names none) gets it from the PAT at
// the switch, on the thread that tunes, and plays; the record keeps it.
TEST_F(Session, ARecordWithoutItsPmtPidFindsItInThePatAndPlays) {
    for (const bool worker : {false, true}) {
        SCOPED_TRACE(worker ? "worker" : "direct");
        session->UseWorker(worker);
        ChannelRecord imported = kZwei;
        imported.pmt_pid = 0;
        const std::uint64_t frames = window.frames;
        ASSERT_EQ(session->SwitchChannel(1, &imported), 0);
        EXPECT_TRUE(WaitFor(
            [&] {
                ui.Drain();
                return imported.pmt_pid != 0;
            },
            std::chrono::seconds(10)));
        EXPECT_EQ(imported.pmt_pid, kZwei.pmt_pid);
        EXPECT_TRUE(WaitFor(
            [&] {
                ui.Drain();
                return window.frames > frames + 5;
            },
            std::chrono::seconds(10)));
        Tick();
        graph->TearDown();
    }
}
