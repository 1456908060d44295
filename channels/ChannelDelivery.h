#pragma once
// The delivery system and PLP of a channel record, kept in its reserved1 bytes: byte 9 the
// delivery system (0 = DVB-T, as in every file written before; 1 = DVB-T2; any other value is
// read as DVB-T), byte 10 the PLP of a DVB-T2 service (0 for DVB-T), byte 11 unused (0).
#include <cstdint>

#include "channels/ChannelRecord.h"
#include "device/FrontEnd.h"

static_assert(offsetof(ChannelRecord, reserved1) == 9);

namespace vorn_delivery {
inline constexpr std::uint8_t kDvbT = 0;
inline constexpr std::uint8_t kDvbT2 = 1;

inline DeliverySystem System(const ChannelRecord& r) {
    return r.reserved1[0] == kDvbT2 ? DeliverySystem::DvbT2 : DeliverySystem::DvbT;
}
// The PLP of a DVB-T2 record; -1 (none) for DVB-T.
inline int StreamId(const ChannelRecord& r) {
    return System(r) == DeliverySystem::DvbT2 ? r.reserved1[1] : -1;
}
// DVB-T2 with `plp` (0..255, else 0), or DVB-T (PLP byte 0) for any other system.
inline void Set(ChannelRecord& r, DeliverySystem system, int plp) {
    const bool t2 = system == DeliverySystem::DvbT2;
    r.reserved1[0] = t2 ? kDvbT2 : kDvbT;
    r.reserved1[1] = t2 && plp >= 0 && plp <= 255 ? static_cast<std::uint8_t>(plp) : 0;
}
// What the switch tunes for the record.
inline TuneRequest Request(const ChannelRecord& r) {
    TuneRequest request;
    request.frequencyKHz = static_cast<std::int32_t>(r.frequency_khz);
    request.channel = r.channel_number;
    request.bandwidthMHz = r.bandwidth_mhz;
    request.system = System(r);
    request.streamId = StreamId(r);
    return request;
}
}  // namespace vorn_delivery
