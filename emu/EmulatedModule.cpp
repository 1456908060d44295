/*
 * Answers the driver requests of a DVB-T module in software and plays transport stream files as
 * its multiplexes. Handles pass each request to Transact, which under one mutex applies a due
 * unplug, makes the packets due so far, carries out the request and then works out which multiplex
 * is locked. The lock follows from the registers written: the tuner's give the frequency, the
 * decoder's the bandwidth. Packets that pass the PID filter wait in a ring buffer until a read
 * takes them, or come straight from the file when unpaced. Methods ending in Locked expect the
 * mutex to be held.
 */
#include "emu/EmulatedModule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/LogFile.h"
#include "device/DeviceIo.h"
#include "emu/BroadcastFile.h"

namespace {
constexpr std::uint8_t kDescriptorAddress = 0xA0;
// The tuner answers on the I2C bus only while this decoder register holds 0x02; the descriptor
// address answers regardless.
constexpr std::uint8_t kRegPath = 0x07;
constexpr std::size_t kDescriptorReply = 64;
constexpr std::size_t kPacket = CMuxStream::kPacketSize;

// These sequences are compared with decoder registers 0x31 to 0x35; a full match with one of them
// tells the bandwidth in MHz.
constexpr std::uint8_t kTiming8[5] = {0x60, 0x12, 0xA8, 0xE4, 0xBD};
constexpr std::uint8_t kTiming7[5] = {0x6E, 0x02, 0x53, 0xC8, 0x25};
constexpr std::uint8_t kTiming6[5] = {0x80, 0x15, 0xFE, 0xAB, 0x8E};

// The band each chip's table covers, in MHz of tuned frequency plus the 5 MHz offset.
constexpr long double kBand8274From = 51, kBand8274To = 874;
constexpr long double kBand8275From = 49, kBand8275To = 911;
// This is 1000 / 4096, which a binary floating-point number holds exactly, so multiplying by it
// adds no rounding error.
constexpr long double kStepKHz = 0.244140625L;

// The module's own reading of a packet's PID, independent of the viewer's.
std::uint16_t PidOf(const std::uint8_t* packet) {
    return static_cast<std::uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
}

// Remembers the generation in which it was opened. Each power-off raises the module's generation,
// so an old handle keeps failing after a replug and the device has to be opened again. The plain
// pointer requires the module to outlive its handles.
class CEmulatedHandle : public IDriverHandle {
public:
    CEmulatedHandle(CEmulatedModule* module, std::uint64_t generation)
        : m_module(module), m_generation(generation) {}
    bool Transact(std::uint32_t code, const void* in, std::uint32_t inLen, void* out,
                  std::uint32_t outLen, std::uint32_t* returned) override {
        return m_module->Transact(m_generation, code, static_cast<const std::uint8_t*>(in), inLen,
                                  static_cast<std::uint8_t*>(out), outLen, returned);
    }
    void WaitForStream(int maxMs) override { m_module->WaitForStream(m_generation, maxMs); }

private:
    CEmulatedModule* m_module;
    std::uint64_t m_generation;
};
}  // namespace

CEmulatedModule::CEmulatedModule(EmuConfig config)
    : m_config(std::move(config)),
      m_tunerAddress(m_config.tuner == EmuTunerChip::TDA8275 ? 0xC2 : 0xC0),
      m_muxes(m_config.muxes),
      m_pidPass(8192, 0) {
    // Each multiplex file is opened, and its start read, when it is first tuned and played.
    m_streams.resize(m_muxes.size());
    for (std::size_t i = 0; i < m_muxes.size(); ++i)
        if (!m_muxes[i].file.empty())
            m_streams[i].LoadWhenUsed(m_muxes[i].file, m_muxes[i].bitrate);
        else
            m_streams[i].Assign(nullptr, 0, m_muxes[i].bitrate);
    // Retimed multiplexes index their tables when first delivered (a pass over the whole file
    // each), so making the module costs no reading; all of them count from the module's start.
    m_siTimeShifts.resize(m_muxes.size());
    m_siStartUtc = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    // At least one slot, because the ring positions are taken modulo the capacity.
    m_backlogCapacity = std::max<std::size_t>(m_config.backlogPackets, 1);
    // Left uninitialised, since a slot is written before it counts as filled; the default of 16384
    // packets takes about 3 MB.
    m_backlog = std::make_unique_for_overwrite<std::uint8_t[]>(m_backlogCapacity * kPacket);
    m_backlogMux.resize(m_backlogCapacity);
    m_backlogOffset.resize(m_backlogCapacity);
    // PID 0 passes whatever the filter says, here as well as after a power-off and after each new
    // filter.
    m_pidPass[0] = 1;
}

