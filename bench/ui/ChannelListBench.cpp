// The channel list's save and header click at large record counts. The save (rebuilding the
// combined list from the views and replacing channel.dat atomically) of 10,000, 50,000 and
// 100,000 records is set against its floor: the same bytes, already in one buffer, written to
// a temporary file in the same folder with one write, synced and renamed over the target. The
// header click (sort the shown list by a column, move the rows, save) runs on the main window
// offscreen at 50,000 records. Prints the save's ratio to the floor at 50,000 records last.
// Usage: bench_channel_list [rounds, default 7] [clicks: only the header clicks]
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "channels/ChannelStore.h"
#include "tests/ui/UiTestEnv.h"
#include "ui/ListCtrlEx.h"

using namespace uitest;

namespace {

struct Spread {
    double min = 0, median = 0, max = 0;
};
Spread Of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return {};
    return {v.front(), v[v.size() / 2], v.back()};
}

double Ms(const QElapsedTimer& t) {
    return t.nsecsElapsed() / 1e6;
}

// Names, channels and providers in orders of their own, none the list's initial one; with
// `radio`, one in ten a radio service.
void FillStore(CChannelStore& store, int count, bool radio) {
    for (int i = 0; i < count; ++i) {
        auto rec = std::make_unique<ChannelRecord>();
        std::memset(rec.get(), 0, sizeof(ChannelRecord));
        const int k = static_cast<int>((static_cast<long long>(i) * 7919) % count);
        rec->frequency_khz = 474000 + 8000 * (k % 49);
        rec->channel_number = static_cast<std::uint8_t>(21 + k % 49);
        rec->bandwidth_mhz = 8;
        rec->service_type = radio && i % 10 == 9 ? 2 : 1;
        rec->service_id = static_cast<std::uint16_t>(i);
        ChannelRecord::SetText(rec->service_name, sizeof rec->service_name,
                               "Service " + std::to_string((k * 31) % count));
        ChannelRecord::SetText(rec->provider_name, sizeof rec->provider_name,
                               "Provider " + std::to_string(k % 97));
        store.Combined().push_back(std::move(rec));
    }
    store.Split();
}

// The floor: the file's bytes in one buffer, one write, sync, rename.
bool FloorWrite(const std::string& folder, const std::vector<std::uint8_t>& bytes) {
    const std::string temp = folder + "/floor.tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    return ok && ::rename(temp.c_str(), (folder + "/floor.dat").c_str()) == 0;
}

double SaveAgainstFloor(int count, int rounds) {
    CTempDir dir;
    CChannelStore store(dir.File("channel.dat"));
    FillStore(store, count, true);
    const std::vector<std::uint8_t> bytes =
        CChannelStore::Serialize(store.TvList(), store.RadioList());
    std::vector<double> saves, floors;
    // Alternated, so that both see the same state of the file system.
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        if (!store.Save()) {
            std::printf("save of %d records failed\n", count);
            return 0;
        }
        saves.push_back(Ms(t));
        t.start();
        if (!FloorWrite(dir.Path(), bytes)) {
            std::printf("floor write of %d records failed\n", count);
            return 0;
        }
        floors.push_back(Ms(t));
    }
    const Spread s = Of(saves), f = Of(floors);
    std::printf(
        "save of %6d records (%.1f MB): %.1f / %.1f / %.1f ms; floor (one write, sync, "
        "rename) %.1f / %.1f / %.1f ms (min / median / max of %d)\n",
        count, bytes.size() / 1e6, s.min, s.median, s.max, f.min, f.median, f.max, rounds);
    return f.median > 0 ? s.median / f.median : 0;
}

void HeaderClicks(int count, int rounds) {
    Env env(false, false);
    // No module: the window's first clock tick switches to the selected channel, and a tune's
    // pauses (over a second) would land in one of the clicks.
    env.WithoutDevice();
    // All of them in the shown (TV) list.
    FillStore(*env.channels, count, false);
    auto dlg = env.MakeWindow();
    // Past the first clock tick and its switch.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const char* names[3] = {"name", "channel", "provider"};
    for (int column = 0; column < 3; ++column) {
        std::vector<double> times;
        for (int click = 0; click < rounds; ++click) {
            QElapsedTimer t;
            t.start();
            dlg->OnHeaderClick(column);
            QCoreApplication::processEvents();
            times.push_back(Ms(t));
        }
        const Spread s = Of(times);
        std::printf(
            "header click by %-8s %d rows: %.1f / %.1f / %.1f ms (min / median / max of %d)\n",
            names[column], dlg->List()->GetItemCount(), s.min, s.median, s.max, rounds);
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VORN_AUDIO_SINK", "fakesink");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    if (argc > 2 && std::string(argv[2]) == "clicks") {
        HeaderClicks(50000, rounds);
        return 0;
    }
    SaveAgainstFloor(10000, rounds);
    const double ratio = SaveAgainstFloor(50000, rounds);
    SaveAgainstFloor(100000, rounds);
    HeaderClicks(50000, rounds);
    std::printf("save of 50000 records / floor: %.2f\n", ratio);
    return 0;
}
