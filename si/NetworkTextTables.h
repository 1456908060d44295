#pragma once
// Per-network default character table: for broadcasters whose texts without a selector are not
// in ISO/IEC 6937 (a network sending ISO 8859-9 or Latin-1 unlabelled). The original network
// id of the SDT or EIT picks the table; networks not listed use ISO/IEC 6937. Only texts
// without a selector are affected: a selector in the text still names its table.
//
// Written in the settings as one text, entries "network=table" separated by ',', ';' or
// blanks, the network id decimal or 0x-hexadecimal, the table as ParseDvbTableName reads it:
//     0x2114=ISO-8859-9, 8470=latin1
//
// Thread use: the settings side sets the tables; the scan thread and the section worker read
// them at any time.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "si/DvbText.h"

class CNetworkTextTables {
public:
    using Map = std::map<std::uint16_t, DvbTable>;

    // Parses the setting's text. Entries that cannot be read are left out and named in
    // *rejected (separated by ", ") when given.
    static Map Parse(std::string_view text, std::string* rejected = nullptr);
    // The text Parse reads back, entries in network order.
    static std::string Format(const Map& tables);

    void Set(Map tables);
    Map Get() const;
    // The table of texts without a selector for this original network.
    DvbTable DefaultFor(std::uint16_t originalNetworkId) const;

private:
    mutable std::mutex m_mutex;
    Map m_tables;
};

// The default table for a network; ISO/IEC 6937 without a table list.
inline DvbTable DefaultTableFor(const CNetworkTextTables* tables, std::uint16_t networkId) {
    return tables ? tables->DefaultFor(networkId) : DvbTable::Iso6937;
}