CEmulatedModule::~CEmulatedModule() = default;

// --- IDriverPort ----------------------------------------------------------------------------

std::vector<std::string> CEmulatedModule::EnumerateDevices() {
    std::lock_guard<std::mutex> lock(m_mutex);
    CheckUnplugLocked(Clock::now());
    if (!m_present) return {};
    return {kDevicePath};
}

std::unique_ptr<IDriverHandle> CEmulatedModule::OpenDevice(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CheckUnplugLocked(Clock::now());
    if (!m_present || path != kDevicePath) return nullptr;
    // Only an attempt that would otherwise succeed uses up one of the ordered failures; a wrong
    // path or an absent module does not.
    if (m_failOpens > 0) {
        --m_failOpens;
        return nullptr;
    }
    return std::make_unique<CEmulatedHandle>(this, m_generation);
}

std::string CEmulatedModule::DriverVersion() {
    return m_config.driverVersion;
}

// --- Test interface -------------------------------------------------------------------------

std::vector<EmuRequest> CEmulatedModule::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_log.begin(), m_log.end()};
}

std::size_t CEmulatedModule::CountRequests(std::uint32_t code) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(
        m_log.begin(), m_log.end(), [code](const EmuRequest& r) { return r.code == code; }));
}

void CEmulatedModule::ClearRequests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
}

void CEmulatedModule::SetRequestLogging(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logging = on;
}

// Counts from one: nth 3 with count 2 lets two requests of this code through and fails the third
// and fourth. A smaller nth counts as 1.
void CEmulatedModule::FailRequest(std::uint32_t code, int nth, int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failRules.push_back({code, std::max(nth, 1) - 1, std::max(count, 0)});
}

void CEmulatedModule::FailOpen(int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failOpens = std::max(count, 0);
}

void CEmulatedModule::Unplug() {
    SetPresent(false);
}

// No timer runs: the unplug happens when a later call finds the time reached. An explicit Unplug
// or Replug before that cancels it.
void CEmulatedModule::UnplugAfter(std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unplugAt = Clock::now() + delay;
}

void CEmulatedModule::Replug() {
    SetPresent(true);
}

void CEmulatedModule::SetPresent(bool present) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unplugAt.reset();
    // Only a real change from present to absent cuts the power, so a second Unplug does not raise
    // the generation again.
    if (m_present && !present) PowerOffLocked();
    m_present = present;
}

bool CEmulatedModule::IsPresent() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Asking may carry out an unplug that has come due, which changes the state although the
    // method is const.
    const_cast<CEmulatedModule*>(this)->CheckUnplugLocked(Clock::now());
    return m_present;
}

// Changes only what the registers report: the lock does not depend on these figures. Values are
// stored as given and limited to their register's range when read.
void CEmulatedModule::SetMuxSignal(std::size_t mux, std::int32_t level, std::int32_t quality,
                                   std::uint32_t bitErrors) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (mux >= m_muxes.size()) return;
    m_muxes[mux].signalLevel = level;
    m_muxes[mux].quality = quality;
    m_muxes[mux].bitErrors = bitErrors;
}

std::int32_t CEmulatedModule::TunedFrequencyKHz() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tunedKHz;
}

bool CEmulatedModule::PllInBand() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pllInBand;
}

int CEmulatedModule::DecoderBandwidthMHz() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return DecoderBandwidthLocked();
}

bool CEmulatedModule::PathOpen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_demod[kRegPath] == 0x02;
}

