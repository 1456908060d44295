/*
 * Keeps a small table of open nodes behind one mutex and one condition variable. Open gives out a
 * number for a node, and the kind of that node decides how Poll and Read treat it. FE_SET_PROPERTY
 * stores the moment from which the frontend counts as locked; status, events and Poll compare the
 * clock with it, so no timer thread is needed. Queuing data, unplugging and signalling notify the
 * condition variable, which makes a waiting Poll look again. Open, Close, Ioctl and Read return
 * failures as a negative errno and don't set errno itself.
 */
#pragma once
// CFakeDvbSysCalls: the Linux DVB device's system calls answered in memory, for one adapter
// with one frontend: the frontend locks a while after a tuning (or never), its statistics and
// legacy figures are set by the test, the demux descriptors keep their filters, and the dvr
// hands out the chunks (bytes, or an error) a test queues, one chunk part per read. Poll
// blocks for real until a descriptor is ready or the time-out ends, so a test can stop a
// blocked read from another thread. Every property list FE_SET_PROPERTY gets is recorded.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <linux/dvb/dmx.h>
#include <linux/dvb/frontend.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/linuxdvb/DvbFrontEndInfo.h"
#include "device/linuxdvb/DvbSysCalls.h"

namespace dvb_test {

// The fake builds its own m_info from this function, and Open knows only these three paths. A test
// that hands this info to the device therefore gets paths that match.
inline DvbFrontEndInfo FakeInfo() {
    DvbFrontEndInfo info;
    info.name = "Fake DVB-T/T2";
    info.systems = {DeliverySystem::DvbT, DeliverySystem::DvbT2};
    info.frontendPath = "/fake/adapter0/frontend0";
    info.demuxPath = "/fake/adapter0/demux0";
    info.dvrPath = "/fake/adapter0/dvr0";
    return info;
}

// The methods take m_lock themselves and the mutex isn't recursive, so a thread that holds Lock()
// to change a public field must release it before it calls any of them.
class CFakeDvbSysCalls : public IDvbSysCalls {
public:
    using Clock = std::chrono::steady_clock;
    using Property = std::pair<std::uint32_t, std::uint32_t>;  // cmd, data
    // If error is set, Read returns it and drops the chunk, bytes included.
    struct Chunk {
        std::vector<std::uint8_t> bytes;
        int error = 0;  // an errno the read fails with instead
    };

    // --- set by the test (under Lock() once other threads run)
    std::mutex& Lock() { return m_lock; }
    // Read when a tuning arrives, so a change takes effect with the next FE_SET_PROPERTY, not for
    // the current one.
    int lockDelayMs = 0;      // -1: never locks
    // Only hides the lock: the stored lock time stays, so clearing this brings the lock back
    // without a new tuning. An event already taken isn't raised again.
    bool signalGone = false;  // the lock is lost (and comes back when cleared)
    // If false, neither Poll nor FE_GET_EVENT shows the lock, and only FE_READ_STATUS can reveal
    // it.
    bool raisesEvents = true;
    std::map<std::uint32_t, dtv_stats> stats;  // DTV_STAT_* answers; absent: not available
    std::optional<std::uint16_t> legacyStrength, legacySnr;
    std::optional<std::uint32_t> legacyBer;
    // Looked up before anything else in Open, so an entry here fails the open whether or not the
    // device is plugged in.
    std::map<std::string, int> openErrors;  // path -> errno

