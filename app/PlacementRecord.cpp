#include "app/PlacementRecord.h"

#include <cstdint>

namespace {
void Put(QByteArray& out, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::int32_t Get(const QByteArray& in, int offset) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[offset + i])) << (8 * i);
    return static_cast<std::int32_t>(v);
}
}  // namespace

QByteArray PlacementRecord::ToBytes() const {
    QByteArray out;
    out.reserve(kSize);
    for (std::int32_t v :
         {length, flags, showCmd, minX, minY, maxX, maxY, left, top, right, bottom})
        Put(out, v);
    return out;
}

std::optional<PlacementRecord> PlacementRecord::FromBytes(const QByteArray& bytes) {
    if (bytes.size() != kSize) return std::nullopt;
    PlacementRecord p;
    std::int32_t* fields[] = {&p.length, &p.flags, &p.showCmd, &p.minX,  &p.minY,  &p.maxX,
                              &p.maxY,   &p.left,  &p.top,     &p.right, &p.bottom};
    int offset = 0;
    for (std::int32_t* f : fields) {
        *f = Get(bytes, offset);
        offset += 4;
    }
    return p;
}

QRect PlacementRecord::NormalRect() const {
    // In 64 bits: the differences of any two 32-bit coordinates fit there.
    const std::int64_t width = std::int64_t{right} - left;
    const std::int64_t height = std::int64_t{bottom} - top;
    if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX) return QRect();
    // QRect keeps its right and bottom edges as left + width - 1: a left or top edge at the
    // lowest coordinate cannot be held (and is no real window's place anyway).
    if (left == INT32_MIN || top == INT32_MIN) return QRect();
    return QRect(left, top, static_cast<int>(width), static_cast<int>(height));
}
