// The stand-in of a Linux DVB adapter, preloaded into a process (LD_PRELOAD): open, openat,
// ioctl, read and close of the nodes adapterN/{frontend0,demux0,dvr0} under /dev/dvb or under
// $VORN_DVB_STANDIN_ROOT are answered here; every other call goes on to the C library.
//
// The frontend locks only on a multiplex of the broadcast file (frequency within 80 kHz, the
// bandwidth unless 0, the delivery system, and for DVB-T2 the PLP), a lock delay after the
// tuning; the demux descriptors hold one PID filter each; the dvr is a pipe fed by a thread
// that plays the multiplex's file at its bit rate and lets through the packets of the started
// filters (every packet for PID 0x2000). README.md says the rest.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/dvb/dmx.h>
#include <linux/dvb/frontend.h>
#include <linux/dvb/version.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "emu/MuxStream.h"
#include "emu/SiTimeShift.h"
#include "tests/dvbstandin/StandinConfig.h"

namespace {

using Clock = std::chrono::steady_clock;
using standin::CurrentFaults;
using standin::Faults;
using standin::TheMuxes;
using standin::TheSettings;

// RTLD_NEXT looks past this library for the next definition of the name. A plain lookup would find
// the function defined here, which would then call itself.
template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using CloseFn = int (*)(int);
using IoctlFn = int (*)(int, unsigned long, ...);
using ReadFn = ssize_t (*)(int, void*, size_t);

// Looked up once, on the first call. Code in this file that wants the C library's own behaviour
// goes through these three getters, because a plain open, close or read lands in the versions
// defined at the end.
OpenFn RealOpen() {
    static const OpenFn f = Next<OpenFn>("open");
    return f;
}
CloseFn RealClose() {
    static const CloseFn f = Next<CloseFn>("close");
    return f;
}
ReadFn RealRead() {
    static const ReadFn f = Next<ReadFn>("read");
    return f;
}

enum class Kind { Frontend, Demux, Dvr };

struct Pump;

// What one open descriptor stands for. OpenNode creates it, CloseNode removes it, and in between
// it is reached through g_nodes with g_lock held.
struct Node {
    Kind kind;
    int adapter = 0;
    bool writer = false;  // a frontend opened for writing: holds the adapter's lock file
    int lockFd = -1;
    std::uint16_t pid = 0;  // a demux filter
    bool started = false;
    std::shared_ptr<Pump> pump;  // the dvr's
};

struct Tuning {
    std::uint32_t system = SYS_DVBT;
    std::uint32_t frequencyHz = 0;
    std::uint32_t bandwidthHz = 0;
    std::int64_t streamId = -1;
};

// State shared by all descriptors of one adapter. Properties gather in pending and take effect
// only when DTV_TUNE copies them to tuned, so a half-written tuning never touches the running one.
// mux is an index into TheMuxes(), or -1 when nothing matches.
struct Adapter {
    Tuning pending, tuned;
    bool hasTuning = false;
    Clock::time_point tunedAt;
    int mux = -1;
    std::uint64_t postErrors = 0, postTotal = 0, blocks = 0;
    bool dvrOpen = false;
};

// Shared between the dvr's node, its reader and the pump thread. The thread gets a bare pointer,
// so it must be joined before the last shared_ptr goes; CloseNode sees to that. stop and overflow
// are atomic because they are used without g_lock.
struct Pump {
    int adapter = 0;
    int writeFd = -1;
    std::atomic<bool> stop{false};
    std::atomic<bool> overflow{false};
    std::uint64_t overflowsSeen = 0;
    std::thread thread;
};

constexpr int kMaxFd = 65536;
// Lets the interposed calls sort out foreign descriptors without taking g_lock. Every read, close
// and ioctl of the process passes here, so the test has to stay cheap.
std::array<std::atomic<bool>, kMaxFd> g_ours{};
std::mutex g_lock;
std::map<int, Node> g_nodes;        // g_lock
std::array<Adapter, 8> g_adapters;  // g_lock

bool Ours(int fd) {
    return fd >= 0 && fd < kMaxFd && g_ours[fd].load(std::memory_order_relaxed);
}

// "adapterN/frontend0" and so on, under /dev/dvb or the root; false for any other path.
bool Parse(const char* path, int* adapter, Kind* kind) {
    if (!path) return false;
    std::string p(path);
    // The configured root has lost its trailing slashes, so adding one here compares whole folder
    // names: root /tmp/dvb does not claim /tmp/dvb2/adapter0.
    const std::string& root = TheSettings().root;
    std::string rel;
    if (p.rfind("/dev/dvb/", 0) == 0)
        rel = p.substr(9);
    else if (!root.empty() && p.size() > root.size() && p.rfind(root + "/", 0) == 0)
        rel = p.substr(root.size() + 1);
    else
        return false;
    int n = -1;
    char node[16] = {};
    int used = 0;
    // The %n is not counted in the result, so 2 alone does not prove a full match. For
    // adapter0/demux1 sscanf still returns 2, but the literal 0 fails and used stays 0; for
    // adapter0/demux01 used falls one short of the length. Both are refused.
    if (std::sscanf(rel.c_str(), "adapter%d/%15[a-z]0%n", &n, node, &used) != 2 ||
        used != static_cast<int>(rel.size()) || n < 0 || n >= TheSettings().adapters)
        return false;
    const std::string name(node);
    if (name == "frontend")
        *kind = Kind::Frontend;
    else if (name == "demux")
        *kind = Kind::Demux;
    else if (name == "dvr")
        *kind = Kind::Dvr;
    else
        return false;
    *adapter = n;
    return true;
}

std::string NodePath(int adapter, const char* node) {
    return TheSettings().root + "/adapter" + std::to_string(adapter) + "/" + node;
}

// The placeholder files a program lists (and the frontend's lock file), made at load time.
__attribute__((constructor)) void MakeNodes() {
    // Without a root there is no folder to fill; nothing is ever created under /dev/dvb.
    if (TheSettings().root.empty()) return;
    for (int a = 0; a < TheSettings().adapters; ++a) {
        std::error_code ec;
        std::filesystem::create_directories(TheSettings().root + "/adapter" + std::to_string(a),
                                            ec);
        for (const char* node : {"frontend0", "demux0", "dvr0"}) {
            const std::string path = NodePath(a, node);
            if (!std::filesystem::exists(path, ec)) {
                const int fd = RealOpen()(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
                if (fd >= 0) RealClose()(fd);
            }
        }
    }
}

int LockDelayMs(const Faults& f) {
    // Zero is a valid delay from the control file, so only a negative value falls back to the
    // setting.
    return f.lockDelayMs >= 0 ? f.lockDelayMs : TheSettings().lockDelayMs;
}

// Lock is worked out afresh at each question and not stored, so a fault or a changed delay acts at
// once. With a delay of 300 ms, the answer turns true 300 ms after DTV_TUNE if a multiplex
// matched.
bool LockedNow(const Adapter& a, const Faults& f) {
    return a.hasTuning && a.mux >= 0 && !f.noLock && !f.unplugged &&
           Clock::now() >= a.tunedAt + std::chrono::milliseconds(LockDelayMs(f));
}

// Gives the index of the first multiplex that fits, so the file's order decides between two that
// both do. The index stays valid because TheMuxes() never changes once loaded.
int MatchMux(const Tuning& t) {
    const auto& muxes = TheMuxes();
    for (std::size_t i = 0; i < muxes.size(); ++i) {
        const standin::Mux& m = muxes[i];
        const std::int64_t delta =
            static_cast<std::int64_t>(t.frequencyHz) / 1000 - m.emu.frequencyKHz;
        // The difference is signed and in whole kHz. For a multiplex at 474000, a request of
        // 474080999 Hz becomes 474080 and still fits, while 474166000 Hz is 166 off and does not.
        if (delta < -80 || delta > 80) continue;
        if (t.bandwidthHz != 0 &&
            t.bandwidthHz != static_cast<std::uint32_t>(m.emu.bandwidthMHz) * 1000000u)
            continue;
        if (t.system != m.system) continue;
        // The PLP decides only when both sides name one: a multiplex without a plp answers any
        // stream id, and a request without one, or with the no-filter value, takes any multiplex.
        if (m.system == SYS_DVBT2 && m.plp >= 0 && t.streamId >= 0 && t.streamId != m.plp &&
            t.streamId != static_cast<std::int64_t>(NO_STREAM_ID_FILTER))
            continue;
        return static_cast<int>(i);
    }
    return -1;
}

// --- The dvr's pump ------------------------------------------------------------------------

void RunPump(Pump* pump) {
    // Each round has three parts: copy what is needed under g_lock, reload or restart the clock if
    // the tuning changed, then write the packets that are due. Reading the file and writing to the
    // pipe happen without the lock, so a slow reader does not hold up the ioctls.
    CMuxStream stream;
    std::unique_ptr<CSiTimeShift> shift;
    int playing = -1;
    // The time of the last tuning seen. It tells a new DTV_TUNE on the same multiplex from no
    // tuning at all, which the index alone could not.
    std::uint64_t tuneStamp = 0;
    Clock::time_point paceStart;
    std::uint64_t emitted = 0;
    std::vector<std::uint8_t> batch, pending;  // pending: the unwritten part of a packet
    std::set<std::uint16_t> pids;
    bool all = false;
    while (!pump->stop) {
        const Faults faults = CurrentFaults();
        int mux = -1;
        std::uint64_t stamp = 0;
        {
            std::lock_guard<std::mutex> lock(g_lock);
            const Adapter& a = g_adapters[static_cast<std::size_t>(pump->adapter)];
            if (faults.unplugged) {
                // The device is gone: readers see the end of the pipe, then ENODEV.
                if (pump->writeFd >= 0) RealClose()(pump->writeFd);
                // It is never set again, so this dvr stays dead after the device returns; the
                // program has to close it and open a new one.
                pump->writeFd = -1;
            }
            // The control file's number is a running count, not a switch: going from 0 to 1 raises
            // one overflow, and leaving it at 1 raises no more. Lowering it does nothing, as the
            // highest value seen is kept.
            if (faults.overflows > pump->overflowsSeen) {
                pump->overflowsSeen = faults.overflows;
                pump->overflow = true;
            }
            if (LockedNow(a, faults)) mux = a.mux;
            stamp = static_cast<std::uint64_t>(a.tunedAt.time_since_epoch().count());
            pids.clear();
            all = false;
            for (const auto& [fd, node] : g_nodes)
                if (node.kind == Kind::Demux && node.adapter == pump->adapter && node.started) {
                    pids.insert(node.pid);
                    all = all || node.pid == 0x2000;
                }
        }
        if (mux < 0 || pump->writeFd < 0 || (pids.empty() && !all)) {
            // Losing the lock forgets the multiplex, so the file is loaded again later. With only
            // the filters stopped, the loaded stream is kept.
            playing = mux < 0 ? -1 : playing;
            // The clock restarts during idle time; otherwise the first round afterwards would send
            // everything that fell due in the pause.
            paceStart = Clock::now();
            emitted = 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (mux != playing || stamp != tuneStamp) {
            const standin::Mux& m = TheMuxes()[static_cast<std::size_t>(mux)];
            // Tuning again to the multiplex already playing only restarts the pace and drops the
            // partial packet; the file is not loaded a second time.
            if (mux != playing) {
                stream.Load(m.emu.file, m.emu.bitrate);
                shift.reset();
                if (m.emu.siTimeOrigin != 0)
                    shift = std::make_unique<CSiTimeShift>(stream, m.emu.siTimeOrigin,
                                                           m.emu.siTimeCycle);
            }
            playing = mux;
            tuneStamp = stamp;
            paceStart = Clock::now();
            emitted = 0;
            pending.clear();
        }
        if (!stream.HasPackets()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        // Eight bits for each of 188 bytes make 1504 bits a packet, so 5000000 bit/s gives 3324
        // packets a second. The minimum of 1 keeps a very low rate from stopping the stream.
        const std::uint64_t packetsPerSecond =
            std::max<std::uint64_t>(1, stream.Bitrate() / (188 * 8));
        std::uint64_t due = 4096;
        if (!TheSettings().unpaced) {
            const double seconds = std::chrono::duration<double>(Clock::now() - paceStart).count();
            const auto total =
                static_cast<std::uint64_t>(seconds * static_cast<double>(packetsPerSecond));
            // Measured from paceStart and not from the last round, so inexact sleeps do not add
            // up. At 3324 packets a second, 100 ms makes a total of 332; with 300 already emitted,
            // 32 are due. After a long stall one round sends at most a second's worth.
            due = total > emitted ? std::min<std::uint64_t>(total - emitted, packetsPerSecond) : 0;
        }
        batch.clear();
        for (std::uint64_t i = 0; i < due; ++i) {
            const std::uint8_t* p = stream.Next();
            if (!p) break;
            const std::uint16_t pid = static_cast<std::uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
            // A packet that is filtered out still uses up its share of due, so the chosen PIDs
            // arrive at the rate they have within the whole multiplex.
            if (!all && !pids.count(pid)) continue;
            // Kept as an offset because the insert may move the buffer. The rewrite then changes
            // the batch's copy and not the stream's own packet.
            const std::size_t at = batch.size();
            batch.insert(batch.end(), p, p + 188);
            if (shift) shift->Rewrite(stream.LastOffset(), batch.data() + at);
        }
        emitted += due;
        if (TheSettings().unpaced) {
            // As fast as the reader takes it: wait for room rather than drop.
            std::size_t done = 0;
            while (done < batch.size() && !pump->stop && pump->writeFd >= 0) {
                pollfd fd{pump->writeFd, POLLOUT, 0};
                // The wait is cut into 50 ms pieces so that stop is noticed while the reader takes
                // nothing; CloseNode would otherwise hang in its join.
                if (::poll(&fd, 1, 50) <= 0) continue;
                const ssize_t n = ::write(pump->writeFd, batch.data() + done, batch.size() - done);
                if (n > 0) done += static_cast<std::size_t>(n);
            }
            continue;
        }
        // Paced: what the pipe cannot take is lost, as on a driver's full buffer.
        batch.insert(batch.begin(), pending.begin(), pending.end());
        pending.clear();
        std::size_t done = 0;
        while (done < batch.size()) {
            const ssize_t n = ::write(pump->writeFd, batch.data() + done, batch.size() - done);
            // The pipe's write end does not block, so a full pipe ends the loop here with an error
            // and not with a wait.
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        if (done < batch.size()) {
            const std::size_t partial = done % 188;
            if (partial) {
                pending.assign(batch.begin() + static_cast<long>(done),
                               batch.begin() + static_cast<long>(done + 188 - partial));
                done += 188 - partial;
            }
            // Bytes still left are discarded with the next round's batch, and the flag makes the
            // next ReadDvr report the loss.
            if (done < batch.size()) pump->overflow = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// --- The calls -------------------------------------------------------------------------------

int Fail(int error) {
    // Follows the C library's convention, so a call can refuse in one statement.
    errno = error;
    return -1;
}

// Each node gets a real descriptor from the kernel, an eventfd or a pipe, so its number cannot
// clash with another file of the process and calls that are not interposed still work on it.
int OpenNode(int adapter, Kind kind, int flags) {
    const Faults faults = CurrentFaults();
    if (faults.unplugged) return Fail(ENOENT);
    std::lock_guard<std::mutex> lock(g_lock);
    Adapter& a = g_adapters[static_cast<std::size_t>(adapter)];
    Node node;
    node.kind = kind;
    node.adapter = adapter;
    int fd = -1;
    if (kind == Kind::Frontend) {
        // Only a frontend opened for writing competes for the device. Read-only opens succeed
        // beside it, even with the busy fault set.
        node.writer = (flags & O_ACCMODE) != O_RDONLY;
        if (node.writer) {
            if (faults.busy) return Fail(EBUSY);
            // One writer per frontend, across processes: the lock of its placeholder file, which
            // also shows the holder in /proc/<pid>/fd.
            node.lockFd = RealOpen()(NodePath(adapter, "frontend0").c_str(), O_RDONLY | O_CLOEXEC);
            // A flock belongs to one opening of the file, so a second writer in the same process
            // is refused just like one in another.
            if (node.lockFd >= 0 && ::flock(node.lockFd, LOCK_EX | LOCK_NB) != 0) {
                RealClose()(node.lockFd);
                return Fail(EBUSY);
            }
        }
        fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    } else if (kind == Kind::Demux) {
        fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    } else {
        // One dvr per adapter at a time; CloseNode clears the flag.
        if (a.dvrOpen) return Fail(EBUSY);
        int pipeFds[2];
        // Both ends start as non-blocking. The pump's end must stay so, while the reader's is made
        // blocking below unless the caller asked otherwise. The size requested next, 1048576
        // bytes, holds about 1.7 seconds of a 5 Mbit/s stream.
        if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
        ::fcntl(pipeFds[1], F_SETPIPE_SZ, 1 << 20);
        if (!(flags & O_NONBLOCK)) ::fcntl(pipeFds[0], F_SETFL, 0);
        fd = pipeFds[0];
        auto pump = std::make_shared<Pump>();
        pump->adapter = adapter;
        pump->writeFd = pipeFds[1];
        // Starts from the present count, so overflows asked for before this open are not reported
        // to the new reader.
        pump->overflowsSeen = faults.overflows;
        // The thread starts while g_lock is held, so its first look at the adapter and the filters
        // waits until this function has finished.
        pump->thread = std::thread(RunPump, pump.get());
        node.pump = pump;
        a.dvrOpen = true;
    }
    if (fd < 0 || fd >= kMaxFd) {
        if (fd >= 0) RealClose()(fd);
        if (node.lockFd >= 0) RealClose()(node.lockFd);
        return Fail(EMFILE);
    }
    // The entry goes in before the flag is raised, so a call that passes Ours() can find its node.
    g_nodes[fd] = std::move(node);
    g_ours[fd] = true;
    return fd;
}

// handled separates the two meanings of -1: when true, the path is a node and errno says why the
// open failed; when false, the caller must pass the call on.
int OpenAny(const char* path, int flags, mode_t mode, bool& handled) {
    int adapter = 0;
    Kind kind;
    handled = Parse(path, &adapter, &kind);
    if (!handled) return -1;
    (void)mode;
    return OpenNode(adapter, kind, flags);
}

// Fills in one value for the whole signal. Decibel values are signed and in thousandths of a dB,
// counters are unsigned, and they share a union, so the scale decides which member is written.
void SetStat(dtv_property& p, int scale, std::int64_t value) {
    p.u.st.len = 1;
    p.u.st.stat[0].scale = static_cast<std::uint8_t>(scale);
    if (scale == FE_SCALE_DECIBEL)
        p.u.st.stat[0].svalue = value;
    else
        p.u.st.stat[0].uvalue = static_cast<std::uint64_t>(value);
}

// Runs with g_lock held by Ioctl, so it may change the adapter freely but must not take the lock
// itself.
int FrontendIoctl(Node& node, unsigned long request, void* arg, const Faults& faults) {
    Adapter& a = g_adapters[static_cast<std::size_t>(node.adapter)];
    const bool locked = LockedNow(a, faults);
    const standin::Mux* m = a.mux >= 0 ? &TheMuxes()[static_cast<std::size_t>(a.mux)] : nullptr;
    const int level = locked && m ? std::clamp(m->emu.signalLevel, 0, 254) : 0;
    const int quality = locked && m ? std::clamp(m->emu.quality, 0, 31) : 0;
    switch (request) {
        case FE_GET_INFO: {
            auto* info = static_cast<dvb_frontend_info*>(arg);
            std::memset(info, 0, sizeof *info);
            std::snprintf(info->name, sizeof info->name, "%s", TheSettings().name.c_str());
            info->type = FE_OFDM;
            info->frequency_min = 47000000;
            info->frequency_max = 862000000;
            info->frequency_stepsize = 62500;
            info->caps = static_cast<fe_caps>(
                FE_CAN_INVERSION_AUTO | FE_CAN_FEC_AUTO | FE_CAN_QAM_AUTO | FE_CAN_QPSK |
                FE_CAN_QAM_16 | FE_CAN_QAM_64 | FE_CAN_QAM_256 | FE_CAN_TRANSMISSION_MODE_AUTO |
                FE_CAN_GUARD_INTERVAL_AUTO | FE_CAN_HIERARCHY_AUTO | FE_CAN_2G_MODULATION |
                FE_CAN_MULTISTREAM);
            return 0;
        }
        case FE_SET_PROPERTY: {
            // A descriptor opened read-only may ask but not tune; only the writer, which holds the
            // lock file, can change the frontend.
            if (!node.writer) return Fail(EPERM);
            auto* list = static_cast<dtv_properties*>(arg);
            if (!list || list->num > DTV_IOCTL_MAX_MSGS) return Fail(EINVAL);
            // Properties act in the order given, so DTV_TUNE has to come after the values it is to
            // use. Values that follow it wait in pending for the next tuning, and an EINVAL
            // part-way leaves the earlier ones set.
            for (std::uint32_t i = 0; i < list->num; ++i) {
                const dtv_property& p = list->props[i];
                switch (p.cmd) {
                    case DTV_CLEAR:
                        a.pending = Tuning();
                        break;
                    case DTV_DELIVERY_SYSTEM:
                        if (std::find(TheSettings().systems.begin(), TheSettings().systems.end(),
                                      p.u.data) == TheSettings().systems.end())
                            return Fail(EINVAL);
                        a.pending.system = p.u.data;
                        break;
                    case DTV_FREQUENCY:
                        a.pending.frequencyHz = p.u.data;
                        break;
                    case DTV_BANDWIDTH_HZ:
                        a.pending.bandwidthHz = p.u.data;
                        break;
                    case DTV_STREAM_ID:
                        a.pending.streamId = p.u.data == NO_STREAM_ID_FILTER ? -1 : p.u.data;
                        break;
                    case DTV_TUNE:
                        a.tuned = a.pending;
                        a.hasTuning = true;
                        a.tunedAt = Clock::now();
                        // The multiplex is chosen once per tuning. A result of -1 is not an error
                        // for the caller: the ioctl succeeds and the frontend simply never locks.
                        a.mux = MatchMux(a.tuned);
                        // The error counters restart, so figures from the previous multiplex do
                        // not leak into the new one.
                        a.postErrors = a.postTotal = a.blocks = 0;
                        break;
                    default:
                        break;  // modulation, guard interval, ...: automatic here
                }
            }
            return 0;
        }
        case FE_GET_PROPERTY: {
            auto* list = static_cast<dtv_properties*>(arg);
            if (!list || list->num > DTV_IOCTL_MAX_MSGS) return Fail(EINVAL);
            // Time plays no part: each FE_GET_PROPERTY under lock adds a million bits and the
            // file's bit_errors. With 200 errors set, two calls give 400 in 2000000, so the
            // difference between two calls always shows the configured rate.
            if (locked && m) {
                a.postTotal += 1000000;
                a.postErrors += m->emu.bitErrors;
                a.blocks += 1000;
            }
            for (std::uint32_t i = 0; i < list->num; ++i) {
                dtv_property& p = list->props[i];
                const bool stat =
                    p.cmd >= DTV_STAT_SIGNAL_STRENGTH && p.cmd <= DTV_STAT_TOTAL_BLOCK_COUNT;
                if (stat) {
                    // A length of 0 means no value is available. It is set first, so a frontend
                    // without lock, or one limited to the legacy calls, leaves every statistic
                    // empty.
                    p.u.st.len = 0;
                    if (TheSettings().legacyStats) continue;
                }
                switch (p.cmd) {
                    case DTV_API_VERSION:
                        // Major version in the high byte, minor in the low one: 5.11 would read as
                        // 0x050B.
                        p.u.data = (DVB_API_VERSION << 8) | DVB_API_VERSION_MINOR;
                        break;
                    case DTV_ENUM_DELSYS:
                        p.u.buffer.len = 0;
                        for (std::uint32_t s : TheSettings().systems)
                            if (p.u.buffer.len < sizeof p.u.buffer.data)
                                p.u.buffer.data[p.u.buffer.len++] = static_cast<std::uint8_t>(s);
                        break;
                    case DTV_DELIVERY_SYSTEM:
                        p.u.data = a.tuned.system;
                        break;
                    case DTV_FREQUENCY:
                        p.u.data = a.tuned.frequencyHz;
                        break;
                    case DTV_BANDWIDTH_HZ:
                        p.u.data = a.tuned.bandwidthHz;
                        break;
                    case DTV_STREAM_ID:
                        p.u.data = a.tuned.streamId < 0
                                       ? NO_STREAM_ID_FILTER
                                       : static_cast<std::uint32_t>(a.tuned.streamId);
                        break;
                    // For level 200 the added part is 200 * 80000 / 254 = 62992, which gives
                    // -37008, or -37.008 dBm.
                    case DTV_STAT_SIGNAL_STRENGTH:
                        // -100 dBm .. -20 dBm for the broadcast file's level 0..254.
                        if (locked) SetStat(p, FE_SCALE_DECIBEL, -100000 + level * 80000LL / 254);
                        break;
                    case DTV_STAT_CNR:
                        // The file's quality is taken as whole dB, so 25 is reported as 25000.
                        if (locked) SetStat(p, FE_SCALE_DECIBEL, quality * 1000LL);
                        break;
                    case DTV_STAT_POST_ERROR_BIT_COUNT:
                        if (locked)
                            SetStat(p, FE_SCALE_COUNTER, static_cast<std::int64_t>(a.postErrors));
                        break;
                    case DTV_STAT_POST_TOTAL_BIT_COUNT:
                        if (locked)
                            SetStat(p, FE_SCALE_COUNTER, static_cast<std::int64_t>(a.postTotal));
                        break;
                    case DTV_STAT_ERROR_BLOCK_COUNT:
                        if (locked) SetStat(p, FE_SCALE_COUNTER, 0);
                        break;
                    case DTV_STAT_TOTAL_BLOCK_COUNT:
                        if (locked)
                            SetStat(p, FE_SCALE_COUNTER, static_cast<std::int64_t>(a.blocks));
                        break;
                    default:
                        break;
                }
            }
            return 0;
        }
        // All five flags or none: no partial state such as a carrier without sync is ever shown.
        case FE_READ_STATUS:
            *static_cast<fe_status_t*>(arg) =
                locked ? static_cast<fe_status_t>(FE_HAS_SIGNAL | FE_HAS_CARRIER | FE_HAS_VITERBI |
                                                  FE_HAS_SYNC | FE_HAS_LOCK)
                       : static_cast<fe_status_t>(0);
            return 0;
        // Stretches 0..254 over the full 16 bits: level 200 gives 51602. Without lock the level is
        // 0 and so is the answer.
        case FE_READ_SIGNAL_STRENGTH:
            *static_cast<std::uint16_t*>(arg) = static_cast<std::uint16_t>(level * 65535 / 254);
            return 0;
        case FE_READ_SNR:
            *static_cast<std::uint16_t*>(arg) = static_cast<std::uint16_t>(quality * 65535 / 31);
            return 0;
        // Without lock the count is a fixed 1048575 and not zero, since zero would look like
        // perfect reception.
        case FE_READ_BER:
            *static_cast<std::uint32_t*>(arg) = locked && m ? m->emu.bitErrors : 0xFFFFF;
            return 0;
        case FE_READ_UNCORRECTED_BLOCKS:
            *static_cast<std::uint32_t*>(arg) = 0;
            return 0;
        case FE_GET_EVENT:
            // No events are queued, so the answer is that of an empty queue on a non-blocking
            // descriptor.
            return Fail(EWOULDBLOCK);
        // These concern satellite equipment; they are accepted and have no effect.
        case FE_SET_TONE:
        case FE_SET_VOLTAGE:
        case FE_ENABLE_HIGH_LNB_VOLTAGE:
            return 0;
        default:
            return Fail(ENOTTY);
    }
}

// Called with g_lock held. It only records the filter in the node; the pump reads the nodes anew
// each round, so a change takes effect there without any signal.
int DemuxIoctl(Node& node, unsigned long request, void* arg) {
    switch (request) {
        case DMX_SET_PES_FILTER: {
            const auto* p = static_cast<const dmx_pes_filter_params*>(arg);
            // Real PIDs have 13 bits and end at 0x1FFF; the one value above that is allowed
            // because it asks for the whole multiplex.
            if (!p || p->pid > 0x2000 || p->input != DMX_IN_FRONTEND) return Fail(EINVAL);
            // Only the dvr's output is modelled.
            if (p->output != DMX_OUT_TS_TAP) return Fail(EINVAL);
            node.pid = p->pid;
            // Setting a filter replaces the previous one and also stops it, unless the
            // immediate-start flag is given; DMX_START then has to follow.
            node.started = (p->flags & DMX_IMMEDIATE_START) != 0;
            return 0;
        }
        case DMX_START:
            node.started = true;
            return 0;
        case DMX_STOP:
            node.started = false;
            return 0;
        case DMX_SET_BUFFER_SIZE:
            return 0;
        default:
            return Fail(ENOTTY);
    }
}

int Ioctl(int fd, unsigned long request, void* arg) {
    // Taken before g_lock, so reading the control file does not happen with the lock held. The
    // same copy then serves the whole call.
    const Faults faults = CurrentFaults();
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = g_nodes.find(fd);
    // Another thread may have closed the descriptor between the Ours() test and this point.
    if (it == g_nodes.end()) return Fail(EBADF);
    if (faults.unplugged) return Fail(ENODEV);
    Node& node = it->second;
    switch (node.kind) {
        case Kind::Frontend:
            return FrontendIoctl(node, request, arg, faults);
        case Kind::Demux:
            return DemuxIoctl(node, request, arg);
        case Kind::Dvr:
            return request == DMX_SET_BUFFER_SIZE ? 0 : Fail(ENOTTY);
    }
    return Fail(ENOTTY);
}

ssize_t ReadDvr(int fd, void* buffer, size_t size) {
    const Faults faults = CurrentFaults();
    std::shared_ptr<Pump> pump;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        auto it = g_nodes.find(fd);
        if (it == g_nodes.end()) return Fail(EBADF);
        if (it->second.kind != Kind::Dvr) return Fail(EWOULDBLOCK);
        // The copy keeps the pump alive for the rest of this call even if the node is closed
        // meanwhile. The lock is released before the read, which may block for long; holding it
        // would stop the pump that has to feed that read.
        pump = it->second.pump;
    }
    if (faults.unplugged) return Fail(ENODEV);
    // The exchange clears the flag as it tests it, so one overflow is reported by one read only.
    if (pump && pump->overflow.exchange(false)) {
        // As the driver does: the buffer is emptied and the read reports the loss.
        std::uint8_t scratch[65536];
        // The reader's end may be blocking, and then the loop would hang on the emptied pipe. The
        // caller's flags are put back afterwards.
        const int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        while (RealRead()(fd, scratch, sizeof scratch) > 0) {
        }
        ::fcntl(fd, F_SETFL, flags);
        return Fail(EOVERFLOW);
    }
    return RealRead()(fd, buffer, size);
}

// Undoes everything OpenNode set up except the descriptor itself, which the interposed close
// closes afterwards.
void CloseNode(int fd) {
    std::shared_ptr<Pump> pump;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        auto it = g_nodes.find(fd);
        if (it == g_nodes.end()) return;
        // Cleared before the number is given back to the kernel; otherwise the next file to
        // receive it would be taken for a node.
        g_ours[fd] = false;
        Node& node = it->second;
        // Closing this descriptor gives up the frontend's flock, so another writer can open it.
        if (node.lockFd >= 0) RealClose()(node.lockFd);
        if (node.kind == Kind::Dvr) {
            g_adapters[static_cast<std::size_t>(node.adapter)].dvrOpen = false;
            pump = node.pump;
        }
        g_nodes.erase(it);
    }
    // The join is outside g_lock because RunPump takes that lock in each round; waiting for it
    // with the lock held would never end. writeFd is read only after the join, as the thread may
    // have closed it on an unplug and set it to -1.
    if (pump) {
        pump->stop = true;
        if (pump->thread.joinable()) pump->thread.join();
        if (pump->writeFd >= 0) RealClose()(pump->writeFd);
    }
}

}  // namespace

// --- The interposed C library calls ------------------------------------------------------------

extern "C" {

// Shared body of the four variadic opens. The mode is fetched only when the flags say that one was
// passed, since reading an absent argument is undefined. Each expansion has its own static pointer
// to the next function of the same name and signature.
#define STANDIN_OPEN(name, ...)                                \
    {                                                          \
        mode_t mode = 0;                                       \
        if (flags & (O_CREAT | O_TMPFILE)) {                   \
            va_list args;                                      \
            va_start(args, flags);                             \
            mode = static_cast<mode_t>(va_arg(args, int));     \
            va_end(args);                                      \
        }                                                      \
        bool handled = false;                                  \
        const int fd = OpenAny(path, flags, mode, handled);    \
        if (handled) return fd;                                \
        static const auto real = Next<decltype(&name)>(#name); \
        return real(__VA_ARGS__, mode);                        \
    }

// The openat forms judge the path alone and ignore dirfd, so the bare name frontend0 relative to
// an adapter's folder reaches the placeholder file itself.
int open(const char* path, int flags, ...)
    STANDIN_OPEN(open, path, flags) int open64(const char* path, int flags, ...)
        STANDIN_OPEN(open64, path, flags) int openat(int dirfd, const char* path, int flags, ...)
            STANDIN_OPEN(openat, dirfd, path, flags) int openat64(int dirfd, const char* path,
                                                                  int flags, ...)
                STANDIN_OPEN(openat64, dirfd, path, flags)

                    int __open_2(const char* path, int flags) {
    bool handled = false;
    const int fd = OpenAny(path, flags, 0, handled);
    if (handled) return fd;
    static const auto real = Next<int (*)(const char*, int)>("__open_2");
    return real(path, flags);
}
int __open64_2(const char* path, int flags) {
    bool handled = false;
    const int fd = OpenAny(path, flags, 0, handled);
    if (handled) return fd;
    static const auto real = Next<int (*)(const char*, int)>("__open64_2");
    return real(path, flags);
}

int close(int fd) {
    // CloseNode comes first, so the pump is stopped before the pipe's read end goes. The other
    // order could let the pump write to a pipe without a reader, which raises SIGPIPE.
    if (Ours(fd)) CloseNode(fd);
    return RealClose()(fd);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    // Taken as a pointer whatever the request, because the request alone does not show the
    // argument's type; it is passed on unchanged.
    void* arg = va_arg(args, void*);
    va_end(args);
    if (Ours(fd)) return Ioctl(fd, request, arg);
    static const auto real = Next<IoctlFn>("ioctl");
    return real(fd, request, arg);
}

ssize_t read(int fd, void* buffer, size_t size) {
    if (Ours(fd)) return ReadDvr(fd, buffer, size);
    return RealRead()(fd, buffer, size);
}

ssize_t __read_chk(int fd, void* buffer, size_t size, size_t) {
    // Goes through the interposed read, so fortified callers reach the dvr too. The fourth
    // argument, the buffer's size, is not used.
    return read(fd, buffer, size);
}

}  // extern "C"
