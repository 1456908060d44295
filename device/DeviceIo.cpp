#include "device/DeviceIo.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/LogFile.h"
#include "device/Tuner.h"
#include "device/TunerTDA8274.h"
#include "device/TunerTDA8275.h"

namespace {
// Largest input any request sends (the I2C write structure is 32 bytes).
constexpr std::uint32_t kMaxInput = 64;
constexpr std::uint8_t kMaxI2cData = 29;
constexpr std::uint16_t kPidLimit = 0x1FFF;

// Raises a counter for the lifetime of a scope (the requests issued by Open never re-open).
class CDepthGuard {
public:
    explicit CDepthGuard(int& depth) : m_depth(depth) { ++m_depth; }
    ~CDepthGuard() { --m_depth; }
    CDepthGuard(const CDepthGuard&) = delete;
    CDepthGuard& operator=(const CDepthGuard&) = delete;

private:
    int& m_depth;
};

std::shared_ptr<CTuner> MakeTuner(IRegisterBus* bus, CTunerState* state, bool tda8275) {
    if (tda8275) return std::make_shared<CTunerTDA8275>(bus, state);
    return std::make_shared<CTunerTDA8274>(bus, state);
}
}  // namespace

// The bus of one status read: the tuner's register reads go through it, and each runs with the
// read's own re-open allowance and failure count (another thread's failures never count for
// it, nor does its re-open budget limit anyone else).
class CDeviceIo::CStatusReadBus : public IRegisterBus {
public:
    CStatusReadBus(CDeviceIo& device, bool reopenSpent) : m_device(device) {
        m_read.reopenSpent = reopenSpent;
    }
    std::uint64_t FailedRequests() const { return m_read.failedRequests; }

private:
    // One request with this read installed; the request lock is re-entrant, so the request
    // (and a re-open it runs) sees it and nothing of another thread does.
    template <typename F>
    auto Run(F request) {
        std::lock_guard<CRequestLock> lock(m_device.m_lock);
        StatusRead* outer = m_device.m_statusRead;
        m_device.m_statusRead = &m_read;
        auto result = request();
        m_device.m_statusRead = outer;
        return result;
    }

public:
    bool IsOpen() const override { return m_device.IsOpen(); }
    int ResetDemodulator() override {
        return Run([&] { return m_device.ResetDemodulator(); });
    }
    int WriteDemodRegister(std::uint8_t reg, std::uint8_t value) override {
        return Run([&] { return m_device.WriteDemodRegister(reg, value); });
    }
    std::uint8_t ReadDemodRegister(std::uint8_t reg) override {
        return Run([&] { return m_device.ReadDemodRegister(reg); });
    }
    int ReadI2c(std::uint8_t address, std::uint8_t length, std::uint8_t* buffer) override {
        return Run([&] { return m_device.ReadI2c(address, length, buffer); });
    }
    int WriteI2c(std::uint8_t address, std::uint8_t subAddress, std::uint8_t length,
                 const std::uint8_t* data) override {
        return Run([&] { return m_device.WriteI2c(address, subAddress, length, data); });
    }
    int WriteI2cByte(std::uint8_t address, std::uint8_t subAddress, std::uint8_t value) override {
        return Run([&] { return m_device.WriteI2cByte(address, subAddress, value); });
    }
    void Pause(int milliseconds) const override { m_device.Pause(milliseconds); }

private:
    CDeviceIo& m_device;
    StatusRead m_read;
};

CDeviceIo::CDeviceIo(std::shared_ptr<IDriverPort> port)
    : m_makeTuner(&MakeTuner), m_port(std::move(port)) {}

CDeviceIo::~CDeviceIo() {
    Close();
}

void CDeviceIo::SetSleepFunction(SleepFunction sleep) {
    m_sleep = std::move(sleep);
}