    // Open descriptors stay in the table: Ioctl and device reads on them give -ENODEV, Poll
    // reports POLLERR and POLLHUP, and Close still works. New opens give -ENOENT.
    void Unplug() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_unplugged = true;
        m_changed.notify_all();
    }
    // Descriptors opened before the unplugging work again, with their filters and the last tuning
    // kept.
    void Replug() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_unplugged = false;
        m_changed.notify_all();
    }
    void QueueDvr(std::vector<std::uint8_t> bytes) { QueueChunk({std::move(bytes), 0}); }
    void QueueDvrError(int error) { QueueChunk({{}, error}); }
    void QueueChunk(Chunk chunk) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_dvr.push_back(std::move(chunk));
        m_changed.notify_all();
    }

    // --- seen by the test
    std::vector<std::vector<Property>> Tunings() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_tunings;
    }
    std::vector<std::uint16_t> FilteredPids() {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<std::uint16_t> pids;
        for (const auto& [fd, node] : m_nodes)
            if (node.kind == Kind::Demux && node.filtering) pids.push_back(node.pid);
        // The map runs in descriptor order, which is the order of opening. Sorting lets a test
        // compare PIDs without knowing that order; a PID filtered on two descriptors appears
        // twice.
        std::sort(pids.begin(), pids.end());
        return pids;
    }
    int OpenCount() {
        std::lock_guard<std::mutex> lock(m_lock);
        int n = 0;
        // Wake descriptors are left out, so zero means that the frontend, demux and dvr are closed
        // even if a wake descriptor is still held.
        for (const auto& [fd, node] : m_nodes) n += node.kind != Kind::Wake;
        return n;
    }
    unsigned long DvrBufferSize() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_dvrBufferSize;
    }
    int StatusReads() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_statusReads;
    }

    // --- the seam
    int Open(const char* path, int) override {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto error = openErrors.find(path);
        if (error != openErrors.end()) return -error->second;
        Kind kind;
        if (std::string(path) == m_info.frontendPath)
            kind = Kind::Frontend;
        else if (std::string(path) == m_info.demuxPath)
            kind = Kind::Demux;
        else if (std::string(path) == m_info.dvrPath)
            kind = Kind::Dvr;
        else
            return -ENOENT;
        if (m_unplugged) return -ENOENT;
        return Add(kind);
    }
    int Close(int fd) override {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_nodes.erase(fd) ? 0 : -EBADF;
    }
    int Ioctl(int fd, unsigned long request, void* arg) override {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_nodes.find(fd);
        if (it == m_nodes.end()) return -EBADF;
        if (m_unplugged) return -ENODEV;
        Node& node = it->second;
        switch (request) {
            case FE_SET_PROPERTY: {
                auto* list = static_cast<dtv_properties*>(arg);
                std::vector<Property> props;
                // The list belongs to the caller and may be gone after the call, so command and
                // value are copied.
                for (std::uint32_t i = 0; i < list->num; ++i)
                    props.emplace_back(std::uint32_t{list->props[i].cmd},
                                       std::uint32_t{list->props[i].u.data});
                m_tunings.push_back(props);
                // Each tuning replaces the lock time. With lockDelayMs at 50 the frontend is
                // unlocked for 50 ms and then locked, even if it was locked before; a negative
                // delay leaves no time at all, so Locked() stays false.
                m_lockAt =
                    lockDelayMs < 0
                        ? std::nullopt
                        : std::optional(Clock::now() + std::chrono::milliseconds(lockDelayMs));
                // Arms one new event for this tuning; FE_GET_EVENT uses it up.
                m_eventTaken = false;
                return 0;
            }
            case FE_READ_STATUS:
                ++m_statusReads;
                *static_cast<fe_status_t*>(arg) =
                    Locked()
                        ? static_cast<fe_status_t>(FE_HAS_SIGNAL | FE_HAS_CARRIER | FE_HAS_LOCK)
                        : static_cast<fe_status_t>(0);
                return 0;
            case FE_GET_EVENT:
                if (!raisesEvents || !Locked() || m_eventTaken) return -EWOULDBLOCK;
                m_eventTaken = true;
                static_cast<dvb_frontend_event*>(arg)->status = FE_HAS_LOCK;
                return 0;
            case FE_GET_PROPERTY: {
                auto* list = static_cast<dtv_properties*>(arg);
                for (std::uint32_t i = 0; i < list->num; ++i) {
                    dtv_property& p = list->props[i];
                    const auto s = stats.find(p.cmd);
                    // Every property asked for is answered as a statistic. A length of 0 says that
                    // there is no value; otherwise a single entry is given.
                    p.u.st.len = s == stats.end() ? 0 : 1;
                    if (s != stats.end()) p.u.st.stat[0] = s->second;
                }
                return 0;
            }
            case FE_READ_SIGNAL_STRENGTH:
                return Legacy(legacyStrength, arg);
            case FE_READ_SNR:
                return Legacy(legacySnr, arg);
            case FE_READ_BER:
                return Legacy(legacyBer, arg);
            case DMX_SET_BUFFER_SIZE:
                // This request carries the size in the argument itself, not behind a pointer.
                m_dvrBufferSize = reinterpret_cast<unsigned long>(arg);
                return 0;
            case DMX_SET_PES_FILTER: {
                const auto* p = static_cast<const dmx_pes_filter_params*>(arg);
                // Accepts only a filter that passes whole transport stream packets from the
                // frontend to the dvr, so a wrong set-up shows as -EINVAL.
                if (node.kind != Kind::Demux || p->output != DMX_OUT_TS_TAP ||
                    p->input != DMX_IN_FRONTEND || p->pes_type != DMX_PES_OTHER)
                    return -EINVAL;
                node.pid = p->pid;
                // Without DMX_IMMEDIATE_START the PID is stored but not counted as filtered, and
                // DMX_START isn't among the requests handled here.
                node.filtering = (p->flags & DMX_IMMEDIATE_START) != 0;
                return 0;
            }
            case DMX_STOP:
                node.filtering = false;
                return 0;
            default:
                return -ENOTTY;
        }
    }
    // Checks first and waits after, so a time-out of 0 looks once and returns. The loop also
    // covers spurious wake-ups, since readiness is worked out afresh on each pass.
    int Poll(struct pollfd* fds, nfds_t count, int timeoutMs) override {
        std::unique_lock<std::mutex> lock(m_lock);
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int ready = 0;
            for (nfds_t i = 0; i < count; ++i) {
                fds[i].revents = Revents(fds[i]);
                ready += fds[i].revents != 0;
            }
            if (ready || Clock::now() >= deadline) return ready;
            Clock::time_point until = deadline;
            // Nobody notifies when the lock time arrives, so the wait must end there by itself.
            // With a time-out of 500 ms and a lock due in 100 ms, Poll wakes after 100 ms and
            // finds the event. A time already past is skipped, or the loop would spin until the
            // deadline.
            if (m_lockAt && !m_eventTaken && *m_lockAt > Clock::now())
                until = std::min(until, *m_lockAt);
            // Releases the mutex while waiting, which is what lets another thread call Signal or
            // queue data.
            m_changed.wait_until(lock, until);
        }
    }
    ssize_t Read(int fd, void* buffer, size_t size) override {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_nodes.find(fd);
        if (it == m_nodes.end()) return -EBADF;
        if (m_unplugged) return -ENODEV;
        Node& node = it->second;
        if (node.kind == Kind::Wake) {
            if (!node.signalled) return -EAGAIN;
            // One read clears the flag, so several signals before it count as one. The buffer
            // isn't written.
            node.signalled = false;
            return 8;
        }
        // Never waits: an empty queue gives -EAGAIN, and waiting is left to Poll.
        if (node.kind != Kind::Dvr || m_dvr.empty()) return -EAGAIN;
        Chunk& chunk = m_dvr.front();
        if (chunk.error) {
            // Copied first, because pop_front destroys the chunk that the reference points to.
            const int error = chunk.error;
            m_dvr.pop_front();
            return -error;
        }
        // A read doesn't join chunks. A chunk of 400 bytes read with a size of 188 gives 188, 188
        // and 24 bytes, and the next chunk starts with the read after that.
        const std::size_t n = std::min(size, chunk.bytes.size());
        std::memcpy(buffer, chunk.bytes.data(), n);
        chunk.bytes.erase(chunk.bytes.begin(), chunk.bytes.begin() + static_cast<long>(n));
        if (chunk.bytes.empty()) m_dvr.pop_front();
        return static_cast<ssize_t>(n);
    }
    int MakeWakeFd() override {
        std::lock_guard<std::mutex> lock(m_lock);
        return Add(Kind::Wake);
    }
    // The flag stays set until Read or Drain clears it, so a signal sent before Poll begins isn't
    // lost.
    void Signal(int wakeFd) override {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_nodes.find(wakeFd);
        if (it != m_nodes.end()) it->second.signalled = true;
        m_changed.notify_all();
    }
    void Drain(int wakeFd) override {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_nodes.find(wakeFd);
        if (it != m_nodes.end()) it->second.signalled = false;
    }