bool CEmulatedModule::Locked() const {
    return LockedMux() >= 0;
}

int CEmulatedModule::LockedMux() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return LockedMuxLocked();
}

std::array<std::uint16_t, 8> CEmulatedModule::PidTable() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pids;
}

std::uint8_t CEmulatedModule::DemodRegister(std::uint8_t reg) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_demod[reg];
}

std::uint8_t CEmulatedModule::TunerRegister(std::uint8_t subAddress) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tuner[subAddress];
}

bool CEmulatedModule::Streaming() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_streaming;
}

std::size_t CEmulatedModule::BacklogPackets() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Makes the packets due up to now first; otherwise the count would be that of the last
    // request.
    const_cast<CEmulatedModule*>(this)->AdvanceLocked(Clock::now());
    return m_backlogSize;
}

std::uint64_t CEmulatedModule::DroppedPackets() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}

std::uint64_t CEmulatedModule::MuxBitrate(std::size_t mux) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return mux < m_streams.size() ? m_streams[mux].Bitrate() : 0;
}

bool CEmulatedModule::MuxHasPackets(std::size_t mux) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return mux < m_streams.size() && m_streams[mux].HasPackets();
}

void CEmulatedModule::SetUnpaced(bool unpaced) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Clock::time_point now = Clock::now();
    // The time up to now is settled under the old mode. Restarting the pace afterwards keeps a
    // return to paced delivery from owing packets for the unpaced time.
    AdvanceLocked(now);
    m_unpaced = unpaced;
    m_streamWake.notify_all();
    m_paceStart = now;
    m_paceEmitted = 0;
}

// --- Requests -------------------------------------------------------------------------------

void CEmulatedModule::CheckUnplugLocked(Clock::time_point now) {
    if (m_unplugAt && now >= *m_unplugAt) {
        m_unplugAt.reset();
        if (m_present) PowerOffLocked();
        m_present = false;
    }
}

void CEmulatedModule::PowerOffLocked() {
    // Makes the handles opened so far invalid: both Transact and WaitForStream compare their
    // generation with this one.
    ++m_generation;
    m_streamWake.notify_all();
    // Without power the chips forget everything: the module comes back with its decoder reset,
    // its synthesiser unprogrammed, the PID filter empty and nothing held for the stream.
    m_demod.fill(0);
    m_tuner.fill(0);
    m_tunedKHz = 0;
    m_pllInBand = false;
    m_pids.fill(0);
    std::fill(m_pidPass.begin(), m_pidPass.end(), 0);
    m_pidPass[0] = 1;
    m_streaming = false;
    m_currentMux = -1;
    m_backlogHead = 0;
    m_backlogSize = 0;
}

// Each matching rule moves on by one with every request, even when another rule already fails it,
// so two rules for the same first request are both used up by it.
bool CEmulatedModule::ShouldFailLocked(std::uint32_t code) {
    bool fail = false;
    for (FailRule& rule : m_failRules) {
        if (rule.code != code || rule.count <= 0) continue;
        if (rule.skip > 0) {
            --rule.skip;
        } else {
            --rule.count;
            fail = true;
        }
    }
    std::erase_if(m_failRules, [](const FailRule& r) { return r.count <= 0; });
    return fail;
}

bool CEmulatedModule::Transact(std::uint64_t generation, std::uint32_t code, const std::uint8_t* in,
                               std::uint32_t inLen, std::uint8_t* out, std::uint32_t outLen,
                               std::uint32_t* returned) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Clock::time_point now = Clock::now();
    CheckUnplugLocked(now);
    std::uint32_t count = 0;
    bool ok = false;
    if (!in) inLen = 0;
    if (!out) outLen = 0;
    // The order of the tests matters: failure rules count only the requests that reach a present
    // module through a valid handle.
    if (m_present && generation == m_generation && !ShouldFailLocked(code)) {
        // Comes before the request is carried out, so the packets due until now still go through
        // the old PID filter and come from the old multiplex.
        AdvanceLocked(now);
        ok = HandleLocked(code, in, inLen, out, outLen, &count, now);
        // Comes after it, because a register or tuner write may have gained, lost or changed the
        // lock.
        SyncMuxLocked(now);
    }
    if (m_logging) {
        // The log keeps the latest requests: at its limit the oldest makes room. Failed requests
        // are recorded too, with their result.
        if (m_log.size() >= kRequestLogLimit) m_log.pop_front();
        m_log.push_back({code, std::vector<std::uint8_t>(in, in + inLen), ok});
    }
    if (returned) *returned = ok ? count : 0;
    return ok;
}

