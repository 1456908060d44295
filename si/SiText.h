#pragma once
// Text fields of the service information, decoded from their character table to UTF-8
// (si/DvbText.h) where they are read. `defaultTable` is the table of texts without a selector
// (ISO/IEC 6937 unless the network's setting says otherwise).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "si/DvbText.h"

// Service and provider names: one line; a 0x00 character ends the name. An empty result
// counts as absent.
std::optional<std::string> SiName(const std::uint8_t* data, std::size_t n,
                                  DvbTable defaultTable = DvbTable::Iso6937);

// Event names (one line) and event texts (0x8A a line break); 0x00 characters are dropped.
std::string SiEventName(const std::uint8_t* data, std::size_t n,
                        DvbTable defaultTable = DvbTable::Iso6937);
std::string SiEventText(const std::uint8_t* data, std::size_t n,
                        DvbTable defaultTable = DvbTable::Iso6937);
