#pragma once
// CLinuxDvbFrontEnd: one frontend of a Linux DVB adapter (DVB API 5) behind IFrontEnd: its
// frontend node tunes and reports the signal, one demux filter per PID (each on its own demux
// descriptor, output to the dvr) selects the packets, and the dvr node delivers them.
//
// Tune sends one property list (clear, delivery system, frequency, bandwidth, the PLP for
// DVB-T2, tune) and waits for the lock on the frontend's events and status, at most the lock
// time-out; nothing else pauses. The PID set has any size; kWholeMultiplex asks for one filter
// on PID 0x2000, which the kernel reads as "every packet".
//
// A node that fails with ENODEV, EIO or ENXIO is taken as unplugged: every descriptor is closed
// at once (a driver cannot finish its disconnect while they are open), the status reads as
// unlocked and unanswered, so the viewer shows "No Signal", and each later Tune or status read
// tries the nodes again; once they answer, the last tuning is sent again and the stream's
// filters are set again. IsOpen() stays true meanwhile: the viewer still uses the device.
//
// Locks, always taken in this order: m_readLock (the dvr reader's part packet), m_streamLock
// (the filters and the PID set), m_feLock (the frontend). A blocked ReadStream holds only
// m_readLock and is woken at once through the wake descriptor by StopStream and Close.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/FrontEnd.h"
#include "device/TunerState.h"
#include "device/linuxdvb/DvbFrontEndInfo.h"
#include "device/linuxdvb/DvbPacketAligner.h"
#include "device/linuxdvb/DvbSignalFigures.h"
#include "device/linuxdvb/DvbSysCalls.h"

class CLinuxDvbFrontEnd : public IFrontEnd {
public:
    static constexpr int kDefaultLockTimeoutMs = 2000;
    // The longest one ReadStream waits for data before it returns 0.
    static constexpr int kDefaultReadWaitMs = 100;
    // The dvr's buffer: about 1.2 s of a 50 Mbit/s multiplex.
    static constexpr unsigned long kDvrBufferBytes = 188ul * 1024 * 40;
    // Overflows closer together than this are one burst, logged once.
    static constexpr std::chrono::seconds kOverflowBurstGap{1};
    // Reads into buffers of at least this size go straight into them; smaller ones are served
    // from a staging buffer of kStagedBytes.
    static constexpr std::size_t kDirectReadBytes = 188 * 8;
    static constexpr std::size_t kStagedBytes = 188 * 64;

    CLinuxDvbFrontEnd(DvbFrontEndInfo info, std::shared_ptr<IDvbSysCalls> calls);
    ~CLinuxDvbFrontEnd() override;
    CLinuxDvbFrontEnd(const CLinuxDvbFrontEnd&) = delete;
    CLinuxDvbFrontEnd& operator=(const CLinuxDvbFrontEnd&) = delete;

    int Open() override;
    void Close() override;
    bool IsOpen() const override { return m_open.load(); }
    bool Supports(DeliverySystem system) const override;

    using IFrontEnd::Tune;
    // A delivery system the frontend does not list gets 0 without a request or a change of the
    // status; a closed device is opened first. The tuning the frontend is locked on already
    // (another service of the same multiplex) sends nothing and returns 1 at once.
    int Tune(const TuneRequest& request) override;
    int UpdateSignalStatus() override;
    FrontEndStatus Status() const override { return m_state.Get(); }
    // FE_HAS_LOCK of the frontend's status.
    int ReadStatusFlag(int* flag) override;

    int SetPidFilter(std::uint16_t* pids) override;
    int SetPidSet(const std::vector<std::uint16_t>& pids) override;
    int MaxPids() const override { return 0; }
    int StartStream() override;
    int StopStream() override;
    int FlushStream() override;
    std::uint32_t ReadStream(std::uint8_t* buffer, std::int32_t size) override;

    // Why the last Open (or re-open after an unplug) failed, and the holder's name when the
    // frontend was busy and /proc tells it (else empty).
    DvbOpenProblem OpenProblem(std::string* holder = nullptr) const;
    // False from an unplug until the nodes answer again.
    bool NodesPresent() const { return m_present.load(); }
    std::uint64_t Overflows() const { return m_overflows.load(); }
    const DvbFrontEndInfo& Info() const { return m_info; }

