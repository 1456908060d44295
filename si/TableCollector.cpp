/*
 * Gathers the sections of one table instance and decides when the set is whole. AddSection reads
 * the header, has TrackSection restart on a change of instance and mark the number, stores new
 * bytes, then lets UpdateComplete look for gaps. TakeSections hands the bytes over and resets
 * everything.
 */
#include "si/TableCollector.h"

bool ReadSectionHeader(const std::uint8_t* s, std::size_t size, SectionHeader& h) {
    if (!s || size < 8) return false;
    h.tableId = s[0];
    h.sectionLength = ((s[1] & 0x0F) << 8) | s[2];
    h.tableIdExtension = static_cast<std::uint16_t>(s[3] << 8 | s[4]);
    h.version = (s[5] >> 1) & 0x1F;
    h.sectionNumber = s[6];
    h.lastSectionNumber = s[7];
    return true;
}

void CTableCollector::Restart(std::int32_t extension, std::int32_t version) {
    m_extension = extension;
    m_version = version;
    m_received.fill(0);
    m_complete = false;
    m_last = -1;
    m_sections.clear();
}

CTableCollector::Track CTableCollector::TrackSection(const SectionHeader& h) {
    if (h.version != m_version || h.tableIdExtension != m_extension)
        Restart(h.tableIdExtension, h.version);
    if (Has(h.sectionNumber)) return Track::Repeated;
    m_received[h.sectionNumber >> 3] =
        static_cast<std::uint8_t>(m_received[h.sectionNumber >> 3] | (1u << (h.sectionNumber & 7)));
    return Track::New;
}

bool CTableCollector::UpdateComplete(int lastSectionNumber) {
    // Stops at the first gap: with 0 and 2 handled and a last number of 2, n ends at 1 and the
    // table stays incomplete.
    int n = 0;
    while (n <= lastSectionNumber && Has(n)) ++n;
    if (n > lastSectionNumber) {
        m_complete = true;
        m_last = lastSectionNumber;
    }
    return m_complete;
}

bool CTableCollector::AddSection(const std::uint8_t* section, std::size_t size) {
    SectionHeader h;
    if (!ReadSectionHeader(section, size, h)) return m_complete;
    if (h.sectionNumber > h.lastSectionNumber) return m_complete;  // can never complete a table
    if (TrackSection(h) == Track::New) {
        m_sections[h.sectionNumber].assign(section, section + size);
        UpdateComplete(h.lastSectionNumber);
    }
    return m_complete;
}

std::vector<std::vector<std::uint8_t>> CTableCollector::TakeSections() {
    std::vector<std::vector<std::uint8_t>> out;
    // The map iterates by section number. Until the table is complete m_last is -1, so nothing is
    // returned and the restart below drops what was kept.
    for (auto& [number, bytes] : m_sections)
        if (number <= m_last) out.push_back(std::move(bytes));
    // No header can carry -1, so the next section tracked starts a new instance.
    Restart(-1, -1);
    return out;
}
