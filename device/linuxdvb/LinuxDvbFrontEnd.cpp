/*
 * Runs one Linux DVB frontend: opens its frontend and dvr nodes, tunes, waits for the lock, and
 * reads signal figures into m_state. m_open says that the device is wanted, m_present that its
 * nodes are open; after a loss only m_present is cleared, and the next tuning or status call tries
 * to reopen the nodes and restore the tuning and filters. Where several locks are needed, they are
 * taken in the order m_readLock, m_streamLock, m_feLock. Methods ending in Locked rely on the
 * caller holding the locks for what they touch.
 */
#include "device/linuxdvb/LinuxDvbFrontEnd.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <linux/dvb/dmx.h>
#include <linux/dvb/frontend.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/LogFile.h"
#include "device/linuxdvb/DvbDeviceHolder.h"

namespace {

using Clock = std::chrono::steady_clock;

// The longest one wait for a frontend event lasts before the status is read again: drivers
// that raise no event on a lock are still seen locking without a fixed pause.
constexpr int kStatusPollMs = 20;

std::uint32_t KernelSystem(DeliverySystem system) {
    switch (system) {
        case DeliverySystem::DvbT:
            return SYS_DVBT;
        case DeliverySystem::DvbT2:
            return SYS_DVBT2;
        case DeliverySystem::DvbC:
            return SYS_DVBC_ANNEX_A;
        case DeliverySystem::DvbS:
            return SYS_DVBS;
        case DeliverySystem::DvbS2:
            return SYS_DVBS2;
    }
    return SYS_UNDEFINED;
}

// Zeroed as a whole, so the reserved fields do not reach the kernel with stray stack contents.
dtv_property Property(std::uint32_t cmd, std::uint32_t data = 0) {
    dtv_property p;
    std::memset(&p, 0, sizeof p);
    p.cmd = cmd;
    p.u.data = data;
    return p;
}

DvbStat StatOf(const dtv_property& p) {
    DvbStat s;
    // A length of 0 means the driver has no such figure; the scale then stays 0, which the callers
    // read as not available.
    if (p.u.st.len == 0) return s;
    const dtv_stats& first = p.u.st.stat[0];
    s.scale = first.scale;
    // Decibel values are signed (-60000 is -60 dBm), while counters and relative values are
    // unsigned, so the union member follows the scale.
    s.value =
        first.scale == FE_SCALE_DECIBEL ? first.svalue : static_cast<std::int64_t>(first.uvalue);
    return s;
}

}  // namespace

CLinuxDvbFrontEnd::CLinuxDvbFrontEnd(DvbFrontEndInfo info, std::shared_ptr<IDvbSysCalls> calls)
    : m_info(std::move(info)), m_calls(std::move(calls)) {
    // The wake object lives as long as this object, not just while the nodes are open, so Close
    // can signal it at any time.
    m_wake = m_calls->MakeWakeFd();
}

CLinuxDvbFrontEnd::~CLinuxDvbFrontEnd() {
    Close();
    // Closed last, because Close still signals it.
    if (m_wake >= 0) m_calls->Close(m_wake);
}

// Only these errors mean that the device has gone. Others, such as -EAGAIN, leave the nodes open.
bool CLinuxDvbFrontEnd::IsLoss(long error) {
    return error == -ENODEV || error == -EIO || error == -ENXIO;
}

bool CLinuxDvbFrontEnd::Supports(DeliverySystem system) const {
    // A frontend that lists no delivery systems is taken as plain DVB-T.
    if (m_info.systems.empty()) return system == DeliverySystem::DvbT;
    return std::find(m_info.systems.begin(), m_info.systems.end(), system) != m_info.systems.end();
}

// ---------------------------------------------------------------------------------------------
// Opening and losing the nodes

