// The window placement record read back from the settings: anything but 44 bytes is no record;
// a record's normal rectangle is empty or lies wholly within the coordinate range, and a record
// written again gives the same bytes.
#include <QByteArray>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "app/PlacementRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<PlacementRecord> record = PlacementRecord::FromBytes(bytes);
    if (size != PlacementRecord::kSize) {
        if (record) std::abort();
        return 0;
    }
    if (!record) std::abort();
    if (record->ToBytes() != bytes) std::abort();
    const QRect r = record->NormalRect();
    if (!r.isNull()) {
        if (r.width() < 0 || r.height() < 0) std::abort();
        if (std::int64_t{r.left()} + r.width() - 1 > INT_MAX) std::abort();
        if (std::int64_t{r.top()} + r.height() - 1 > INT_MAX) std::abort();
    }
    return 0;
}