// Carries out one request on the emulated registers and stream. Wrong lengths, addresses or
// unknown codes return false; requests that yield data set the returned count, which otherwise
// stays at the zero Transact gave it.
bool CEmulatedModule::HandleLocked(std::uint32_t code, const std::uint8_t* in, std::uint32_t inLen,
                                   std::uint8_t* out, std::uint32_t outLen, std::uint32_t* returned,
                                   Clock::time_point now) {
    namespace io = vorn_ioctl;
    const bool pathOpen = m_demod[kRegPath] == 0x02;
    switch (code) {
        case io::kStartStream:
            m_streaming = true;
            // The pace starts afresh, so nothing becomes due for the time the stream stood still.
            // Packets still held are kept.
            m_paceStart = now;
            m_paceEmitted = 0;
            return true;
        case io::kStopStream:
            m_streaming = false;
            m_streamWake.notify_all();
            return true;
        case io::kFlushStream:
            // Transact has just added the packets due until now, so they are discarded together
            // with the older ones.
            m_backlogHead = 0;
            m_backlogSize = 0;
            m_streamWake.notify_all();
            return true;
        case io::kInitDevice:
            return true;
        case io::kResetDemodulator:
            // This also closes the path to the tuner and clears the timing registers, so the lock
            // is lost. The tuner keeps its own registers and needs only the decoder to be set up
            // again.
            m_demod.fill(0);
            return true;
        case io::kSetPidFilter: {
            if (inLen != 16) return false;
            std::fill(m_pidPass.begin(), m_pidPass.end(), 0);
            for (int i = 0; i < 8; ++i) {
                // Eight PIDs arrive with the low byte first: 0x00 0x01 means PID 0x100.
                m_pids[i] = static_cast<std::uint16_t>(in[2 * i] | (in[2 * i + 1] << 8));
                // Masked to 13 bits to stay inside the table of 8192 entries, while m_pids keeps
                // the value as sent.
                m_pidPass[m_pids[i] & 0x1FFF] = 1;
            }
            m_pidPass[0] = 1;
            return true;
        }
        case io::kReadStatusFlag: {
            if (outLen < 2) return false;
            out[0] = LockedMuxLocked() >= 0 ? 0x01 : 0x00;
            out[1] = 0;
            *returned = 2;
            return true;
        }
        case io::kWriteDemodRegister:
            if (inLen != 2) return false;
            m_demod[in[0]] = in[1];
            return true;
        case io::kReadDemodRegister:
            if (inLen != 1 || outLen < 1) return false;
            out[0] = ReadRegisterLocked(in[0]);
            *returned = 1;
            return true;
        case io::kReadI2c: {
            if (inLen != 2) return false;
            const std::uint8_t length = in[1];
            if (length > outLen) return false;
            if (in[0] != m_tunerAddress || !pathOpen) return false;
            if (length > 0) {
                std::memset(out, 0, length);
                // The first byte of the reply tells whether the programmed frequency lies in the
                // chip's band; the remaining bytes are zero.
                out[0] = m_pllInBand ? 0x40 : 0x00;
            }
            *returned = length;
            return true;
        }
        case io::kWriteI2c: {
            if (inLen < 3) return false;
            const std::uint8_t length = in[2];
            // The request is address, sub-address and length followed by the data, so five data
            // bytes need an inLen of 8. With at most 29 data bytes it never exceeds 32.
            if (length > 29 || inLen != static_cast<std::uint32_t>(length) + 3) return false;
            if (in[0] != m_tunerAddress || !pathOpen) return false;
            WriteTunerLocked(in[1], in + 3, length);
            return true;
        }
        case io::kProbeI2c: {
            if (inLen != 1 || outLen < 1) return false;
            const bool answers =
                in[0] == kDescriptorAddress || (in[0] == m_tunerAddress && pathOpen);
            out[0] = answers ? 0x01 : 0x00;
            *returned = 1;
            return true;
        }
        case io::kReadI2cIndexed: {
            if (inLen != 3 || outLen < kDescriptorReply) return false;
            if (in[0] != kDescriptorAddress || in[1] != 0x7F || in[2] < 0x41) return false;
            // Index 0x41 is the first character of the descriptor and 0x45 the fifth. The reply
            // has a fixed size, with zeros after the end of the text.
            const std::size_t start = in[2] - 0x41u;
            const std::string& text = m_config.descriptor;
            for (std::size_t j = 0; j < kDescriptorReply; ++j)
                out[j] = start + j < text.size() ? static_cast<std::uint8_t>(text[start + j]) : 0;
            *returned = kDescriptorReply;
            return true;
        }
        case io::kReadStream:
            *returned = ReadStreamLocked(out, outLen);
            return true;
        default:
            return false;
    }
}