bool CLinuxDvbFrontEnd::OpenNodesLocked() {
    // Non-blocking, so the loops that empty the event queue end with an error when no event is
    // left instead of waiting for one.
    const int fe = m_calls->Open(m_info.frontendPath.c_str(), O_RDWR | O_NONBLOCK);
    const std::string* failedPath = &m_info.frontendPath;
    int dvr = -1;
    if (fe >= 0) {
        dvr = m_calls->Open(m_info.dvrPath.c_str(), O_RDONLY | O_NONBLOCK);
        // The dvr node is tried only after the frontend opened, so failedPath names the node that
        // really failed.
        failedPath = &m_info.dvrPath;
    }
    if (fe < 0 || dvr < 0) {
        // Both nodes or none: a frontend left open here would keep the device busy for the next
        // attempt.
        if (fe >= 0) m_calls->Close(fe);
        const int error = fe < 0 ? -fe : -dvr;
        const DvbOpenProblem problem = DvbOpenProblemOf(error);
        std::string holder;
        if (problem == DvbOpenProblem::Busy) holder = FindDeviceHolder(*failedPath, m_procRoot);
        // EnsurePresent comes here again and again while a device is away, so only a change of
        // problem or holder is logged.
        if (problem != m_problem || holder != m_holder)
            LogPrintf("Cannot open %s: %s%s%s\n", failedPath->c_str(), std::strerror(error),
                      holder.empty() ? "" : ", held by ", holder.c_str());
        m_problem = problem;
        m_holder = holder;
        return false;
    }
    // A bigger dvr buffer rides out a busy moment of the reader; the driver's own size is kept
    // when it refuses.
    m_calls->Ioctl(dvr, DMX_SET_BUFFER_SIZE, reinterpret_cast<void*>(kDvrBufferBytes));
    m_fe = fe;
    m_dvr = dvr;
    m_problem = DvbOpenProblem::None;
    m_holder.clear();
    // A reopened frontend may count from zero, so growth must not be measured against the old
    // values.
    m_figures.Reset();
    return true;
}

// May be called with the nodes already closed: descriptors of -1 are skipped and the filter list
// is empty.
void CLinuxDvbFrontEnd::CloseNodesLocked() {
    for (const Filter& f : m_filters) m_calls->Close(f.fd);
    m_filters.clear();
    if (m_dvr >= 0) m_calls->Close(m_dvr);
    if (m_fe >= 0) m_calls->Close(m_fe);
    m_dvr = m_fe = -1;
    // Kept and staged bytes belong to the old stream; joined to a new one they would form broken
    // packets.
    m_aligner.Clear();
    m_stagedStart = m_stagedEnd = 0;
}

int CLinuxDvbFrontEnd::Open() {
    // Without a wake object another thread could not end a wait, so the device is not opened at
    // all.
    if (m_wake < 0) return 0;
    std::lock_guard<std::mutex> read(m_readLock);
    std::lock_guard<std::mutex> stream(m_streamLock);
    std::lock_guard<std::mutex> fe(m_feLock);
    // A second Open succeeds without touching the nodes, even while the device is lost;
    // EnsurePresent handles the reopening.
    if (m_open) return 1;
    if (!OpenNodesLocked()) return 0;
    m_open = true;
    m_present = true;
    m_lossLogged = false;
    return 1;
}

void CLinuxDvbFrontEnd::Close() {
    // Signalled before the locks are taken: a reader waiting with m_readLock held would otherwise
    // keep Close standing here.
    if (m_wake >= 0) m_calls->Signal(m_wake);
    std::lock_guard<std::mutex> read(m_readLock);
    std::lock_guard<std::mutex> stream(m_streamLock);
    std::lock_guard<std::mutex> fe(m_feLock);
    CloseNodesLocked();
    m_streaming = false;
    m_open = false;
    m_present = false;
    m_state.SetLocked(false);
}

// Closes the nodes after a loss but leaves m_open, m_tuned and m_streaming alone, which is what
// lets EnsurePresent restore everything. holdsRead must be true when the calling thread already
// owns m_readLock, since locking it twice would deadlock. The caller must hold neither
// m_streamLock nor m_feLock.
void CLinuxDvbFrontEnd::LoseNodes(bool holdsRead) {
    m_calls->Signal(m_wake);
    std::unique_lock<std::mutex> read(m_readLock, std::defer_lock);
    if (!holdsRead) read.lock();
    std::lock_guard<std::mutex> stream(m_streamLock);
    std::lock_guard<std::mutex> fe(m_feLock);
    // Two threads can notice the same loss; the second finds the work done.
    if (!m_present) return;
    CloseNodesLocked();
    m_present = false;
    m_state.SetLocked(false);
    m_state.SetLevel(0);
    m_state.SetQuality(0);
    m_state.SetBitErrors(CDvbSignalFigures::kNoLockErrors);
    // The exchange lets one message through per loss; the flag is cleared when the nodes open
    // again.
    if (!m_lossLogged.exchange(true))
        LogPrintf("*** DVB frontend %s not responding! ***\n", m_info.frontendPath.c_str());
}

