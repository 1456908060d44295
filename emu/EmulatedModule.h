#pragma once
// CEmulatedModule: a receiver module and its driver, in the process. It answers the driver
// requests of CDeviceIo through the IDriverPort seam and models what sits behind them:
//  - the channel decoder's register file; register 0x07 = 0x02 opens the I2C path to the
//    tuner, any other value closes it (tuner transfers on a closed path are not acknowledged);
//  - the decoder bandwidth, taken from the timing registers 0x31..0x35 (8/7/6 MHz sets);
//  - the tuner chip (TDA8274 at 0xC0 or TDA8275 at 0xC2): the synthesiser words written to it
//    are decoded back into the tuned frequency; its status read sets bit 6 while the
//    programmed value lies in the chip's band;
//  - lock: a multiplex whose centre lies within +-80 kHz of the decoded frequency and whose
//    bandwidth matches the decoder's; its signal figures appear in the decoder registers;
//  - the descriptor memory at 0xA0, the 8-entry PID filter and the stream: after StartStream
//    the locked multiplex's packets that pass the PID filter (PID 0 always passes) become due
//    at the multiplex's bit rate in real time, file looped and read in bounded chunks as it
//    plays, into a bounded backlog of copied packets (oldest dropped); StopStream ends delivery
//    (the backlog is kept until FlushStream or read after the next StartStream). Pacing needs no
//    thread: what is due is worked out from a steady clock whenever a request arrives.
// For tests it keeps a request log, injects faults and reports its decoded state.
//
// Thread use: every member may be called from any thread (one internal mutex). The module must
// outlive the handles it opened (CDeviceIo keeps its port alive for that).
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/DriverPort.h"
#include "emu/EmuConfig.h"
#include "emu/MuxStream.h"
#include "emu/SiTimeShift.h"

struct EmuRequest {
    std::uint32_t code = 0;
    std::vector<std::uint8_t> input;
    bool ok = false;
};

class CEmulatedModule : public IDriverPort {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr const char* kDevicePath = "emulated:vorn0";
    static constexpr std::int32_t kLockWindowKHz = 80;
    static constexpr std::size_t kRequestLogLimit = 100000;

    explicit CEmulatedModule(EmuConfig config);
    ~CEmulatedModule() override;
    CEmulatedModule(const CEmulatedModule&) = delete;
    CEmulatedModule& operator=(const CEmulatedModule&) = delete;

    // IDriverPort
    std::vector<std::string> EnumerateDevices() override;
    std::unique_ptr<IDriverHandle> OpenDevice(const std::string& path) override;
    std::string DriverVersion() override;

    const EmuConfig& Config() const { return m_config; }

    // --- Request log (every request that reached the module, in order) ---
    std::vector<EmuRequest> Requests() const;
    std::size_t CountRequests(std::uint32_t code) const;
    void ClearRequests();
    void SetRequestLogging(bool on);

    // --- Fault injection ---
    // The `nth` next request with `code` (1 = the very next) fails, and `count` - 1 more after it.
    void FailRequest(std::uint32_t code, int nth = 1, int count = 1);
    // The next `count` opens fail although the module is present.
    void FailOpen(int count = 1);
    // The module disappears: open handles fail from now on and it is no longer enumerated. Its
    // chips lose their state (decoder registers, synthesiser, PID filter, stream).
    void Unplug();
    void UnplugAfter(std::chrono::milliseconds delay);
    // Present again (handles opened before the unplug stay dead).
    void Replug();
    // Absent from the start or from now on; the same as Unplug / Replug.
    void SetPresent(bool present);
    bool IsPresent() const;
    // Changes a multiplex's signal figures (signal supervision tests).
    void SetMuxSignal(std::size_t mux, std::int32_t level, std::int32_t quality,
                      std::uint32_t bitErrors);

    // --- Decoded state ---
    // Frequency the tuner chip is programmed to, in kHz (0 before any programming).
    std::int32_t TunedFrequencyKHz() const;
    bool PllInBand() const;
    int DecoderBandwidthMHz() const;  // 0: the timing registers hold no known set
    bool PathOpen() const;
    bool Locked() const;
    int LockedMux() const;  // index into Config().muxes, -1 when none
    std::array<std::uint16_t, 8> PidTable() const;
    std::uint8_t DemodRegister(std::uint8_t reg) const;  // the stored (written) value
    std::uint8_t TunerRegister(std::uint8_t subAddress) const;
    bool Streaming() const;
    std::size_t BacklogPackets() const;
    // Packets lost to a full backlog (after a long gap without reads, skipped packets count
    // whether or not the PID filter would have passed them).
    std::uint64_t DroppedPackets() const;
    std::uint64_t MuxBitrate(std::size_t mux) const;
    // Whether a multiplex's file carries packets (false for a missing or unreadable one).
    bool MuxHasPackets(std::size_t mux) const;

    // Unpaced: ReadStream delivers as fast as it is read (benchmarks), still PID-filtered.
    void SetUnpaced(bool unpaced);

