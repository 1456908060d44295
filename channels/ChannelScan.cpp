/*
 * Runs one scan on its own thread and hands the results to the channel list. For a band scan
 * ThreadMain walks the channels, ScanChannel looks for a tuning that locks, and ReadLocked has the
 * parser read it and merges the services; a one-channel scan goes straight to ReadLocked. The
 * atomic stop flag ties the steps together and is tested between them. The other settings are read
 * by the thread without a lock, so they must be in place before Start.
 */
#include "channels/ChannelScan.h"

#include "channels/ChannelRecordBuilder.h"
#include "channels/ScanListener.h"
#include "device/FrontEnd.h"
#include "si/SiParser.h"
#include "si/TransportStreamEntry.h"

namespace {
constexpr int kUhfFirst = 21;
constexpr int kUhfLast = 69;
constexpr int kVhfFirst = 5;
constexpr int kVhfLast = 13;
constexpr int kUhfOffsetKHz = 167;
constexpr int kVhfOffsetKHz = 125;
constexpr int kVhfBandwidthMHz = 7;
}  // namespace

// UHF steps by the bandwidth from channel 21: channel 30 at 8 MHz gives 474000 + 9 * 8000 =
// 546000. Channels 5 to 20 use a fixed 7 MHz step and ignore bw: channel 5 gives 177500.
std::int32_t PlanFrequency(int ch, int bw) {
    if (ch >= 21 && ch <= 69) return (bw == 6 ? 473000 : 474000) + (ch - 21) * bw * 1000;
    if (ch >= 5 && ch <= 20) return ch * 7000 + 142500;
    return 0;
}

std::vector<DeliverySystem> ScanSystems(const IFrontEnd* device) {
    std::vector<DeliverySystem> systems{DeliverySystem::DvbT};
    if (device && device->Supports(DeliverySystem::DvbT2)) systems.push_back(DeliverySystem::DvbT2);
    return systems;
}

TuneRequest ScanRequest(std::int32_t frequencyKHz, int channel, int bandwidthMHz,
                        DeliverySystem system) {
    TuneRequest request;
    request.frequencyKHz = frequencyKHz;
    request.channel = channel;
    request.bandwidthMHz = bandwidthMHz;
    request.system = system;
    request.streamId = system == DeliverySystem::DvbT2 ? 0 : -1;
    return request;
}

CChannelScan::CChannelScan(IFrontEnd* device, CSiParser* parser, ChannelList* channels)
    : m_device(device), m_parser(parser), m_channels(channels) {}

// The listener is detached first so that no report reaches it during the wait. No stop is
// requested here: without an earlier RequestStop the wait lasts until the scan ends by itself.
CChannelScan::~CChannelScan() {
    SetListener(nullptr);
    Wait();
}

void CChannelScan::SetListener(IScanListener* listener) {
    std::lock_guard<std::mutex> guard(m_listenerLock);
    m_listener = listener;
}

