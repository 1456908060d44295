// CLinuxDvbFrontEnd's stream: the demux filters and the dvr reads.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <linux/dvb/dmx.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/LogFile.h"
#include "device/linuxdvb/LinuxDvbFrontEnd.h"

// Rewrites the caller's table in place: each of the kPidSlots entries at 0x1FFF or above becomes
// 0. Zero can stand for an unused slot because SetPidSet puts PID 0 into the set anyway and drops
// duplicates.
int CLinuxDvbFrontEnd::SetPidFilter(std::uint16_t* pids) {
    if (!pids) return 0;
    std::vector<std::uint16_t> set;
    for (int i = 0; i < kPidSlots; ++i) {
        if (pids[i] >= 0x1FFF) pids[i] = 0;
        set.push_back(pids[i]);
    }
    return SetPidSet(set);
}

// Turns the list into the form the filters need: sorted, without duplicates and with PID 0, or
// kWholeMultiplex alone. For example {0x200, 0x100, 0x200, 0x1FFF} becomes {0, 0x100, 0x200}.
int CLinuxDvbFrontEnd::SetPidSet(const std::vector<std::uint16_t>& pids) {
    std::vector<std::uint16_t> set{0};
    for (std::uint16_t pid : pids) {
        if (pid == kWholeMultiplex) {
            set = {kWholeMultiplex};
            break;
        }
        if (pid < 0x1FFF) set.push_back(pid);
    }
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    std::lock_guard<std::mutex> stream(m_streamLock);
    // The set is stored even when the device is closed or not streaming, so the next StartStream
    // applies it; the 0 returned below only tells that the device is not open.
    m_pids = std::move(set);
    if (!m_open) return 0;
    if (m_streaming && m_present) ApplyFiltersLocked();
    return 1;
}

// Gives one PID its own demux descriptor. The filter enters m_filters only after the kernel has
// accepted it, so a PID that failed is tried again by the next ApplyFiltersLocked.
bool CLinuxDvbFrontEnd::AddFilterLocked(std::uint16_t pid) {
    const int fd = m_calls->Open(m_info.demuxPath.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        LogPrintf("Cannot open %s: %s\n", m_info.demuxPath.c_str(), std::strerror(-fd));
        return false;
    }
    dmx_pes_filter_params params;
    std::memset(&params, 0, sizeof params);
    params.pid = pid;
    params.input = DMX_IN_FRONTEND;
    // Sends the packets of this PID to the dvr node, where those of all the filters come out as
    // one stream for ReadDvrLocked.
    params.output = DMX_OUT_TS_TAP;
    params.pes_type = DMX_PES_OTHER;
    // The filter runs as soon as it is set, so no separate DMX_START follows.
    params.flags = DMX_IMMEDIATE_START;
    const int r = m_calls->Ioctl(fd, DMX_SET_PES_FILTER, &params);
    if (r < 0) {
        LogPrintf("Cannot filter PID 0x%X on %s: %s\n", pid, m_info.demuxPath.c_str(),
                  std::strerror(-r));
        // The descriptor is not in m_filters yet, so RemoveFiltersLocked would never close it.
        m_calls->Close(fd);
        return false;
    }
    m_filters.push_back({pid, fd});
    return true;
}

void CLinuxDvbFrontEnd::ApplyFiltersLocked() {
    // Filters that stay keep running, so a change of service in the multiplex loses none of the
    // packets of the PIDs both share.
    auto keep = std::stable_partition(m_filters.begin(), m_filters.end(), [&](const Filter& f) {
        // The binary search needs m_pids in ascending order, which SetPidSet ensures. With filters
        // on {0, 0x100, 0x101} and m_pids {0, 0x100, 0x200}, 0x101 is closed and 0x200 opened.
        return std::binary_search(m_pids.begin(), m_pids.end(), f.pid);
    });
    for (auto it = keep; it != m_filters.end(); ++it) {
        m_calls->Ioctl(it->fd, DMX_STOP, nullptr);
        m_calls->Close(it->fd);
    }
    m_filters.erase(keep, m_filters.end());
    for (std::uint16_t pid : m_pids) {
        const bool present = std::any_of(m_filters.begin(), m_filters.end(),
                                         [&](const Filter& f) { return f.pid == pid; });
        if (!present) AddFilterLocked(pid);
    }
}

// Leaves m_pids as it is, so a later StartStream sets the same selection again.
void CLinuxDvbFrontEnd::RemoveFiltersLocked() {
    for (const Filter& f : m_filters) {
        m_calls->Ioctl(f.fd, DMX_STOP, nullptr);
        m_calls->Close(f.fd);
    }
    m_filters.clear();
}

int CLinuxDvbFrontEnd::StartStream() {
    if (!m_open) return 0;
    // Comes before m_streamLock is taken, because opening the nodes again needs every lock and the
    // mutexes are not recursive.
    EnsurePresent();
    std::lock_guard<std::mutex> stream(m_streamLock);
    m_streaming = true;
    if (!m_present) return 0;  // the filters are set when the device comes back
    ApplyFiltersLocked();
    // One working filter is enough for success; PIDs that could not be set are only logged.
    return m_filters.empty() ? 0 : 1;
}

int CLinuxDvbFrontEnd::StopStream() {
    // Signalled before the lock is taken, so that a reader waiting in the poll returns at once
    // instead of sitting out its wait time.
    if (m_wake >= 0) m_calls->Signal(m_wake);
    std::lock_guard<std::mutex> stream(m_streamLock);
    m_streaming = false;
    RemoveFiltersLocked();
    return m_open ? 1 : 0;
}

