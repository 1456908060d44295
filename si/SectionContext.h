#pragma once
// SectionContext: one table request of the direct reader: the PID read, the table_id wanted,
// the whole-table bookkeeping (which instance, which section numbers are handled, complete),
// and the section being handled. PAT and SDT contexts start with extension and version 0,
// PMT contexts with none (-1).
#include <array>
#include <cstdint>

#include "si/TableCollector.h"

struct SectionContext {
    std::uint16_t pid = 0;             // PID being read (log text only)
    std::uint8_t expectedTableId = 0;  // set before each completed section is handled
    CTableCollector table;
    std::array<std::uint8_t, 4096> buffer{};  // the section being handled, from its table_id
    std::uint32_t bufferSize = 0;             // bytes of it that are valid
};