// Returns true when the nodes are open, reopening them if needed. It takes all three locks itself,
// so it must be called with none of them held.
bool CLinuxDvbFrontEnd::EnsurePresent() {
    if (m_present) return true;
    if (!m_open) return false;
    std::lock_guard<std::mutex> read(m_readLock);
    std::lock_guard<std::mutex> stream(m_streamLock);
    std::lock_guard<std::mutex> fe(m_feLock);
    // Checked again under the locks, as another thread may have reopened the nodes while this one
    // waited.
    if (m_present) return true;
    if (!m_open || !OpenNodesLocked()) return false;
    m_present = true;
    m_lossLogged = false;
    LogPrintf("DVB frontend %s is back\n", m_info.frontendPath.c_str());
    // The lock is not waited for here: the next status read sees it.
    if (m_tuned) SendTuningLocked(m_lastRequest);
    // Closing the nodes dropped the filters but not m_streaming, so a running stream gets them set
    // up anew.
    if (m_streaming) ApplyFiltersLocked();
    return true;
}

DvbOpenProblem CLinuxDvbFrontEnd::OpenProblem(std::string* holder) const {
    std::lock_guard<std::mutex> fe(m_feLock);
    if (holder) *holder = m_holder;
    return m_problem;
}

// A device of another kind has no such record: the result is None and the holder is emptied.
DvbOpenProblem OpenProblemOf(const IFrontEnd& device, std::string* holder) {
    if (const auto* dvb = dynamic_cast<const CLinuxDvbFrontEnd*>(&device))
        return dvb->OpenProblem(holder);
    if (holder) holder->clear();
    return DvbOpenProblem::None;
}

// ---------------------------------------------------------------------------------------------
// Tuning and the signal

bool CLinuxDvbFrontEnd::SendTuningLocked(const TuneRequest& request) {
    std::vector<dtv_property> props;
    // The kernel handles the properties in order: the clear must come first, or it would wipe the
    // settings, and DTV_TUNE last, as it starts the tuning with what was set before it.
    props.push_back(Property(DTV_CLEAR));
    props.push_back(Property(DTV_DELIVERY_SYSTEM, KernelSystem(request.system)));
    // The request is in kHz and the property in Hz: 506000 goes out as 506000000.
    props.push_back(
        Property(DTV_FREQUENCY, static_cast<std::uint32_t>(request.frequencyKHz) * 1000u));
    props.push_back(
        Property(DTV_BANDWIDTH_HZ, static_cast<std::uint32_t>(request.bandwidthMHz) * 1000000u));
    // A negative stream id, meaning none was asked for, goes out as 0.
    if (request.system == DeliverySystem::DvbT2)
        props.push_back(
            Property(DTV_STREAM_ID, static_cast<std::uint32_t>(std::max(request.streamId, 0))));
    props.push_back(Property(DTV_TUNE));
    dtv_properties list{static_cast<std::uint32_t>(props.size()), props.data()};
    // Success means only that the driver took the request; the lock comes later.
    const int r = m_calls->Ioctl(m_fe, FE_SET_PROPERTY, &list);
    if (r < 0) {
        LogPrintf("Tuning %s to %d kHz failed: %s\n", m_info.frontendPath.c_str(),
                  request.frequencyKHz, std::strerror(-r));
        return false;
    }
    return true;
}

// On failure *status is 0, so a test for the lock bit fails without a look at the result.
int CLinuxDvbFrontEnd::ReadFrontendStatusLocked(unsigned* status) {
    fe_status_t s{};
    const int r = m_calls->Ioctl(m_fe, FE_READ_STATUS, &s);
    *status = r < 0 ? 0u : static_cast<unsigned>(s);
    return r;
}

// Polls the status until lock, loss or the deadline. m_feLock stays held throughout, so other
// users of the frontend wait up to m_lockTimeoutMs.
bool CLinuxDvbFrontEnd::WaitForLockLocked() {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_lockTimeoutMs);
    for (;;) {
        unsigned status = 0;
        const int r = ReadFrontendStatusLocked(&status);
        // Other read errors count as not locked yet, and the wait goes on.
        if (IsLoss(r)) return false;
        if (status & FE_HAS_LOCK) return true;
        const Clock::time_point now = Clock::now();
        // Tested after the status, so even a timeout of 0 gets one look at the lock.
        if (now >= deadline) return false;
        // Rounded up, because a remainder under 1 ms would otherwise become a poll of 0 and spin.
        // With 7.3 ms left the poll lasts 8 ms, with 500 ms left it lasts 20 ms.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        pollfd fd{m_fe, POLLPRI, 0};
        const int timeout = static_cast<int>(std::min<long long>(left.count(), kStatusPollMs));
        if (m_calls->Poll(&fd, 1, timeout) > 0 && (fd.revents & POLLPRI)) {
            // The events only wake the wait; the status read above decides.
            dvb_frontend_event event{};
            // Bounded, so a driver that keeps delivering events cannot hold the loop past its
            // deadline.
            for (int i = 0; i < 16 && m_calls->Ioctl(m_fe, FE_GET_EVENT, &event) >= 0; ++i) {
            }
        }
    }
}