void CLinuxDvbFrontEnd::DrainDvrLocked() {
    std::uint8_t scratch[188 * 64];
    // An overflow does not end the loop, as data may still follow it. The bound of 4096 reads,
    // about 49 MB, ends the drain even if packets keep arriving.
    for (int i = 0; i < 4096; ++i) {
        const ssize_t n = m_calls->Read(m_dvr, scratch, sizeof scratch);
        if (n <= 0 && n != -EOVERFLOW) break;
    }
}

int CLinuxDvbFrontEnd::FlushStream() {
    if (!m_open) return 0;
    // A reader blocked in the poll holds m_readLock; the signal makes it return, so the lock below
    // is free soon. The signal is drained once the lock is held, or it would cut the next read
    // short.
    if (m_wake >= 0) m_calls->Signal(m_wake);
    std::lock_guard<std::mutex> read(m_readLock);
    m_aligner.Clear();
    m_stagedStart = m_stagedEnd = 0;
    if (m_wake >= 0) m_calls->Drain(m_wake);
    std::lock_guard<std::mutex> stream(m_streamLock);
    if (m_present && m_dvr >= 0) DrainDvrLocked();
    return 1;
}

void CLinuxDvbFrontEnd::WaitForWake(int milliseconds) {
    if (m_wake < 0) return;
    pollfd fd{m_wake, POLLIN, 0};
    if (m_calls->Poll(&fd, 1, milliseconds) > 0) m_calls->Drain(m_wake);
}

std::uint32_t CLinuxDvbFrontEnd::ReadStream(std::uint8_t* buffer, std::int32_t size) {
    constexpr std::size_t kPacket = CDvbPacketAligner::kPacket;
    if (!buffer || size < static_cast<std::int32_t>(kPacket)) return 0;
    // Rounds down to whole packets: with 188 bytes each, a size of 1000 gives 940.
    const std::size_t capacity = static_cast<std::size_t>(size) / kPacket * kPacket;
    std::unique_lock<std::mutex> read(m_readLock);
    // Staged packets go out before the state is checked, so they are still delivered after a stop
    // unless FlushStream discards them.
    if (m_stagedEnd > m_stagedStart) return TakeStagedLocked(buffer, capacity);
    if (!m_present || m_dvr < 0 || !m_streaming) {
        // Nothing to read: a short wait, so a caller's loop does not spin.
        read.unlock();
        WaitForWake(std::min(m_readWaitMs, 20));
        return 0;
    }
    // A large buffer is read into directly. A small one (a packet at a time) could not show
    // whether a packet's sync byte is followed by the next one's: it is served from a buffer of
    // this object's.
    if (capacity >= kDirectReadBytes)
        return static_cast<std::uint32_t>(ReadDvrLocked(buffer, capacity));
    if (m_staged.empty()) m_staged.resize(kStagedBytes);
    m_stagedStart = 0;
    m_stagedEnd = ReadDvrLocked(m_staged.data(), m_staged.size());
    return TakeStagedLocked(buffer, capacity);
}

std::uint32_t CLinuxDvbFrontEnd::TakeStagedLocked(std::uint8_t* buffer, std::size_t capacity) {
    const std::size_t n = std::min(capacity, m_stagedEnd - m_stagedStart);
    if (n) std::memcpy(buffer, m_staged.data() + m_stagedStart, n);
    m_stagedStart += n;
    return static_cast<std::uint32_t>(n);
}

// Puts the part packet kept from the last read at the front of the buffer, reads behind it and
// lets the aligner decide how many bytes are returned.
std::size_t CLinuxDvbFrontEnd::ReadDvrLocked(std::uint8_t* buffer, std::size_t capacity) {
    std::size_t have = m_aligner.Restore(buffer);
    pollfd fds[2] = {{m_dvr, POLLIN, 0}, {m_wake, POLLIN, 0}};
    const int ready = m_calls->Poll(fds, 2, m_readWaitMs);
    long error = 0;
    if (ready > 0 && (fds[1].revents & POLLIN)) {
        // A stop or a flush: return at once, what was kept stays kept.
        m_calls->Drain(m_wake);
    } else if (ready > 0 && fds[0].revents) {
        // Reached on whatever event the dvr reports, not just on data, so that a failed node shows
        // its error code through the read.
        const ssize_t n = m_calls->Read(m_dvr, buffer + have, capacity - have);
        if (n > 0)
            have += static_cast<std::size_t>(n);
        else if (n < 0)
            error = n;
    }
    if (error == -EOVERFLOW) {
        // The driver dropped what its buffer could not hold and goes on with fresh packets,
        // which do not continue the part packet kept.
        ++m_overflows;
        const auto now = std::chrono::steady_clock::now();
        if (!m_overflowSeen || now - m_lastOverflow > kOverflowBurstGap)
            LogPrintf("*** DVB stream overflow on %s: packets lost (%llu overflows) ***\n",
                      m_info.dvrPath.c_str(), static_cast<unsigned long long>(m_overflows.load()));
        m_overflowSeen = true;
        // The gap runs from the previous overflow, not from the last logged one: overflows half a
        // second apart stay one burst however long they go on.
        m_lastOverflow = now;
        m_aligner.Clear();
        return 0;
    }
    if (IsLoss(error)) {
        m_aligner.Clear();
        LoseNodes(true);
        return 0;
    }
    return m_aligner.Align(buffer, have, capacity);
}
