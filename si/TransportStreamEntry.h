#pragma once
// TransportStreamEntry: one locked frequency of a scan and the services found on it, in order
// of first sighting.
#include <cstdint>
#include <memory>
#include <vector>

#include "si/ServiceEntry.h"

struct TransportStreamEntry {
    std::int32_t frequency_khz = 0;
    std::uint8_t channel_number = 0;
    std::uint8_t bandwidth_mhz = 0;
    std::vector<std::unique_ptr<ServiceEntry>> services;

    ServiceEntry* FindService(std::uint16_t serviceId) const {
        for (const auto& s : services)
            if (s->service_id == serviceId) return s.get();
        return nullptr;
    }
    ServiceEntry* AddService(std::uint16_t serviceId) {
        services.push_back(std::make_unique<ServiceEntry>(serviceId));
        return services.back().get();
    }
};