private:
    enum class Kind { Frontend, Demux, Dvr, Wake };
    struct Node {
        Kind kind;
        std::uint16_t pid = 0;
        bool filtering = false;
        bool signalled = false;
    };
    // The caller must hold m_lock. Numbers aren't reused, so a second Close of the same descriptor
    // gives -EBADF.
    int Add(Kind kind) {
        const int fd = m_nextFd++;
        m_nodes[fd] = Node{kind};
        return fd;
    }
    // Worked out from the clock at each call, so the answer can change between two calls with
    // nothing written. The caller holds m_lock.
    bool Locked() const { return !signalGone && m_lockAt && Clock::now() >= *m_lockAt; }
    // T sets how many bytes are written through arg, so it must match the request: 16 bits for
    // strength and SNR, 32 for the bit error rate.
    template <typename T>
    static int Legacy(const std::optional<T>& value, void* arg) {
        if (!value) return -EOPNOTSUPP;
        *static_cast<T*>(arg) = *value;
        return 0;
    }
    short Revents(const pollfd& p) const {
        auto it = m_nodes.find(p.fd);
        if (it == m_nodes.end()) return POLLNVAL;
        const Node& node = it->second;
        // Tested before the unplugged state, so a wake descriptor still works when the device is
        // gone and a blocked reader can be stopped.
        if (node.kind == Kind::Wake) return node.signalled ? POLLIN : 0;
        if (m_unplugged) return POLLERR | POLLHUP;
        if (node.kind == Kind::Dvr) return m_dvr.empty() ? 0 : POLLIN;
        // The event is reported only if the caller asked for POLLPRI, and goes away once
        // FE_GET_EVENT has taken it.
        if (node.kind == Kind::Frontend && raisesEvents && Locked() && !m_eventTaken)
            return static_cast<short>(p.events & POLLPRI);
        return 0;
    }

    const DvbFrontEndInfo m_info = FakeInfo();
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<int, Node> m_nodes;
    int m_nextFd = 100;
    bool m_unplugged = false;
    // Has no value before the first tuning, so the frontend starts unlocked.
    std::optional<Clock::time_point> m_lockAt;
    bool m_eventTaken = false;
    std::deque<Chunk> m_dvr;
    std::vector<std::vector<Property>> m_tunings;
    unsigned long m_dvrBufferSize = 0;
    int m_statusReads = 0;
};

}  // namespace dvb_test
