// The source's own behaviour, driven directly (no pipeline): sample times, the quality rule,
// packet positions and seeking, media types and buffer sizing, control results.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "device/DeviceIo.h"
#include "filter/TsSource.h"
#include "filter/TsSourceStream.h"
#include "tests/common/FifoWatchdog.h"
#include "tests/filter/FilterTestEnv.h"

using namespace filtertest;

namespace {

struct Filled {
    HRESULT hr;
    std::vector<std::uint8_t> data;
    TsSample sample;
};

Filled Fill(CTsSourceStream& pin, std::int32_t size = CTsSourceStream::kBufferSize) {
    Filled f;
    f.data.resize(static_cast<std::size_t>(size));
    f.sample.data = f.data.data();
    f.sample.size = size;
    f.hr = pin.FillBuffer(&f.sample);
    f.data.resize(static_cast<std::size_t>(f.sample.length));
    return f;
}

TEST(filter_TsSourceStream, DefaultSampleTimesAndSyncPoints) {
    CTempDir dir;
    WriteFile(dir.File("a.ts"), MakeStream(10));
    CTsSourceStream pin;
    ASSERT_EQ(pin.SetPlaybackFile(dir.File("a.ts").c_str()), S_OK);
    pin.OnThreadCreate();
    Filled first = Fill(pin), second = Fill(pin);
    ASSERT_EQ(first.hr, S_OK);
    EXPECT_EQ(first.sample.start, 0);
    EXPECT_EQ(first.sample.stop, 100'000'000);
    EXPECT_EQ(second.sample.start, 100'000'000);
    EXPECT_EQ(second.sample.stop, 200'000'000);
    EXPECT_TRUE(first.sample.syncPoint);
    EXPECT_EQ(first.data.size(), 188u);
}

TEST(filter_TsSourceStream, QualityRule) {
    struct Case {
        std::int32_t proportion;
        std::int32_t expectedMs;
    };
    // From the default 10000 ms: 10000 * 1000 / p, kept within 10..1000; p <= 0 gives 1000.
    const Case cases[] = {{500, 1000}, {2'000'000, 10}, {1000, 1000},   {0, 1000},
                          {-3, 1000},  {1'000'000, 10}, {100'000, 100}, {20'000, 500}};
    for (const Case& c : cases) {
        CTsSourceStream pin;
        pin.OnThreadCreate();
        EXPECT_EQ(pin.Notify(c.proportion, 0), S_OK);
        EXPECT_EQ(pin.SampleDurationMs(), c.expectedMs) << "proportion " << c.proportion;
    }
    // GStreamer's QoS proportion is the inverse: 2.0 (downstream manages half the rate) is the
    // rule's 500, 0.0005 its 2,000,000.
    const std::pair<double, std::int32_t> qos[] = {
        {2.0, 500}, {0.0005, 2'000'000}, {1.0, 1000},        {0.5, 2000},
        {0.0, 0},   {-1.0, 0},           {1e-12, 2147483647}};
    for (const auto& [proportion, expected] : qos)
        EXPECT_EQ(CTsSourceStream::ProportionFromQos(proportion), expected) << proportion;
    // Successive notifications work on the current duration; positive lateness moves the clock.
    CTempDir dir;
    WriteFile(dir.File("a.ts"), MakeStream(4));
    CTsSourceStream pin;
    ASSERT_EQ(pin.SetPlaybackFile(dir.File("a.ts").c_str()), S_OK);
    pin.OnThreadCreate();
    pin.Notify(500, 0);   // 1000 ms
    pin.Notify(4000, 0);  // 1000 * 1000 / 4000 = 250 ms
    EXPECT_EQ(pin.SampleDurationMs(), 250);
    pin.Notify(1000, 5000);   // lateness 5000 (100-ns units) is added to the sample time
    pin.Notify(1000, -7000);  // negative lateness is ignored
    Filled f = Fill(pin);
    EXPECT_EQ(f.sample.start, 5000);
    EXPECT_EQ(f.sample.stop, 5000 + 250 * 10000);
    // Streaming start brings the default back.
    pin.OnThreadCreate();
    EXPECT_EQ(pin.SampleDurationMs(), 10000);
}

TEST(filter_TsSourceStream, SeekingInPackets) {
    CTempDir dir;
    WriteFile(dir.File("a.ts"), MakeStream(10000));
    CTsSourceStream pin;
    ASSERT_EQ(pin.SetPlaybackFile(dir.File("a.ts").c_str()), S_OK);
    pin.OnThreadCreate();
    ASSERT_EQ(Fill(pin).hr, S_OK);

    ASSERT_EQ(pin.ChangeStart(5000, true), S_OK);
    std::int64_t current = -1, stop = -1;
    pin.GetPositions(&current, &stop);
    EXPECT_EQ(current, 5000);
    EXPECT_EQ(stop, 10000);
    Filled f = Fill(pin);
    ASSERT_EQ(f.hr, S_OK);
    EXPECT_EQ(f.sample.fileOffset, 940000);
    EXPECT_EQ(PacketIndex(f.data.data()), 5000u);
    pin.GetPositions(&current, nullptr);
    EXPECT_EQ(current, 5001);
    // The sample clock runs on through a seek.
    EXPECT_EQ(f.sample.start, 100'000'000);

    // Without a running worker the new start is only remembered: the file stays where it is.
    ASSERT_EQ(pin.ChangeStart(100, false), S_OK);
    f = Fill(pin);
    EXPECT_EQ(PacketIndex(f.data.data()), 5001u);

    // Beyond the last packet the next fill ends the stream.
    pin.ChangeStart(10001, true);
    EXPECT_EQ(Fill(pin).hr, S_FALSE);

    std::int64_t earliest = -1, latest = -1;
    pin.GetAvailable(&earliest, &latest);
    EXPECT_EQ(earliest, 0);
    EXPECT_EQ(latest, 10000);
    EXPECT_EQ(pin.GetAvailable(nullptr, nullptr), S_OK);
}

TEST(filter_TsSourceStream, StreamingStartKeepsTheFilePosition) {
    CTempDir dir;
    WriteFile(dir.File("a.ts"), MakeStream(10));
    CTsSourceStream pin;
    ASSERT_EQ(pin.SetPlaybackFile(dir.File("a.ts").c_str()), S_OK);
    pin.OnThreadCreate();
    Fill(pin);
    Fill(pin);
    Fill(pin);
    // Stop and run again: times and position restart, the file goes on from packet 3.
    pin.OnThreadCreate();
    Filled f = Fill(pin);
    EXPECT_EQ(PacketIndex(f.data.data()), 3u);
    EXPECT_EQ(f.sample.start, 0);
    std::int64_t current = -1;
    pin.GetPositions(&current, nullptr);
    EXPECT_EQ(current, 1);
}

TEST(filter_TsSourceStream, MediaTypesAndBufferSizing) {
    GstCaps* caps = nullptr;
    ASSERT_EQ(CTsSourceStream::GetMediaType(0, &caps), S_OK);
    GstCaps* expected =
        gst_caps_from_string("video/mpegts, systemstream=(boolean)true, packetsize=(int)188");
    EXPECT_TRUE(gst_caps_is_equal(caps, expected));
    EXPECT_EQ(CTsSourceStream::CheckMediaType(caps), S_OK);
    gst_caps_unref(expected);
    gst_caps_unref(caps);

    GstCaps* none = nullptr;
    EXPECT_EQ(CTsSourceStream::GetMediaType(1, &none), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(CTsSourceStream::GetMediaType(-1, &none), E_INVALIDARG);
    EXPECT_EQ(none, nullptr);

    struct Check {
        const char* caps;
        HRESULT expected;
    };
    // Only the media type counts; its fields are not looked at.
    const Check checks[] = {{"video/mpegts", S_OK},
                            {"video/mpegts, packetsize=(int)192", S_OK},
                            {"video/mpeg, mpegversion=(int)2", S_FALSE},
                            {"video/x-raw", S_FALSE},
                            {"audio/mpeg", S_FALSE}};
    for (const Check& c : checks) {
        GstCaps* other = gst_caps_from_string(c.caps);
        EXPECT_EQ(CTsSourceStream::CheckMediaType(other), c.expected) << c.caps;
        gst_caps_unref(other);
    }
    EXPECT_EQ(CTsSourceStream::CheckMediaType(nullptr), S_FALSE);

    EXPECT_EQ(CTsSourceStream::DecideBufferSize(true, 188000), S_OK);
    EXPECT_EQ(CTsSourceStream::DecideBufferSize(true, 376000), S_OK);
    EXPECT_EQ(CTsSourceStream::DecideBufferSize(true, 100000), E_FAIL);
    EXPECT_EQ(CTsSourceStream::DecideBufferSize(false, 188000), E_FAIL);
}

TEST(filter_TsSourceStream, ControlResultsAndModes) {
    CTempDir dir;
    CTsSource source;
    CTsSourceStream* pin = source.Pin();
    EXPECT_EQ(source.SetRecordFile(nullptr), E_FAIL);
    EXPECT_EQ(source.SetPlaybackFile(nullptr), E_FAIL);
    EXPECT_EQ(source.SetPlaybackFile(dir.File("missing.ts").c_str()), E_FAIL);
    EXPECT_FALSE(pin->IsPlayback());
    EXPECT_EQ(source.SetPlaybackFile(dir.Path().c_str()), E_FAIL);  // a folder is no file
    // Nor is a named pipe: refused at once, without waiting for a writer.
    const std::string fifo = dir.File("pipe.ts");
    ASSERT_TRUE(vorn_test::MakeFifo(fifo));
    HRESULT piped = S_OK;
    EXPECT_TRUE(
        vorn_test::EndsWithoutWaiting(fifo, [&] { piped = source.SetPlaybackFile(fifo.c_str()); }));
    EXPECT_EQ(piped, E_FAIL);
    EXPECT_FALSE(pin->IsPlayback());
    // Nor is a recording made into one: the open does not wait for a reader.
    EXPECT_TRUE(
        vorn_test::EndsWithoutWaiting(fifo, [&] { piped = source.SetRecordFile(fifo.c_str()); }));
    EXPECT_EQ(piped, E_FAIL);
    EXPECT_FALSE(pin->IsRecording());
    EXPECT_EQ(source.SetRecordFile(dir.File("no/such/folder.ts").c_str()), E_FAIL);
    EXPECT_FALSE(pin->IsRecording());
    EXPECT_EQ(source.SetDevice(nullptr), S_OK);
    EXPECT_EQ(pin->FillBuffer(nullptr), E_POINTER);
    // Idle (no device, no file): the first sample ends the stream.
    pin->OnThreadCreate();
    EXPECT_EQ(Fill(*pin).hr, S_FALSE);
    // A device that is not open ends it too.
    CDeviceIo closed(std::make_shared<CFakeStreamPort>());
    source.SetDevice(&closed);
    EXPECT_EQ(Fill(*pin).hr, S_FALSE);

    ASSERT_EQ(CTsSource::GetPages().size(), 1u);
    EXPECT_STREQ(CTsSource::GetPages()[0], kTsSourcePageTypeName);

    // A playback file that cannot be opened keeps the duration it had.
    WriteFile(dir.File("a.ts"), MakeStream(20, 0x100, 100));
    ASSERT_EQ(source.SetPlaybackFile(dir.File("a.ts").c_str()), S_OK);
    EXPECT_EQ(pin->Duration(), 20);
    EXPECT_TRUE(pin->IsPlayback());
    EXPECT_EQ(source.SetRecordFile(nullptr), E_FAIL);  // leaves playback mode
    EXPECT_FALSE(pin->IsPlayback());
    EXPECT_EQ(pin->Duration(), 20);
}

// The recording file once the writer's thread has written `size` bytes (waits up to 5 s).
std::vector<std::uint8_t> RecordedOnce(const std::string& path, std::size_t size) {
    for (int i = 0; i < 500; ++i) {
        std::vector<std::uint8_t> bytes = ReadFile(path);
        if (bytes.size() >= size) return bytes;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ReadFile(path);
}

TEST(filter_TsSourceStream, LiveFillReadsTheDeviceAndRecordsWhatItDeliversUnlessHeld) {
    CTempDir dir;
    auto port = std::make_shared<CFakeStreamPort>();
    CDeviceIo device(port);
    device.SetSleepFunction([](int) {});
    ASSERT_TRUE(device.Open());
    port->ClearCodes();

    CTsSourceStream pin;
    pin.SetDevice(&device);
    ASSERT_EQ(pin.SetRecordFile(dir.File("rec.ts").c_str()), S_OK);
    pin.OnThreadCreate();
    const std::vector<std::uint32_t> start = port->Codes();
    const std::vector<std::uint32_t> order = {vorn_ioctl::kStopStream, vorn_ioctl::kFlushStream,
                                              vorn_ioctl::kStartStream};
    EXPECT_EQ(start, order);

    std::vector<std::uint8_t> delivered;
    for (int i = 0; i < 3; ++i) {
        Filled f = Fill(pin);
        ASSERT_EQ(f.hr, S_OK);
        EXPECT_EQ(f.data.size(), 188000u);
        delivered.insert(delivered.end(), f.data.begin(), f.data.end());
    }
    // Held (a paused picture) the samples still go out. A short hold (the pause around a
    // seek) loses nothing: what came meanwhile is written at the release. A hold that lasts
    // beyond kShortHold drops all it saw.
    EXPECT_EQ(pin.SetRecordingHeld(true), S_OK);
    Filled seek = Fill(pin);
    EXPECT_EQ(seek.data.size(), 188000u);
    EXPECT_EQ(RecordedOnce(dir.File("rec.ts"), delivered.size()), delivered);
    EXPECT_EQ(pin.SetRecordingHeld(false), S_OK);
    delivered.insert(delivered.end(), seek.data.begin(), seek.data.end());
    EXPECT_EQ(RecordedOnce(dir.File("rec.ts"), delivered.size()), delivered);

    EXPECT_EQ(pin.SetRecordingHeld(true), S_OK);
    EXPECT_EQ(Fill(pin).data.size(), 188000u);
    std::this_thread::sleep_for(CTsSourceStream::kShortHold + std::chrono::milliseconds(100));
    EXPECT_EQ(Fill(pin).data.size(), 188000u);
    EXPECT_TRUE(pin.IsRecording());
    EXPECT_EQ(pin.SetRecordingHeld(false), S_OK);
    EXPECT_EQ(RecordedOnce(dir.File("rec.ts"), delivered.size()), delivered);
    Filled resumed = Fill(pin);
    delivered.insert(delivered.end(), resumed.data.begin(), resumed.data.end());
    EXPECT_EQ(pin.SetRecordFile(nullptr), E_FAIL);
    Filled after = Fill(pin);
    EXPECT_EQ(after.hr, S_OK);
    EXPECT_EQ(ReadFile(dir.File("rec.ts")), delivered);
}

TEST(filter_TsSourceStream, RecordingWriteErrorEndsTheRecording) {
    auto port = std::make_shared<CFakeStreamPort>();
    CDeviceIo device(port);
    device.SetSleepFunction([](int) {});
    ASSERT_TRUE(device.Open());
    CTsSourceStream pin;
    pin.SetDevice(&device);
    // Every write to /dev/full fails with "no space left".
    ASSERT_EQ(pin.SetRecordFile("/dev/full"), S_OK);
    pin.OnThreadCreate();
    Filled f;
    f.data.resize(188000);
    f.sample.data = f.data.data();
    f.sample.size = 188000;
    // The writer's thread meets the error; a following fill tells it (the samples are still
    // delivered).
    TsFillNotes notes;
    for (int i = 0; i < 1000 && notes.recordingEnded.empty(); ++i) {
        EXPECT_EQ(pin.FillBuffer(&f.sample, &notes), S_OK);
        EXPECT_EQ(f.sample.length, 188000);
        if (notes.recordingEnded.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(notes.recordingErrno, ENOSPC);
    EXPECT_NE(notes.recordingEnded.find("/dev/full"), std::string::npos);
    EXPECT_FALSE(pin.IsRecording());
    TsFillNotes later;
    EXPECT_EQ(pin.FillBuffer(&f.sample, &later), S_OK);
    EXPECT_TRUE(later.recordingEnded.empty());
}

// A disk that stalls for a second every hundred writes: the samples keep coming while the
// writer waits (the streaming thread never writes itself), and the file holds every byte
// delivered, in order.
TEST(filter_TsSourceStream, AStallingDiskHoldsNeitherTheSamplesNorAByteOfTheRecording) {
    CTempDir dir;
    auto port = std::make_shared<CFakeStreamPort>();
    CDeviceIo device(port);
    device.SetSleepFunction([](int) {});
    ASSERT_TRUE(device.Open());
    CTsSourceStream pin;
    pin.SetDevice(&device);
    std::atomic<int> writes{0};
    std::atomic<bool> stalled{false};
    std::atomic<int> stalls{0};
    pin.SetRecordingWrite([&](int fd, const std::uint8_t* data, std::size_t size) {
        if (++writes % 100 == 0) {
            stalled = true;
            std::this_thread::sleep_for(std::chrono::seconds(1));
            ++stalls;
            stalled = false;
        }
        return ::write(fd, data, size);
    });
    ASSERT_EQ(pin.SetRecordFile(dir.File("rec.ts").c_str()), S_OK);
    pin.OnThreadCreate();
    // 100 packets a sample, one sample every 4 ms: 4.7 MB/s, about a rich multiplex.
    constexpr std::int32_t kSample = 100 * 188;
    std::vector<std::uint8_t> delivered;
    int duringStalls = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (stalls.load() < 2 && std::chrono::steady_clock::now() < until) {
        std::vector<std::uint8_t> data(kSample);
        TsSample sample;
        sample.data = data.data();
        sample.size = kSample;
        TsFillNotes notes;
        ASSERT_EQ(pin.FillBuffer(&sample, &notes), S_OK);
        ASSERT_TRUE(notes.recordingEnded.empty()) << notes.recordingEnded;
        delivered.insert(delivered.end(), data.begin(), data.begin() + sample.length);
        if (stalled.load()) ++duringStalls;
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    EXPECT_EQ(stalls.load(), 2);
    // Two seconds of stalls at one sample per 4 ms (a synchronous write gives 0 or 1 here).
    EXPECT_GT(duringStalls, 20);
    EXPECT_TRUE(pin.IsRecording());
    EXPECT_EQ(pin.SetRecordFile(nullptr), E_FAIL);  // writes what is queued, then closes
    const std::vector<std::uint8_t> recorded = ReadFile(dir.File("rec.ts"));
    EXPECT_EQ(recorded.size(), delivered.size());
    EXPECT_TRUE(recorded == delivered);
}

// A disk that does not keep up fills the bounded queue: the recording ends there with its
// reason (told once, in the notes, and logged), the samples still go out, and the file is the
// unbroken start of what was delivered, every byte queued before the overflow included.
TEST(filter_TsSourceStream, AQueueTheDiskCannotEmptyEndsTheRecordingWithoutAGap) {
    CTempDir dir;
    auto port = std::make_shared<CFakeStreamPort>();
    CDeviceIo device(port);
    device.SetSleepFunction([](int) {});
    ASSERT_TRUE(device.Open());
    CTsSourceStream pin;
    pin.SetDevice(&device);
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    constexpr std::int32_t kSample = 100 * 188;
    pin.SetRecordingWrite(
        [&](int fd, const std::uint8_t* data, std::size_t size) {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return released; });
            return ::write(fd, data, size);
        },
        10 * kSample);
    ASSERT_EQ(pin.SetRecordFile(dir.File("rec.ts").c_str()), S_OK);
    pin.OnThreadCreate();
    std::vector<std::uint8_t> delivered;
    std::vector<std::string> ends;
    int errnoSeen = 0;
    for (int i = 0; i < 30; ++i) {
        std::vector<std::uint8_t> data(kSample);
        TsSample sample;
        sample.data = data.data();
        sample.size = kSample;
        TsFillNotes notes;
        ASSERT_EQ(pin.FillBuffer(&sample, &notes), S_OK);
        EXPECT_EQ(sample.length, kSample);
        delivered.insert(delivered.end(), data.begin(), data.end());
        if (!notes.recordingEnded.empty()) {
            ends.push_back(notes.recordingEnded);
            errnoSeen = notes.recordingErrno;
        }
    }
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_NE(ends[0].find("Recording to " + dir.File("rec.ts") + " ended: "), std::string::npos)
        << ends[0];
    EXPECT_NE(ends[0].find("did not keep up"), std::string::npos) << ends[0];
    EXPECT_NE(errnoSeen, 0);
    EXPECT_FALSE(pin.IsRecording());
    {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    }
    EXPECT_EQ(pin.SetRecordFile(nullptr), E_FAIL);
    const std::vector<std::uint8_t> recorded = ReadFile(dir.File("rec.ts"));
    // What the queue held (up to ten samples, one of them in the held write) reached the file.
    EXPECT_GE(recorded.size(), 10u * kSample);
    EXPECT_LE(recorded.size(), 11u * kSample);
    EXPECT_EQ(recorded.size() % 188, 0u);
    EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), delivered.begin()));
}

// Ending a recording while the disk is stalled waits for the queue to be written, but the
// fills go on meanwhile: the stop does not hold the stream.
TEST(filter_TsSourceStream, EndingARecordingOnAStalledDiskLeavesTheFillsRunning) {
    CTempDir dir;
    auto port = std::make_shared<CFakeStreamPort>();
    CDeviceIo device(port);
    device.SetSleepFunction([](int) {});
    ASSERT_TRUE(device.Open());
    CTsSourceStream pin;
    pin.SetDevice(&device);
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    pin.SetRecordingWrite([&](int fd, const std::uint8_t* data, std::size_t size) {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return released; });
        return ::write(fd, data, size);
    });
    ASSERT_EQ(pin.SetRecordFile(dir.File("rec.ts").c_str()), S_OK);
    pin.OnThreadCreate();
    std::vector<std::uint8_t> recorded;
    for (int i = 0; i < 3; ++i) {
        Filled f = Fill(pin, 100 * 188);
        recorded.insert(recorded.end(), f.data.begin(), f.data.end());
    }
    std::atomic<bool> stopped{false};
    std::thread stop([&] {
        pin.SetRecordFile(nullptr);
        stopped = true;
    });
    // Once the recording takes no more samples the stop is under way; the fills must go on
    // while it still waits for the disk. (Everything touching the stream runs on helper
    // threads, so a stop holding the stream fails the test instead of hanging it.)
    std::atomic<int> fills{0};
    std::thread stream([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stopped.load() && fills.load() < 5 && std::chrono::steady_clock::now() < until) {
            if (pin.IsRecording()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (Fill(pin, 100 * 188).hr == S_OK && !stopped.load()) ++fills;
        }
    });
    for (int i = 0; i < 500 && fills.load() < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(fills.load(), 5) << "the fills waited for the stop";
    EXPECT_FALSE(stopped.load());  // still writing the queue
    {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    }
    stream.join();
    stop.join();
    EXPECT_EQ(ReadFile(dir.File("rec.ts")), recorded);
}

}  // namespace
