#pragma once
// PlacementRecord: the window placement record kept in the settings store: 44 bytes, little-endian,
// laid out as the placement record of the desktop the viewer was first written for.
#include <QByteArray>
#include <QRect>
#include <cstdint>
#include <optional>

struct PlacementRecord {
    static constexpr int kSize = 44;
    // Show states.
    static constexpr std::int32_t kShowNormal = 1;
    static constexpr std::int32_t kShowMinimized = 2;
    static constexpr std::int32_t kShowMaximized = 3;
    static constexpr std::int32_t kShow = 5;

    std::int32_t length = kSize;
    std::int32_t flags = 0;
    std::int32_t showCmd = kShowNormal;
    std::int32_t minX = -1, minY = -1;
    std::int32_t maxX = -1, maxY = -1;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;

    QByteArray ToBytes() const;
    // A value that is not exactly 44 bytes is no record (nothing stored).
    static std::optional<PlacementRecord> FromBytes(const QByteArray& bytes);

    // The normal position rectangle; an empty rectangle when its size does not fit (a damaged
    // record).
    QRect NormalRect() const;

    bool operator==(const PlacementRecord&) const = default;
};