// The channel is not compared, since it does not go to the driver: two channels on the same
// frequency, bandwidth and system are one tuning.
bool CLinuxDvbFrontEnd::SameTuning(const TuneRequest& a, const TuneRequest& b) {
    if (a.frequencyKHz != b.frequencyKHz || a.bandwidthMHz != b.bandwidthMHz ||
        a.system != b.system)
        return false;
    // The PLP goes out only for DVB-T2, as 0 when none is asked.
    return a.system != DeliverySystem::DvbT2 || std::max(a.streamId, 0) == std::max(b.streamId, 0);
}

bool CLinuxDvbFrontEnd::StillLockedOnLocked(const TuneRequest& request) {
    if (!m_tuned || !m_present || m_fe < 0 || !SameTuning(request, m_lastRequest)) return false;
    unsigned status = 0;
    // The lock is read afresh from the driver; m_state may be older than a signal drop.
    return ReadFrontendStatusLocked(&status) >= 0 && (status & FE_HAS_LOCK) != 0;
}

// Returns 1 only with a lock. The work is split into blocks because EnsurePresent and LoseNodes
// take m_feLock themselves and would deadlock if it were still held.
int CLinuxDvbFrontEnd::Tune(const TuneRequest& request) {
    if (!Supports(request.system)) return 0;
    // Without the device the status keeps its values.
    if (!m_open && !Open()) return 0;
    {
        std::lock_guard<std::mutex> fe(m_feLock);
        // Another service of the multiplex the frontend is locked on: a new tuning would only
        // lose the lock and the packets for the time the lock takes, so none is sent.
        if (StillLockedOnLocked(request)) {
            // Stored although nothing is sent, so the record follows the service now asked for.
            m_lastRequest = request;
            m_state.SetTuning(request.frequencyKHz, request.channel, request.bandwidthMHz);
            m_state.SetLocked(true);
            return 1;
        }
        // Stored before the nodes are tried, so a device that comes back gets this tuning.
        m_lastRequest = request;
        m_tuned = true;
        m_state.SetTuning(request.frequencyKHz, request.channel, request.bandwidthMHz);
        m_state.SetLocked(false);
    }
    if (!EnsurePresent()) return 0;
    bool lost = false, locked = false;
    {
        std::lock_guard<std::mutex> fe(m_feLock);
        // The lock was free for a moment after EnsurePresent, so another thread may have closed
        // the nodes.
        if (m_fe < 0) return 0;
        // Events of the previous tuning would wake the wait for nothing.
        dvb_frontend_event event{};
        for (int i = 0; i < 64 && m_calls->Ioctl(m_fe, FE_GET_EVENT, &event) >= 0; ++i) {
        }
        // Errors counted on the previous multiplex must not show up in the first reading of the
        // new one.
        m_figures.Reset();
        locked = SendTuningLocked(request) && WaitForLockLocked();
        unsigned status = 0;
        // Read once more to tell a lost device from a mere lack of signal; only the former closes
        // the nodes.
        lost = !locked && IsLoss(ReadFrontendStatusLocked(&status));
        m_state.SetLocked(locked);
    }
    if (lost) LoseNodes(false);
    if (!locked) LogPrintf("*** No Signal! ***\n");
    return locked ? 1 : 0;
}