// The listed registers are worked out from the locked multiplex and read as unlocked without one;
// what was written to them is not returned here. Other registers give back their last written
// value.
std::uint8_t CEmulatedModule::ReadRegisterLocked(std::uint8_t reg) const {
    const int mux = LockedMuxLocked();
    const EmuMux* m = mux >= 0 ? &m_muxes[mux] : nullptr;
    switch (reg) {
        case 0x06:
            return m ? 0xAF : 0x00;
        case 0x10:
            return m ? 0x20 : 0x70;
        case 0x52:
            return m ? static_cast<std::uint8_t>(std::clamp(m->signalLevel, 0, 255)) : 0;
        case 0x23:
            return m ? static_cast<std::uint8_t>(std::clamp(m->quality, 0, 255)) : 0;
        case 0x24:
            // The 20-bit count is spread over three registers, high part first: 0x12345 reads as
            // 0x01, 0x23 and 0x45.
            return m ? static_cast<std::uint8_t>((m->bitErrors >> 16) & 0x0F) : 0;
        case 0x25:
            return m ? static_cast<std::uint8_t>((m->bitErrors >> 8) & 0xFF) : 0;
        case 0x26:
            return m ? static_cast<std::uint8_t>(m->bitErrors & 0xFF) : 0;
        default:
            return m_demod[reg];
    }
}

void CEmulatedModule::WriteTunerLocked(std::uint8_t subAddress, const std::uint8_t* data,
                                       std::size_t length) {
    // The chip's sub-address auto-increments; writes past its last register are lost.
    for (std::size_t i = 0; i < length && subAddress + i < m_tuner.size(); ++i)
        m_tuner[subAddress + i] = data[i];
    // The frequency depends on registers 0 to 4 alone, so a write that starts behind them leaves
    // the tuning as it is.
    if (subAddress < 5 && length > 0) DecodeTunerLocked();
}

// Works the frequency back out of the registers. On the TDA8275, bytes 0x1D and 0xF0 with divider
// 1 give 7664 * 256 * 0.244140625 = 479000 kHz; less the 5000 kHz offset, the module is tuned to
// 474000 kHz.
void CEmulatedModule::DecodeTunerLocked() {
    long double ftKHz = 0;
    long double fromMHz, toMHz;
    if (m_config.tuner == EmuTunerChip::TDA8274) {
        // N in bytes 0..2, the divider from K4 (bits 6..7 of byte 4).
        const std::uint32_t n = ((m_tuner[0] & 0x3Fu) << 16) | (m_tuner[1] << 8) | m_tuner[2];
        const unsigned div = 1u << (m_tuner[4] >> 6);
        ftKHz = n * kStepKHz / div;
        fromMHz = kBand8274From;
        toMHz = kBand8274To;
    } else {
        // Nd / 256 in bytes 0..1, the divider from B4h (bits 5..7 of byte 4).
        const std::uint32_t nd256 = ((m_tuner[0] & 0x3Fu) << 8) | m_tuner[1];
        const unsigned div = 1u << (m_tuner[4] >> 5);
        ftKHz = nd256 * 256.0L * kStepKHz / div;
        fromMHz = kBand8275From;
        toMHz = kBand8275To;
    }
    const long double tuned = ftKHz - 5000.0L;
    // Zero stands for untuned, and LockedMuxLocked refuses it.
    m_tunedKHz = tuned > 0 ? static_cast<std::int32_t>(std::llround(tuned)) : 0;
    // The band is checked on the frequency with the offset still in it, as the bounds of the
    // tables include it.
    const long double mhz = ftKHz / 1000.0L;
    // A value within one synthesiser step below a band bound still counts as inside.
    m_pllInBand = mhz >= fromMHz - 0.001L && mhz <= toMHz;
}

