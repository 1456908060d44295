#pragma once
// CDeviceIo: the only path from the viewer to the receiver module, and the module's IFrontEnd.
// Wraps every driver request (codes and buffer layouts fixed by the module's driver), opens and
// re-opens the device, owns the tuner object (which programmes the chips through this object's
// IRegisterBus) and keeps the last tuning request and signal figures.
//
// Thread use: the user interface, the scan thread, the section worker and the plugin's
// streaming thread all share one object. m_lock (re-entrant, handed on in the order it was
// asked for) serialises every request; Tune and UpdateSignalStatus take only the tuner's lock,
// whose requests then take m_lock. The stream reader pauses between its reads without the lock,
// so a request of another thread waits for at most the one stream read that is running.
// Status() reads a snapshot without the request lock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "device/DriverPort.h"
#include "device/FrontEnd.h"
#include "device/RegisterBus.h"
#include "device/RequestLock.h"
#include "device/TunerState.h"

class CTuner;

namespace vorn_ioctl {
constexpr std::uint32_t Code(std::uint32_t function, std::uint32_t method) {
    return (0x22u << 16) | (function << 2) | method;
}
constexpr std::uint32_t kStartStream = 0x222004;
constexpr std::uint32_t kFlushStream = 0x222008;
constexpr std::uint32_t kSetPidFilter = 0x22200C;
constexpr std::uint32_t kInitDevice = 0x222014;
constexpr std::uint32_t kStopStream = 0x22201C;
constexpr std::uint32_t kReadStatusFlag = 0x222020;
constexpr std::uint32_t kWriteDemodRegister = 0x22203C;
constexpr std::uint32_t kReadDemodRegister = 0x222040;
constexpr std::uint32_t kReadI2c = 0x222044;
constexpr std::uint32_t kWriteI2c = 0x222048;
constexpr std::uint32_t kResetDemodulator = 0x22204C;
constexpr std::uint32_t kProbeI2c = 0x222050;
constexpr std::uint32_t kReadI2cIndexed = 0x222054;
constexpr std::uint32_t kReadStream = 0x22205F;
}  // namespace vorn_ioctl

class CDeviceIo : public IFrontEnd, public IRegisterBus {
public:
    // The port defaults to the system's: real device nodes, then the emulated module when
    // $VORN_EMULATOR names a broadcast file.
    CDeviceIo();
    explicit CDeviceIo(std::shared_ptr<IDriverPort> port);
    ~CDeviceIo() override;
    CDeviceIo(const CDeviceIo&) = delete;
    CDeviceIo& operator=(const CDeviceIo&) = delete;

    int Open() override;
    void Close() override;
    int EnsureOpen();
    bool IsOpen() const override;

    int StartStream() override;
    int FlushStream() override;
    int InitDevice();
    int StopStream() override;
    int ResetDemodulator() override;
    // Entries of 0x1FFF or more are replaced by 0 in the caller's array before sending.
    int SetPidFilter(std::uint16_t* pids /* [8] */) override;
    int ReadStatusFlag(int* flag) override;
    int WriteDemodRegister(std::uint8_t reg, std::uint8_t value) override;
    std::uint8_t ReadDemodRegister(std::uint8_t reg) override;
    int ReadI2c(std::uint8_t address, std::uint8_t length, std::uint8_t* buffer) override;
    // At most 29 data bytes; more is rejected without a request.
    int WriteI2c(std::uint8_t address, std::uint8_t subAddress, std::uint8_t length,
                 const std::uint8_t* data) override;
    int WriteI2cByte(std::uint8_t address, std::uint8_t subAddress, std::uint8_t value) override;
    std::uint8_t ProbeI2c(std::uint8_t address);
    // `buffer` must hold 64 bytes.
    int ReadI2cIndexed(std::uint8_t address, std::uint8_t index1, std::uint8_t index2,
                       std::uint8_t* buffer);
    // Whole transport packets written straight into `buffer`; returns the byte count. Waits
    // first (unlocked, at most kStreamWaitMs) for the driver's next transfer.
    std::uint32_t ReadStream(std::uint8_t* buffer, std::int32_t size) override;
    static constexpr int kStreamWaitMs = 50;

    // Opens a closed module first; 0 when that fails (the status then keeps its values), else
    // the tuner's result: 1 when the channel decoder locked. The module receives DVB-T only: a
    // request for another delivery system gets 0 without a request or a change of the status;
    // the stream id is not used.
    using IFrontEnd::Tune;
    int Tune(const TuneRequest& request) override;
    // 1 when the signal figures were read; 0 when the module is closed or did not answer (the
    // figures then say nothing). A module that stops answering is re-opened at most once per
    // call, and not at all while it has not answered a status read since; the loss is logged
    // once.
    int UpdateSignalStatus() override;
    FrontEndStatus Status() const override { return m_state.Get(); }

    // The module driver's version text, empty when no driver is installed.
    std::string DriverVersion();
    // The handle as a number (0 while closed), for tests and the program's version report.
    std::uintptr_t Handle() const;
    // The current tuner object (kept alive by the caller while it uses it; it drives this
    // object, so it must not be used after this object is destroyed).
    std::shared_ptr<CTuner> Tuner() const;

    // Every pause of the tuning procedure goes through Pause. The default sleeps for real; tests
    // may install another function (set it before other threads use the object). The 1 ms
    // pause after each stream read always sleeps for real.
    using SleepFunction = std::function<void(int milliseconds)>;
    void SetSleepFunction(SleepFunction sleep);
    void Pause(int milliseconds) const override;

private:
    class CStatusReadBus;
    // The status read whose request is running: set by its bus for each request it issues
    // (under m_lock, so the requests of other threads never see it), null otherwise.
    struct StatusRead {
        bool reopenSpent = false;  // its one re-open is used (or was never allowed)
        std::uint64_t failedRequests = 0;
    };

    // One request under the request rule: at most one retry after a full re-open, and no
    // re-open at all for the requests issued by Open itself.
    bool Request(std::uint32_t code, const void* in, std::uint32_t inLen, void* out,
                 std::uint32_t outLen);
    bool SendOnce(std::uint32_t code, const void* in, std::uint32_t inLen, void* out,
                  std::uint32_t outLen);
    int OpenLocked();
    void CloseLocked();
    // The full re-open of the request rule, unless the running status read has spent its own.
    bool ReopenLocked();
    bool Failed();

    // Makes the tuner object. Set by the constructor, so it is always the constructing
    // binary's code: a re-open run by the plugin's own copy of this class still creates a tuner
    // of the viewer's code, which stays usable whatever becomes of the plugin.
    using TunerFactory = std::shared_ptr<CTuner> (*)(IRegisterBus* bus, CTunerState* state,
                                                     bool tda8275);
    TunerFactory m_makeTuner;

    mutable CRequestLock m_lock;
    std::shared_ptr<IDriverPort> m_port;
    std::shared_ptr<CTuner> m_pTuner;
    std::shared_ptr<IDriverHandle> m_device;  // shared: the stream reader waits on it unlocked
    std::atomic<std::uintptr_t> m_hDevice{0};
    std::uintptr_t m_openCount = 0;
    std::uint32_t m_bytesReturned = 0;
    int m_openDepth = 0;
    StatusRead* m_statusRead = nullptr;  // guarded by m_lock
    // The last status read found the module not answering.
    std::atomic<bool> m_statusUnanswered{false};
    CTunerState m_state;
    SleepFunction m_sleep;
};