    // The stream reader's wait for the driver's next transfer (used by the handles): returns at
    // once when nothing streams (stopped, unpaced, not locked, unplugged), else when the
    // transfer period since the last stream read has passed or after `maxMs`.
    void WaitForStream(std::uint64_t generation, int maxMs);
    // How often the module's driver completes a stream transfer: a USB module's driver hands
    // its bulk transfers over at about this cadence, so a reader that asks more often only
    // finds a few packets.
    static constexpr std::chrono::milliseconds kTransferPeriod{10};

    // Answers one request (used by the handles).
    bool Transact(std::uint64_t generation, std::uint32_t code, const std::uint8_t* in,
                  std::uint32_t inLen, std::uint8_t* out, std::uint32_t outLen,
                  std::uint32_t* returned);

private:
    struct FailRule {
        std::uint32_t code;
        int skip;
        int count;
    };

    void CheckUnplugLocked(Clock::time_point now);
    void PowerOffLocked();
    bool ShouldFailLocked(std::uint32_t code);
    bool HandleLocked(std::uint32_t code, const std::uint8_t* in, std::uint32_t inLen,
                      std::uint8_t* out, std::uint32_t outLen, std::uint32_t* returned,
                      Clock::time_point now);
    std::uint8_t ReadRegisterLocked(std::uint8_t reg) const;
    void WriteTunerLocked(std::uint8_t subAddress, const std::uint8_t* data, std::size_t length);
    void DecodeTunerLocked();
    int DecoderBandwidthLocked() const;
    int LockedMuxLocked() const;
    bool PassesLocked(std::uint16_t pid) const { return m_pidPass[pid & 0x1FFF] != 0; }
    void AdvanceLocked(Clock::time_point now);
    void SyncMuxLocked(Clock::time_point now);
    void PushBacklogLocked(const std::uint8_t* packet, std::uint64_t offset);
    // Copies a packet out for delivery, its event and time tables retimed where asked for.
    void DeliverLocked(std::size_t mux, std::uint64_t offset, const std::uint8_t* packet,
                       std::uint8_t* out);
    std::uint32_t ReadStreamLocked(std::uint8_t* out, std::uint32_t outLen);

    const EmuConfig m_config;
    std::uint8_t m_tunerAddress;
    mutable std::mutex m_mutex;
    std::vector<EmuMux> m_muxes;        // the configuration's, with live signal figures
    std::vector<CMuxStream> m_streams;  // each read on from where it was left (looped)
    std::vector<std::unique_ptr<CSiTimeShift>> m_siTimeShifts;  // per multiplex, made on use
    std::int64_t m_siStartUtc = 0;  // when the module was made: the retimed tables' start

    bool m_present = true;
    std::optional<Clock::time_point> m_unplugAt;
    std::uint64_t m_generation = 1;
    int m_failOpens = 0;
    std::vector<FailRule> m_failRules;

    bool m_logging = true;
    std::deque<EmuRequest> m_log;

    std::array<std::uint8_t, 256> m_demod{};
    std::array<std::uint8_t, 256> m_tuner{};
    std::int32_t m_tunedKHz = 0;
    bool m_pllInBand = false;
    std::array<std::uint16_t, 8> m_pids{};
    std::vector<std::uint8_t> m_pidPass;  // 8192 flags

    bool m_streaming = false;
    bool m_unpaced = false;
    std::condition_variable m_streamWake;  // a stream reader's wait ends early
    Clock::time_point m_lastStreamRead{};
    int m_currentMux = -1;
    Clock::time_point m_paceStart{};
    std::uint64_t m_paceEmitted = 0;
    // Ring of copied packets; its pages are touched only as far as the backlog ever filled.
    std::unique_ptr<std::uint8_t[]> m_backlog;
    std::vector<std::uint32_t> m_backlogMux;     // per slot: the multiplex
    std::vector<std::uint64_t> m_backlogOffset;  // per slot: the packet's offset in its file
    std::size_t m_backlogCapacity = 0;           // packets
    std::size_t m_backlogHead = 0;
    std::size_t m_backlogSize = 0;
    std::uint64_t m_dropped = 0;
};

// A module built from a configuration (tests, benchmarks).
std::shared_ptr<CEmulatedModule> MakeEmulatedModule(const EmuConfig& config);
// A module built from a broadcast file; null when the file is missing, unreadable or malformed.
std::shared_ptr<CEmulatedModule> LoadEmulatedModule(const std::string& broadcastFile,
                                                    std::string* error = nullptr);
// The process-wide module named by $VORN_EMULATOR: loaded on the first call and shared by every
// later call while the variable names the same file; null when it is unset or unusable. Why a
// broadcast file is unusable (with its line number when it is malformed) goes to the log and
// to standard error, once per file.
std::shared_ptr<CEmulatedModule> EmulatedModuleFromEnvironment();
// A driver port for that module that loads it at its first request rather than when it is made:
// start-up composes the ports before it opens the log, and asks the driver only after.
std::shared_ptr<IDriverPort> EmulatorPortFromEnvironment();