int CEmulatedModule::DecoderBandwidthLocked() const {
    const std::uint8_t* t = &m_demod[0x31];
    if (std::memcmp(t, kTiming8, 5) == 0) return 8;
    if (std::memcmp(t, kTiming7, 5) == 0) return 7;
    if (std::memcmp(t, kTiming6, 5) == 0) return 6;
    return 0;
}

// Finds the multiplex that the current registers would receive: the frequency must lie within the
// lock window and the bandwidth must match. If several fit, the first in the configuration wins.
// It is computed anew on each call, so there is no stored lock to keep up to date.
int CEmulatedModule::LockedMuxLocked() const {
    if (!m_present || m_tunedKHz == 0 || !m_pllInBand) return -1;
    const int bandwidth = DecoderBandwidthLocked();
    if (bandwidth == 0) return -1;
    for (std::size_t i = 0; i < m_muxes.size(); ++i) {
        const std::int64_t delta = static_cast<std::int64_t>(m_tunedKHz) - m_muxes[i].frequencyKHz;
        if (delta >= -kLockWindowKHz && delta <= kLockWindowKHz &&
            m_muxes[i].bandwidthMHz == bandwidth)
            return static_cast<int>(i);
    }
    return -1;
}

// --- Stream ---------------------------------------------------------------------------------

void CEmulatedModule::PushBacklogLocked(const std::uint8_t* packet, std::uint64_t offset) {
    // A full ring gives up its oldest packet, so a slow reader loses old data rather than new.
    if (m_backlogSize == m_backlogCapacity) {
        m_backlogHead = (m_backlogHead + 1) % m_backlogCapacity;
        --m_backlogSize;
        ++m_dropped;
    }
    // With capacity 4, head 3 and two packets held, the next goes to slot (3 + 2) % 4 = 1.
    const std::size_t slot = (m_backlogHead + m_backlogSize) % m_backlogCapacity;
    std::memcpy(m_backlog.get() + slot * kPacket, packet, kPacket);
    // Multiplex and file offset stay with the packet, because the module may be tuned elsewhere
    // before it is read, and retiming needs the tables of the file it came from.
    m_backlogMux[slot] = static_cast<std::uint32_t>(m_currentMux);
    m_backlogOffset[slot] = offset;
    ++m_backlogSize;
}

void CEmulatedModule::DeliverLocked(std::size_t mux, std::uint64_t offset,
                                    const std::uint8_t* packet, std::uint8_t* out) {
    // The retiming below works on the reader's copy, so the bytes held in the ring or by the
    // stream are not altered.
    if (out != packet) std::memcpy(out, packet, kPacket);
    if (m_muxes[mux].siTimeOrigin <= 0) return;
    if (!m_siTimeShifts[mux])
        m_siTimeShifts[mux] = std::make_unique<CSiTimeShift>(
            m_streams[mux], m_muxes[mux].siTimeOrigin, m_muxes[mux].siTimeCycle,
            CSiTimeShift::NowFunction{}, m_siStartUtc);
    m_siTimeShifts[mux]->Rewrite(offset, out);
}

