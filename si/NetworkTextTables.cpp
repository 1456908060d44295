/*
 * Turns the settings text into a map from network id to character table and back, and guards the
 * map in use with a mutex. Parse and Format are independent of that map; Set replaces it whole,
 * and Get and DefaultFor return copies, so no reader holds on to it.
 */
#include "si/NetworkTextTables.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The copy gives strtoul its terminating zero. Signs are refused because strtoul would accept them
// and wrap a negative number. "0x2114" gives 8468; "70000" is above 0xFFFF and "0x" has no digits,
// so both are refused.
std::optional<std::uint16_t> NetworkId(std::string_view s) {
    if (s.empty() || s.size() > 8) return std::nullopt;
    const std::string text(s);
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, hex ? 16 : 10);
    if (!end || *end != 0 || text[0] == '-' || text[0] == '+' || v > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

bool IsSeparator(char c) {
    return c == ';' || c == ',' || c == ' ' || c == '\t' || c == '\n';
}

}  // namespace

// A later entry for the same network replaces the earlier one. Blanks separate entries, so "0x2114
// = latin1" is three rejected entries.
CNetworkTextTables::Map CNetworkTextTables::Parse(std::string_view text, std::string* rejected) {
    Map tables;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && IsSeparator(text[pos])) ++pos;
        std::size_t end = pos;
        while (end < text.size() && !IsSeparator(text[end])) ++end;
        // Only separators were left at the end of the text.
        if (end == pos) break;
        const std::string_view entry = text.substr(pos, end - pos);
        pos = end;
        const std::size_t eq = entry.find('=');
        const auto id =
            eq == std::string_view::npos ? std::nullopt : NetworkId(entry.substr(0, eq));
        const auto table =
            eq == std::string_view::npos ? std::nullopt : ParseDvbTableName(entry.substr(eq + 1));
        if (id && table) {
            tables[*id] = *table;
        } else if (rejected) {
            if (!rejected->empty()) *rejected += ", ";
            *rejected += entry;
        }
    }
    return tables;
}

std::string CNetworkTextTables::Format(const Map& tables) {
    std::string text;
    for (const auto& [id, table] : tables) {
        char entry[48];
        std::snprintf(entry, sizeof entry, "%s0x%04x=%s", text.empty() ? "" : ", ", id,
                      DvbTableName(table));
        text += entry;
    }
    return text;
}

void CNetworkTextTables::Set(Map tables) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tables = std::move(tables);
}

CNetworkTextTables::Map CNetworkTextTables::Get() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tables;
}

DvbTable CNetworkTextTables::DefaultFor(std::uint16_t originalNetworkId) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_tables.find(originalNetworkId);
    return it == m_tables.end() ? DvbTable::Iso6937 : it->second;
}