    // For tests; set before other threads use the object.
    void SetLockTimeoutMs(int milliseconds) { m_lockTimeoutMs = milliseconds; }
    void SetReadWaitMs(int milliseconds) { m_readWaitMs = milliseconds; }
    void SetProcRoot(std::string procRoot) { m_procRoot = std::move(procRoot); }

private:
    struct Filter {
        std::uint16_t pid;
        int fd;
    };

    // Opens the frontend and dvr nodes; every lock held. Notes the problem when it fails.
    bool OpenNodesLocked();
    void CloseNodesLocked();
    // The nodes failed: closes them (takes every lock; the caller holds none but m_readLock
    // when `holdsRead`).
    void LoseNodes(bool holdsRead);
    // Opens the nodes again after an unplug, re-tunes and re-sets the filters. True when the
    // nodes are there (again).
    bool EnsurePresent();

    // Frequency, bandwidth, delivery system and (for DVB-T2) PLP alike.
    static bool SameTuning(const TuneRequest& a, const TuneRequest& b);
    // The last tuning was `request` and the frontend still has its lock; m_feLock held.
    bool StillLockedOnLocked(const TuneRequest& request);
    bool SendTuningLocked(const TuneRequest& request);
    bool WaitForLockLocked();
    // FE_READ_STATUS; -errno when it failed.
    int ReadFrontendStatusLocked(unsigned* status);
    void ReadFiguresLocked(DvbRawFigures* raw);

    // The filters follow m_pids while streaming; m_streamLock held.
    void ApplyFiltersLocked();
    bool AddFilterLocked(std::uint16_t pid);
    void RemoveFiltersLocked();
    void DrainDvrLocked();
    // One poll and read of the dvr into `buffer`, aligned; m_readLock held.
    std::size_t ReadDvrLocked(std::uint8_t* buffer, std::size_t capacity);
    std::uint32_t TakeStagedLocked(std::uint8_t* buffer, std::size_t capacity);
    void WaitForWake(int milliseconds);

    static bool IsLoss(long error);

    const DvbFrontEndInfo m_info;
    const std::shared_ptr<IDvbSysCalls> m_calls;
    int m_lockTimeoutMs = kDefaultLockTimeoutMs;
    int m_readWaitMs = kDefaultReadWaitMs;
    std::string m_procRoot = "/proc";

    std::mutex m_readLock;
    CDvbPacketAligner m_aligner;                           // m_readLock
    std::chrono::steady_clock::time_point m_lastOverflow;  // m_readLock
    bool m_overflowSeen = false;                           // m_readLock
    std::vector<std::uint8_t> m_staged;                    // m_readLock
    std::size_t m_stagedStart = 0, m_stagedEnd = 0;        // m_readLock

    mutable std::mutex m_streamLock;
    std::vector<std::uint16_t> m_pids{0};  // m_streamLock; PID 0 always passes
    std::vector<Filter> m_filters;         // m_streamLock
    std::atomic<bool> m_streaming{false};  // written under m_streamLock

    mutable std::mutex m_feLock;
    TuneRequest m_lastRequest;                        // m_feLock
    bool m_tuned = false;                             // m_feLock
    CDvbSignalFigures m_figures;                      // m_feLock
    DvbOpenProblem m_problem = DvbOpenProblem::None;  // m_feLock
    std::string m_holder;                             // m_feLock

    // Written with every lock held, so any one lock reads them steady.
    int m_fe = -1;
    int m_dvr = -1;
    int m_wake = -1;  // made once, lives as long as the object
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_present{false};
    std::atomic<bool> m_lossLogged{false};
    std::atomic<std::uint64_t> m_overflows{0};
    CTunerState m_state;
};

// The Linux DVB device on the given system calls (tests, benchmarks); MakeLinuxDvbFrontEnd
// uses the C library's.
std::unique_ptr<CLinuxDvbFrontEnd> MakeLinuxDvbFrontEnd(const DvbFrontEndInfo& info,
                                                        std::shared_ptr<IDvbSysCalls> calls);
// What LinuxDvbFrontEnd's OpenProblem says for a Linux DVB device, None for any other.
DvbOpenProblem OpenProblemOf(const IFrontEnd& device, std::string* holder = nullptr);
