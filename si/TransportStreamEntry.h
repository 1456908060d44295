#pragma once
// TransportStreamEntry: one locked frequency of a scan and the services found on it, in order
// of first sighting, looked up by service_id through an index (a multiplex may carry hundreds
// of services, and every PMT and SDT section looks its service up).
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "si/ServiceEntry.h"

struct TransportStreamEntry {
    std::int32_t frequency_khz = 0;
    std::uint8_t channel_number = 0;
    std::uint8_t bandwidth_mhz = 0;
    // As the channel record keeps them: 0 = DVB-T, 1 = DVB-T2; the PLP of a DVB-T2 multiplex.
    std::uint8_t delivery_system = 0;
    std::uint8_t plp = 0;
    std::int32_t transport_stream_id = -1;  // the PAT's, -1 until one is read
    // In order of first sighting. Add services only through AddService, which keeps the index.
    std::vector<std::unique_ptr<ServiceEntry>> services;

    ServiceEntry* FindService(std::uint16_t serviceId) const {
        const auto found = m_byServiceId.find(serviceId);
        return found == m_byServiceId.end() ? nullptr : found->second;
    }
    // Appends a service; a second one of the same service_id is kept in the list, but lookups
    // keep finding the first.
    ServiceEntry* AddService(std::uint16_t serviceId) {
        services.push_back(std::make_unique<ServiceEntry>(serviceId));
        ServiceEntry* added = services.back().get();
        m_byServiceId.emplace(serviceId, added);
        return added;
    }

private:
    std::unordered_map<std::uint16_t, ServiceEntry*> m_byServiceId;
};