// Makes the packets that real time calls for since the pace began. The due number is counted from
// the start and not from the last call, so rounding never adds up: at 24 Mbit/s with 188-byte
// packets, one second gives 15957. It does nothing when stopped, unpaced or without a lock.
void CEmulatedModule::AdvanceLocked(Clock::time_point now) {
    if (!m_streaming || m_unpaced || m_currentMux < 0) return;
    CMuxStream& stream = m_streams[m_currentMux];
    if (!stream.HasPackets()) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - m_paceStart);
    if (elapsed.count() <= 0) return;
    // Nanoseconds times bit rate outgrows 64 bits soon: at 24 Mbit/s after about 13 minutes.
    const unsigned __int128 bits =
        static_cast<unsigned __int128>(elapsed.count()) * stream.Bitrate();
    const std::uint64_t due = static_cast<std::uint64_t>(
        bits / (static_cast<unsigned __int128>(kPacket * 8) * 1'000'000'000u));
    if (due <= m_paceEmitted) return;
    std::uint64_t fresh = due - m_paceEmitted;
    m_paceEmitted = due;

    // Packets that could only push each other out of the backlog are skipped, not scanned.
    const std::uint64_t maxScan = m_backlogCapacity * 4ull;
    if (fresh > maxScan) {
        // After a long pause only the last four ring capacities are scanned. The rest count as
        // dropped without a look at their PIDs.
        const std::uint64_t skip = fresh - maxScan;
        stream.Skip(skip);
        m_dropped += skip;
        fresh = maxScan;
    }
    for (std::uint64_t i = 0; i < fresh; ++i) {
        const std::uint8_t* packet = stream.Next();
        // Filtering comes before storing, so packets of unwanted PIDs take no room in the ring and
        // push nothing out.
        if (packet && PassesLocked(PidOf(packet))) PushBacklogLocked(packet, stream.LastOffset());
    }
}

void CEmulatedModule::SyncMuxLocked(Clock::time_point now) {
    const int mux = LockedMuxLocked();
    // An unchanged lock keeps the running pace; restarting it here on each request would hold back
    // the packets.
    if (mux == m_currentMux) return;
    // Another multiplex (or none): its packets become due from now on.
    m_currentMux = mux;
    m_paceStart = now;
    m_paceEmitted = 0;
}

void CEmulatedModule::WaitForStream(std::uint64_t generation, int maxMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // States in which waiting for the next transfer makes no sense. It is tested before sleeping
    // and again at each wake-up, when the mutex is held once more.
    auto idle = [&] {
        return !m_streaming || m_unpaced || m_currentMux < 0 || generation != m_generation ||
               !m_present;
    };
    if (idle()) return;
    // The driver completes a transfer every kTransferPeriod: a reader that comes earlier sleeps
    // until then. Stopping, flushing, unplugging or unpacing the stream wakes it at once.
    const Clock::time_point now = Clock::now();
    const Clock::time_point due =
        std::min(m_lastStreamRead + kTransferPeriod, now + std::chrono::milliseconds(maxMs));
    if (due <= now) return;
    m_streamWake.wait_until(lock, due, idle);
}

std::uint32_t CEmulatedModule::ReadStreamLocked(std::uint8_t* out, std::uint32_t outLen) {
    // Stopped: nothing is delivered; what the driver holds waits for a flush or a new start.
    if (!m_streaming) return 0;
    // Noted even if the read delivers nothing, as WaitForStream times the next transfer from here.
    m_lastStreamRead = Clock::now();
    // Only whole packets are delivered: 1000 bytes have room for five of 188. A missing buffer
    // arrives with length zero and gets none.
    const std::size_t want = outLen / kPacket;
    std::size_t written = 0;
    // What the driver already holds comes first.
    while (written < want && m_backlogSize > 0) {
        DeliverLocked(m_backlogMux[m_backlogHead], m_backlogOffset[m_backlogHead],
                      m_backlog.get() + m_backlogHead * kPacket, out + written * kPacket);
        ++written;
        m_backlogHead = (m_backlogHead + 1) % m_backlogCapacity;
        --m_backlogSize;
    }
    if (m_unpaced && m_currentMux >= 0) {
        // As fast as it is read; a whole pass through the file without a packet that passes
        // the filter ends the read.
        CMuxStream& stream = m_streams[m_currentMux];
        // At least one packet long, so that the loop below can start even if the stream reports an
        // empty pass.
        const std::uint64_t pass = std::max<std::uint64_t>(stream.PassBytes(), kPacket);
        std::uint64_t lastMatch = stream.Consumed();
        while (written < want && stream.HasPackets() && stream.Consumed() - lastMatch < pass) {
            const std::uint64_t before = stream.Consumed();
            const std::uint8_t* packet = stream.Next();
            if (packet && PassesLocked(PidOf(packet))) {
                DeliverLocked(static_cast<std::size_t>(m_currentMux), stream.LastOffset(), packet,
                              out + written * kPacket);
                ++written;
                // Each packet that passes restarts the count, so the read gives up only after a
                // full pass without any match.
                lastMatch = stream.Consumed();
            } else if (stream.Consumed() == before) {
                break;  // the file has nothing left to read
            }
        }
    }
    return static_cast<std::uint32_t>(written * kPacket);
}

// --- Construction helpers -------------------------------------------------------------------

std::shared_ptr<CEmulatedModule> MakeEmulatedModule(const EmuConfig& config) {
    return std::make_shared<CEmulatedModule>(config);
}

std::shared_ptr<CEmulatedModule> LoadEmulatedModule(const std::string& broadcastFile,
                                                    std::string* error) {
    EmuConfig config;
    if (!LoadBroadcastFile(broadcastFile, &config, error)) return nullptr;
    return MakeEmulatedModule(config);
}

// Hands out one shared module for as long as the variable names the same file. A different path
// loads a new one, while the old lives on with whoever still holds it. A failed load gives null
// and is tried again at the next call.
std::shared_ptr<CEmulatedModule> EmulatedModuleFromEnvironment() {
    static std::mutex mutex;
    static std::string loadedPath;
    static std::shared_ptr<CEmulatedModule> module;
    const char* path = std::getenv("VORN_EMULATOR");
    if (!path || !*path) return nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (module && loadedPath == path) return module;
    // Has to be worked out before loadedPath is overwritten; it is true when this same file has
    // already failed and been reported.
    const bool reported = !module && loadedPath == path;
    loadedPath = path;
    std::string error;
    module = LoadEmulatedModule(path, &error);
    // The reason goes into the viewer's log (once per file) as well as to standard error.
    if (!module && !reported) {
        std::fprintf(stderr, "VORN_EMULATOR: %s\n", error.c_str());
        LogPrintf("VORN_EMULATOR: %s\n", error.c_str());
    }
    return module;
}

namespace {
// Stands for the module of $VORN_EMULATOR, loaded at the first request and kept from then on
// (the handles it opens need it alive).
class CEnvironmentEmulatorPort : public IDriverPort {
public:
    std::vector<std::string> EnumerateDevices() override {
        auto module = Module();
        return module ? module->EnumerateDevices() : std::vector<std::string>{};
    }
    std::unique_ptr<IDriverHandle> OpenDevice(const std::string& path) override {
        auto module = Module();
        return module ? module->OpenDevice(path) : nullptr;
    }
    std::string DriverVersion() override {
        auto module = Module();
        return module ? module->DriverVersion() : std::string();
    }

private:
    std::shared_ptr<CEmulatedModule> Module() {
        // A null result is kept as well, so a port that found no emulator stays without one even
        // if the variable is set later.
        std::call_once(m_once, [this] { m_module = EmulatedModuleFromEnvironment(); });
        return m_module;
    }
    std::once_flag m_once;
    // This reference keeps the module alive for the handles, which hold only a plain pointer to
    // it.
    std::shared_ptr<CEmulatedModule> m_module;
};
}  // namespace

// Loads nothing yet: a bad file shows up at the port's first request, not here.
std::shared_ptr<IDriverPort> EmulatorPortFromEnvironment() {
    return std::make_shared<CEnvironmentEmulatorPort>();
}