bool CChannelScan::Start() {
    // The thread stays joinable until Wait, and m_finished covers the time after it, so an object
    // runs one scan only.
    if (m_thread.joinable() || m_finished.load()) return false;
    try {
        m_thread = std::thread(&CChannelScan::ThreadMain, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// Nothing clears the flag again, so a request made before Start makes a band scan skip its
// channels and still post its finish.
void CChannelScan::RequestStop() {
    m_stop.store(true);
}

void CChannelScan::Wait() {
    // A thread cannot join itself, so a call from the scan thread, for example inside a listener's
    // report, returns at once.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

int CChannelScan::RecordCount() const {
    return m_channels ? static_cast<int>(m_channels->size()) : 0;
}

// The Post methods call the listener with the lock held, which makes SetListener wait for a
// running report. A listener must not call SetListener from within a report, as the mutex is not
// recursive.
void CChannelScan::PostRange(int low, int high) {
    std::lock_guard<std::mutex> guard(m_listenerLock);
    if (m_listener) m_listener->OnScanRange(low, high);
}
void CChannelScan::PostChannel(int channel) {
    std::lock_guard<std::mutex> guard(m_listenerLock);
    if (m_listener) m_listener->OnScanChannel(channel);
}
void CChannelScan::PostRecords(int records) {
    std::lock_guard<std::mutex> guard(m_listenerLock);
    if (m_listener) m_listener->OnScanRecords(records);
}
void CChannelScan::PostFinished(int records) {
    std::lock_guard<std::mutex> guard(m_listenerLock);
    if (m_listener) m_listener->OnScanFinished(records);
}

bool CChannelScan::TuneTo(const TuneRequest& r) {
    if (m_requestTune) return m_requestTune(r) != 0;
    // This function's arguments carry no delivery system or PLP, so DVB-T2 requests pass it by and
    // go to the device.
    if (m_tune && r.system == DeliverySystem::DvbT)
        return m_tune(r.frequencyKHz, r.channel, r.bandwidthMHz) != 0;
    return m_device && m_device->Tune(r) != 0;
}

// With offsets, UHF channel 21 at 8 MHz is tried at 473833, 474000 and 474167 kHz, first for DVB-T
// and then, if nothing locked, for DVB-T2.
void CChannelScan::ScanChannel(int ch, int bw, int offset, bool tryOffsets) {
    const std::int32_t f = PlanFrequency(ch, bw);
    for (const DeliverySystem system : ScanSystems(m_device)) {
        // A stop request is taken between the attempts as well: at most one tuning's pauses
        // pass.
        auto attempt = [&](std::int32_t frequency) {
            return !m_stop.load() && TuneTo(ScanRequest(frequency, ch, bw, system));
        };
        std::int32_t locked = 0;
        bool found = false;
        if (tryOffsets && attempt(f - offset)) {
            locked = f - offset;
            found = true;
        } else if (attempt(f)) {
            locked = f;
            found = true;
        } else if (tryOffsets && attempt(f + offset)) {
            locked = f + offset;
            found = true;
        }
        // A stop wins over a lock just obtained: the channel is left unread.
        if (m_stop.load()) return;
        if (!found) continue;
        // A channel carries one delivery system: the one that locked.
        ReadLocked(ScanRequest(locked, ch, bw, system));
        return;
    }
}

// The tuner must already be locked to the first PLP, which is read without tuning. If the parser
// then lists PLPs 0, 1 and 2 and the first was 0, only 1 and 2 are tuned and read; one that does
// not lock is skipped.
void CChannelScan::ReadLocked(const TuneRequest& locked) {
    const auto ch = static_cast<std::uint8_t>(locked.channel);
    const auto bw = static_cast<std::uint8_t>(locked.bandwidthMHz);
    const bool t2 = locked.system == DeliverySystem::DvbT2;
    auto read = [&](int plp) {
        m_parser->ScanFrequency(locked.frequencyKHz, ch, bw);
        if (TransportStreamEntry* entry = m_parser->Current()) {
            entry->delivery_system = t2 ? 1 : 0;
            entry->plp = t2 ? static_cast<std::uint8_t>(plp) : 0;
        }
    };
    const int first = t2 && locked.streamId > 0 ? locked.streamId : 0;
    read(first);
    if (t2 && !m_stop.load()) {
        for (const std::uint8_t plp : m_parser->ReadT2Plps()) {
            if (m_stop.load()) break;
            if (plp == first) continue;
            TuneRequest other = locked;
            other.streamId = plp;
            if (TuneTo(other)) read(plp);
        }
    }
    // This also runs after a stop, so entries gathered until then still reach the list.
    if (m_channels) BuildRecords(m_parser->Entries(), *m_channels);
    PostRecords(RecordCount());
}

void CChannelScan::ThreadMain() {
    if (m_parser) {
        m_parser->StartScan(m_device);
        // A stop request also ends the table read in progress.
        m_parser->SetStopFlag(&m_stop);
        if (m_bandScan) {
            // The upper bound is one past the last channel: 21 and 70 stand for 49 channels.
            PostRange(kUhfFirst, kUhfLast + 1);
            const int bw = m_bandwidth;
            for (int ch = kUhfFirst; ch <= kUhfLast && !m_stop.load(); ++ch) {
                PostChannel(ch);
                ScanChannel(ch, bw, kUhfOffsetKHz, m_offset);
            }
            PostRange(kVhfFirst, kVhfLast + 1);
            for (int ch = kVhfFirst; ch <= kVhfLast && !m_stop.load(); ++ch) {
                PostChannel(ch);
                ScanChannel(ch, kVhfBandwidthMHz, kVhfOffsetKHz, m_offset);
            }
        } else {
            PostRange(0, 1);
            const int ch = m_tuning.channel;
            PostChannel(ch);
            ReadLocked(m_tuning);
        }
        // The flag is a member of this object, so the parser must let go of it before the scan can
        // be destroyed.
        m_parser->SetStopFlag(nullptr);
    }
    // Both flags are set before the report, so a listener told of the finish already sees
    // Finished() as true. The thread is still running then; Wait is what ends its use.
    m_stop.store(true);
    m_finished.store(true);
    PostFinished(RecordCount());
}
