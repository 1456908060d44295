// The live graph's section source through its public entry points: one request (a PID, a
// table_id, perhaps a table_id_extension, one section or the whole table) waits on its own
// thread while the input is fed in pieces of varying size; Close ends the wait. Whatever it
// answers is sections of the requested table: a whole table is every section 0..last of one
// version in order, and a section with the syntax indicator set passes its CRC.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "base/Crc32.h"
#include "graph/SectionFilter.h"
#include "tests/fuzz/FuzzSource.h"

namespace {
constexpr std::uint16_t kPids[4] = {0x0000, 0x0011, 0x0012, 0x0100};
constexpr std::uint8_t kTables[4] = {0x00, 0x42, 0x4E, 0x02};

void Check(const std::vector<std::vector<std::uint8_t>>& sections, std::uint8_t tableId,
           std::optional<std::uint16_t> extension, bool wholeTable) {
    if (sections.empty()) std::abort();
    if (!wholeTable && sections.size() != 1) std::abort();
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const std::vector<std::uint8_t>& s = sections[i];
        if (s.size() < 3 || s[0] != tableId) std::abort();
        if (s.size() != ((((s[1] & 0x0F) << 8) | s[2]) + 3u)) std::abort();
        const bool syntax = (s[1] & 0x80) != 0;
        if (syntax && (s.size() < 12 || Crc32Mpeg(s.data(), s.size()) != 0)) std::abort();
        if (extension && (!syntax || (s[3] << 8 | s[4]) != *extension)) std::abort();
        if (wholeTable && syntax) {
            if (s[6] != i || s[7] != sections[0][7]) std::abort();
            if ((s[5] & 0x3E) != (sections[0][5] & 0x3E)) std::abort();
        }
    }
    if (wholeTable && (sections[0][1] & 0x80) && sections.size() != sections[0][7] + 1u)
        std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint16_t pid = kPids[data[0] & 3];
    const std::uint8_t tableId = kTables[(data[0] >> 2) & 3];
    const bool wholeTable = (data[0] & 0x10) != 0;
    std::optional<std::uint16_t> extension;
    if (data[0] & 0x20) extension = static_cast<std::uint16_t>(data[1] << 8 | data[2]);
    const std::uint8_t pieces = data[3];
    std::vector<std::uint8_t> stream(data + 4, data + size);
    ShapePackets(stream.data(), stream.size());

    CSectionFilter filter;
    std::vector<std::vector<std::uint8_t>> sections;
    HRESULT answer = E_FAIL;
    std::atomic<bool> answered{false};
    std::thread request([&] {
        answer = filter.ReadSections(pid, tableId, extension, 60000, wholeTable, sections);
        answered = true;
    });
    // The request must be waiting before the stream flows, or the filter drops it unread.
    while (filter.PendingRequests() == 0 && !answered) std::this_thread::yield();
    // Pieces of 1..256 bytes as the input says, so packets straddle the calls.
    std::size_t at = 0;
    for (std::size_t k = 0; at < stream.size(); ++k) {
        const std::size_t piece = 1 + ((pieces * (k + 1)) & 0xFF);
        const std::size_t n = std::min(piece, stream.size() - at);
        filter.Feed(stream.data() + at, n);
        at += n;
    }
    filter.Close();
    request.join();
    if (answer == S_OK) Check(sections, tableId, extension, wholeTable);
    // Closed, it refuses at once.
    std::vector<std::vector<std::uint8_t>> none;
    if (filter.ReadSections(pid, tableId, extension, 60000, wholeTable, none) == S_OK) std::abort();
    return 0;
}