void CDeviceIo::Pause(int milliseconds) const {
    if (m_sleep) {
        m_sleep(milliseconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// ---------------------------------------------------------------------------------------------
// Open / close

int CDeviceIo::Open() {
    std::lock_guard<CRequestLock> lock(m_lock);
    return OpenLocked();
}

int CDeviceIo::OpenLocked() {
    CDepthGuard depth(m_openDepth);
    if (m_device) CloseLocked();

    if (m_port) {
        std::vector<std::string> devices = m_port->EnumerateDevices();
        if (!devices.empty()) m_device = m_port->OpenDevice(devices.front());
    }
    if (!m_device) return 0;
    m_hDevice = ++m_openCount;

    ResetDemodulator();
    StopStream();
    InitDevice();
    FlushStream();
    WriteDemodRegister(0x07, 0x02);
    std::shared_ptr<CTuner> tuner = m_makeTuner(this, &m_state, ProbeI2c(0xC2) != 0);
    m_pTuner = tuner;
    WriteDemodRegister(0x07, 0x00);
    // No other thread can reach the new tuner before this lock is released (Tuner() takes it).
    tuner->InitDemodulator(8);
    tuner->Init();
    tuner->m_shared = true;
    return 1;
}

void CDeviceIo::Close() {
    std::lock_guard<CRequestLock> lock(m_lock);
    CloseLocked();
}

void CDeviceIo::CloseLocked() {
    m_device.reset();
    m_hDevice = 0;
    // A tuner operation that is running keeps its own reference; the object goes when it ends.
    m_pTuner.reset();
}

int CDeviceIo::EnsureOpen() {
    std::lock_guard<CRequestLock> lock(m_lock);
    if (m_device) return 1;
    return OpenLocked();
}

bool CDeviceIo::IsOpen() const {
    return m_hDevice.load() != 0;
}

std::uintptr_t CDeviceIo::Handle() const {
    return m_hDevice.load();
}

std::shared_ptr<CTuner> CDeviceIo::Tuner() const {
    std::lock_guard<CRequestLock> lock(m_lock);
    return m_pTuner;
}

std::string CDeviceIo::DriverVersion() {
    return m_port ? m_port->DriverVersion() : std::string();
}

// ---------------------------------------------------------------------------------------------
// The request rule

bool CDeviceIo::SendOnce(std::uint32_t code, const void* in, std::uint32_t inLen, void* out,
                         std::uint32_t outLen) {
    if (!m_device) return false;
    // The input is rebuilt for every attempt: a fresh, zero-filled copy of the caller's bytes.
    std::uint8_t input[kMaxInput] = {};
    if (inLen > kMaxInput) return false;
    if (inLen) std::memcpy(input, in, inLen);
    std::uint32_t returned = 0;
    bool ok = m_device->Transact(code, inLen ? input : nullptr, inLen, out, outLen, &returned);
    // A driver never reports more than the buffer it was given.
    m_bytesReturned = ok ? std::min(returned, outLen) : 0;
    return ok;
}

bool CDeviceIo::ReopenLocked() {
    if (m_statusRead) {
        if (m_statusRead->reopenSpent) return false;
        m_statusRead->reopenSpent = true;
    }
    return OpenLocked() != 0;
}

bool CDeviceIo::Failed() {
    if (m_statusRead) ++m_statusRead->failedRequests;
    return false;
}

bool CDeviceIo::Request(std::uint32_t code, const void* in, std::uint32_t inLen, void* out,
                        std::uint32_t outLen) {
    // Caller holds m_lock.
    if (!m_device && (m_openDepth > 0 || !ReopenLocked())) return Failed();
    if (SendOnce(code, in, inLen, out, outLen)) return true;
    if (m_openDepth > 0) return Failed();  // inside Open: no nested re-open
    if (!ReopenLocked()) return Failed();
    return SendOnce(code, in, inLen, out, outLen) || Failed();
}

// ---------------------------------------------------------------------------------------------
// Requests without buffers

int CDeviceIo::StartStream() {
    std::lock_guard<CRequestLock> lock(m_lock);
    return Request(vorn_ioctl::kStartStream, nullptr, 0, nullptr, 0) ? 1 : 0;
}

int CDeviceIo::FlushStream() {
    std::lock_guard<CRequestLock> lock(m_lock);
    return Request(vorn_ioctl::kFlushStream, nullptr, 0, nullptr, 0) ? 1 : 0;
}

int CDeviceIo::InitDevice() {
    std::lock_guard<CRequestLock> lock(m_lock);
    return Request(vorn_ioctl::kInitDevice, nullptr, 0, nullptr, 0) ? 1 : 0;
}

int CDeviceIo::StopStream() {
    std::lock_guard<CRequestLock> lock(m_lock);
    return Request(vorn_ioctl::kStopStream, nullptr, 0, nullptr, 0) ? 1 : 0;
}

int CDeviceIo::ResetDemodulator() {
    std::lock_guard<CRequestLock> lock(m_lock);
    return Request(vorn_ioctl::kResetDemodulator, nullptr, 0, nullptr, 0) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Requests with buffers

int CDeviceIo::SetPidFilter(std::uint16_t* pids) {
    std::lock_guard<CRequestLock> lock(m_lock);
    if (!pids) return 0;
    for (int i = 0; i < 8; ++i)
        if (pids[i] >= kPidLimit) pids[i] = 0;
    std::uint8_t in[16];
    for (int i = 0; i < 8; ++i) {
        in[2 * i] = static_cast<std::uint8_t>(pids[i] & 0xFF);
        in[2 * i + 1] = static_cast<std::uint8_t>(pids[i] >> 8);
    }
    return Request(vorn_ioctl::kSetPidFilter, in, sizeof in, nullptr, 0) ? 1 : 0;
}

int CDeviceIo::ReadStatusFlag(int* flag) {
    std::lock_guard<CRequestLock> lock(m_lock);
    std::uint8_t out[2] = {0, 0};
    bool ok = Request(vorn_ioctl::kReadStatusFlag, nullptr, 0, out, sizeof out);
    if (flag) *flag = (ok && (out[0] & 0x01)) ? 1 : 0;
    return ok ? 1 : 0;
}

int CDeviceIo::WriteDemodRegister(std::uint8_t reg, std::uint8_t value) {
    std::lock_guard<CRequestLock> lock(m_lock);
    const std::uint8_t in[2] = {reg, value};
    return Request(vorn_ioctl::kWriteDemodRegister, in, sizeof in, nullptr, 0) ? 1 : 0;
}

std::uint8_t CDeviceIo::ReadDemodRegister(std::uint8_t reg) {
    std::lock_guard<CRequestLock> lock(m_lock);
    const std::uint8_t in[1] = {reg};
    std::uint8_t out[1] = {0};
    if (!Request(vorn_ioctl::kReadDemodRegister, in, sizeof in, out, sizeof out)) return 0;
    return out[0];
}

int CDeviceIo::ReadI2c(std::uint8_t address, std::uint8_t length, std::uint8_t* buffer) {
    std::lock_guard<CRequestLock> lock(m_lock);
    if (!buffer && length) return 0;
    const std::uint8_t in[2] = {address, length};
    return Request(vorn_ioctl::kReadI2c, in, sizeof in, buffer, length) ? 1 : 0;
}

int CDeviceIo::WriteI2c(std::uint8_t address, std::uint8_t subAddress, std::uint8_t length,
                        const std::uint8_t* data) {
    std::lock_guard<CRequestLock> lock(m_lock);
    if (length > kMaxI2cData) return 0;
    if (!data && length) return 0;
    std::uint8_t in[32] = {};
    in[0] = address;
    in[1] = subAddress;
    in[2] = length;
    if (length) std::memcpy(in + 3, data, length);
    return Request(vorn_ioctl::kWriteI2c, in, static_cast<std::uint32_t>(length) + 3, nullptr, 0)
               ? 1
               : 0;
}

int CDeviceIo::WriteI2cByte(std::uint8_t address, std::uint8_t subAddress, std::uint8_t value) {
    return WriteI2c(address, subAddress, 1, &value);
}

std::uint8_t CDeviceIo::ProbeI2c(std::uint8_t address) {
    std::lock_guard<CRequestLock> lock(m_lock);
    const std::uint8_t in[1] = {address};
    std::uint8_t out[1] = {0};
    if (!Request(vorn_ioctl::kProbeI2c, in, sizeof in, out, sizeof out)) return 0;
    return out[0];
}

int CDeviceIo::ReadI2cIndexed(std::uint8_t address, std::uint8_t index1, std::uint8_t index2,
                              std::uint8_t* buffer) {
    std::lock_guard<CRequestLock> lock(m_lock);
    if (!buffer) return 0;
    const std::uint8_t in[3] = {address, index1, index2};
    return Request(vorn_ioctl::kReadI2cIndexed, in, sizeof in, buffer, 64) ? 1 : 0;
}

std::uint32_t CDeviceIo::ReadStream(std::uint8_t* buffer, std::int32_t size) {
    if (!buffer || size <= 0) return 0;
    std::uint32_t delivered = 0;
    // The driver's transfer cadence, waited for outside the lock: the reader wakes once per
    // transfer instead of finding a few packets at every pause.
    std::shared_ptr<IDriverHandle> handle;
    {
        std::lock_guard<CRequestLock> lock(m_lock);
        handle = m_device;
    }
    if (handle) handle->WaitForStream(kStreamWaitMs);
    {
        std::lock_guard<CRequestLock> lock(m_lock);
        m_bytesReturned = 0;
        if (!m_device && (m_openDepth > 0 || !ReopenLocked())) return 0;
        Request(vorn_ioctl::kReadStream, nullptr, 0, buffer, static_cast<std::uint32_t>(size));
        delivered = m_bytesReturned;
    }
    // Paces the reading thread. The pause is taken after the lock is let go, and the lock goes
    // to whoever asked for it first: a register read or a tuning step waiting meanwhile runs
    // before the next stream read, so the two interleave one request at a time.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return delivered;
}

// ---------------------------------------------------------------------------------------------
// Tuning

int CDeviceIo::Tune(const TuneRequest& request) {
    // The module receives DVB-T only.
    if (request.system != DeliverySystem::DvbT) return 0;
    // A closed module is opened first, as every request does: one that vanished and came back
    // is tuned by the next switch, not left at what its open sequence programmed. Without a
    // module the status keeps its last values.
    if (!EnsureOpen()) return 0;
    // The running tuner stays alive through this copy even if a re-open replaces it; it stores
    // the request.
    std::shared_ptr<CTuner> tuner = Tuner();
    if (!tuner) return 0;
    return tuner->Tune(request.frequencyKHz, request.channel, request.bandwidthMHz);
}

int CDeviceIo::UpdateSignalStatus() {
    std::shared_ptr<CTuner> tuner = Tuner();
    if (!IsOpen() || !tuner) {
        // Closed, also when another thread's request found the module gone first.
        if (!m_statusUnanswered.exchange(true)) LogPrintf("*** Module not responding! ***\n");
        return 0;
    }
    // Every register read of a vanished module fails, and each would re-open it: one re-open
    // per status read is enough to find out, none while it has not answered since.
    CStatusReadBus bus(*this, m_statusUnanswered.load());
    const int result = tuner->ReadSignalStatus(bus);
    const bool answered = bus.FailedRequests() == 0 && IsOpen();
    if (!answered) {
        if (!m_statusUnanswered.exchange(true)) LogPrintf("*** Module not responding! ***\n");
        return 0;
    }
    m_statusUnanswered = false;
    return result;
}
