#pragma once
// CDeviceIo: the only path from the viewer to the receiver module. Wraps every driver request
// (codes and buffer layouts fixed by the module's driver), opens and re-opens the device, owns
// the tuner object and keeps the last tuning request and signal figures.
//
// Thread use: the user interface, the scan thread, the section worker and the plugin's
// streaming thread all share one object. m_lock (re-entrant, handed on in the order it was
// asked for) serialises every request; Tune and UpdateSignalStatus take only the tuner's lock,
// whose requests then take m_lock. The stream reader pauses between its reads without the lock,
// so a request of another thread waits for at most the one stream read that is running.
// The status members are atomics: other threads read them without the lock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "device/DriverPort.h"
#include "device/RequestLock.h"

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

class CDeviceIo {
public:
    // The port defaults to the system's: real device nodes, then the emulated module when
    // $VORN_EMULATOR names a broadcast file.
    CDeviceIo();
    explicit CDeviceIo(std::shared_ptr<IDriverPort> port);
    virtual ~CDeviceIo();
    CDeviceIo(const CDeviceIo&) = delete;
    CDeviceIo& operator=(const CDeviceIo&) = delete;

    // Status members, read by other threads without the lock.
    std::atomic<std::int32_t> m_frequency{0};
    std::atomic<std::int32_t> m_channel{0};
    std::atomic<std::int32_t> m_bandwidth{0};
    std::atomic<std::uint32_t> m_bitErrors{0};
    std::atomic<std::int32_t> m_quality{0};
    std::atomic<std::int32_t> m_locked{0};
    std::atomic<std::uint8_t> m_signalLevel{0};

    int Open();
    void Close();
    int EnsureOpen();
    bool IsOpen() const;

    int StartStream();
    int FlushStream();
    int InitDevice();
    int StopStream();
    int ResetDemodulator();
    // Entries of 0x1FFF or more are replaced by 0 in the caller's array before sending.
    int SetPidFilter(std::uint16_t* pids /* [8] */);
    int ReadStatusFlag(int* flag);
    int WriteDemodRegister(std::uint8_t reg, std::uint8_t value);
    std::uint8_t ReadDemodRegister(std::uint8_t reg);
    int ReadI2c(std::uint8_t address, std::uint8_t length, std::uint8_t* buffer);
    // At most 29 data bytes; more is rejected without a request.
    int WriteI2c(std::uint8_t address, std::uint8_t subAddress, std::uint8_t length,
                 const std::uint8_t* data);
    int WriteI2cByte(std::uint8_t address, std::uint8_t subAddress, std::uint8_t value);
    std::uint8_t ProbeI2c(std::uint8_t address);
    // `buffer` must hold 64 bytes.
    int ReadI2cIndexed(std::uint8_t address, std::uint8_t index1, std::uint8_t index2,
                       std::uint8_t* buffer);
    // Whole transport packets written straight into `buffer`; returns the byte count.
    std::uint32_t ReadStream(std::uint8_t* buffer, std::int32_t size);

    // Opens a closed module first; 0 when that fails (the status members then keep their
    // values), else the tuner's result: 1 when the channel decoder locked.
    int Tune(std::int32_t frequencyKHz, std::int32_t channel, std::int32_t bandwidthMHz);
    // 1 when the signal figures were read; 0 when the module is closed or did not answer (the
    // figures then say nothing). A module that stops answering is re-opened at most once per
    // call, and not at all while it has not answered a status read since; the loss is logged
    // once.
    int UpdateSignalStatus();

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
    void Pause(int milliseconds) const;

private:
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
    using TunerFactory = std::shared_ptr<CTuner> (*)(CDeviceIo* device, bool tda8275);
    TunerFactory m_makeTuner;

    mutable CRequestLock m_lock;
    std::shared_ptr<IDriverPort> m_port;
    std::shared_ptr<CTuner> m_pTuner;
    std::unique_ptr<IDriverHandle> m_device;
    std::atomic<std::uintptr_t> m_hDevice{0};
    std::uintptr_t m_openCount = 0;
    std::uint32_t m_bytesReturned = 0;
    int m_openDepth = 0;
    // The last status read found the module not answering.
    std::atomic<bool> m_statusUnanswered{false};
    SleepFunction m_sleep;
};