// Expects a fresh raw. If the property call fails as a whole, its scales stay 0 and the three
// older calls below are all tried.
void CLinuxDvbFrontEnd::ReadFiguresLocked(DvbRawFigures* raw) {
    dtv_property props[8];
    const std::uint32_t cmds[8] = {DTV_STAT_SIGNAL_STRENGTH,      DTV_STAT_CNR,
                                   DTV_STAT_PRE_ERROR_BIT_COUNT,  DTV_STAT_PRE_TOTAL_BIT_COUNT,
                                   DTV_STAT_POST_ERROR_BIT_COUNT, DTV_STAT_POST_TOTAL_BIT_COUNT,
                                   DTV_STAT_ERROR_BLOCK_COUNT,    DTV_STAT_TOTAL_BLOCK_COUNT};
    // cmds and out must keep the same order, as the index alone ties a reply to its field.
    for (int i = 0; i < 8; ++i) props[i] = Property(cmds[i]);
    dtv_properties list{8, props};
    if (m_calls->Ioctl(m_fe, FE_GET_PROPERTY, &list) >= 0) {
        DvbStat* out[8] = {&raw->strength,   &raw->cnr,       &raw->preErrors,   &raw->preTotal,
                           &raw->postErrors, &raw->postTotal, &raw->blockErrors, &raw->blockTotal};
        for (int i = 0; i < 8; ++i) *out[i] = StatOf(props[i]);
    }
    // The figures a driver does not give as statistics, from the older calls.
    if (raw->strength.scale != FE_SCALE_DECIBEL && raw->strength.scale != FE_SCALE_RELATIVE) {
        std::uint16_t v = 0;
        // A refused call leaves the flag false, so the 0 stored beside it is not taken for a
        // reading.
        raw->hasLegacyStrength = m_calls->Ioctl(m_fe, FE_READ_SIGNAL_STRENGTH, &v) >= 0;
        raw->legacyStrength = v;
    }
    if (raw->cnr.scale != FE_SCALE_DECIBEL && raw->cnr.scale != FE_SCALE_RELATIVE) {
        std::uint16_t v = 0;
        raw->hasLegacySnr = m_calls->Ioctl(m_fe, FE_READ_SNR, &v) >= 0;
        raw->legacySnr = v;
    }
    // One counter is enough to skip the legacy BER, the same condition under which Apply ignores
    // it.
    if (raw->postErrors.scale != FE_SCALE_COUNTER && raw->preErrors.scale != FE_SCALE_COUNTER &&
        raw->blockErrors.scale != FE_SCALE_COUNTER) {
        std::uint32_t v = 0;
        raw->hasLegacyBer = m_calls->Ioctl(m_fe, FE_READ_BER, &v) >= 0;
        raw->legacyBer = v;
    }
}

// Returns 1 when a status was read and m_state brought up to date, whether or not there is a lock.
int CLinuxDvbFrontEnd::UpdateSignalStatus() {
    if (!m_open || !EnsurePresent()) return 0;
    bool lost = false;
    {
        std::lock_guard<std::mutex> fe(m_feLock);
        if (m_fe < 0) return 0;
        unsigned status = 0;
        const int r = ReadFrontendStatusLocked(&status);
        if (IsLoss(r)) {
            lost = true;
        } else if (r >= 0) {
            const bool locked = (status & FE_HAS_LOCK) != 0;
            DvbRawFigures raw;
            // Read without a lock too: level and quality still count then, while Apply sets the
            // error count to kNoLockErrors.
            ReadFiguresLocked(&raw);
            const CDvbSignalFigures::Figures f = m_figures.Apply(raw, locked);
            m_state.SetLocked(locked);
            m_state.SetLevel(f.level);
            m_state.SetQuality(f.quality);
            m_state.SetBitErrors(f.bitErrors);
            return 1;
        } else {
            // A passing error leaves the nodes open and m_state at its last values.
            return 0;
        }
    }
    if (lost) LoseNodes(false);
    return 0;
}

// The result says whether the status could be read, the flag whether there is a lock. m_state is
// left alone unless the device turns out to be lost.
int CLinuxDvbFrontEnd::ReadStatusFlag(int* flag) {
    if (flag) *flag = 0;
    if (!m_open || !EnsurePresent()) return 0;
    int r;
    {
        std::lock_guard<std::mutex> fe(m_feLock);
        if (m_fe < 0) return 0;
        unsigned status = 0;
        r = ReadFrontendStatusLocked(&status);
        if (r >= 0 && flag) *flag = (status & FE_HAS_LOCK) ? 1 : 0;
    }
    // Done after the block, because LoseNodes takes m_feLock itself.
    if (IsLoss(r)) LoseNodes(false);
    return r >= 0 ? 1 : 0;
}

std::unique_ptr<CLinuxDvbFrontEnd> MakeLinuxDvbFrontEnd(const DvbFrontEndInfo& info,
                                                        std::shared_ptr<IDvbSysCalls> calls) {
    return std::make_unique<CLinuxDvbFrontEnd>(info, std::move(calls));
}

std::unique_ptr<IFrontEnd> MakeLinuxDvbFrontEnd(const DvbFrontEndInfo& info) {
    // The same device on the real system calls; the overload above takes any IDvbSysCalls.
    return MakeLinuxDvbFrontEnd(info, RealDvbSysCalls());
}
