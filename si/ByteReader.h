#pragma once
// CByteReader: a bounds-checked, big-endian reader over a byte range, the way every table and
// descriptor is read. The error flag is sticky: once a read would run past the end, that read
// and every later one yield 0 (or an empty sub-reader), and Error() tells the parser so.
#include <cstddef>
#include <cstdint>

class CByteReader {
public:
    CByteReader() = default;
    CByteReader(const std::uint8_t* data, std::size_t size)
        : m_data(data), m_size(data ? size : 0) {}

    bool Error() const { return m_error; }
    std::size_t Size() const { return m_size; }
    std::size_t Position() const { return m_pos; }
    std::size_t Remaining() const { return m_size - m_pos; }
    bool AtEnd() const { return m_pos >= m_size; }
    const std::uint8_t* Current() const { return m_data + m_pos; }

    std::uint8_t U8() {
        if (!Need(1)) return 0;
        return m_data[m_pos++];
    }
    std::uint16_t U16() {
        if (!Need(2)) return 0;
        std::uint16_t v = static_cast<std::uint16_t>(m_data[m_pos] << 8 | m_data[m_pos + 1]);
        m_pos += 2;
        return v;
    }
    std::uint32_t U24() {
        if (!Need(3)) return 0;
        std::uint32_t v = std::uint32_t(m_data[m_pos]) << 16 |
                          std::uint32_t(m_data[m_pos + 1]) << 8 | m_data[m_pos + 2];
        m_pos += 3;
        return v;
    }
    std::uint32_t U32() {
        if (!Need(4)) return 0;
        std::uint32_t v = std::uint32_t(m_data[m_pos]) << 24 |
                          std::uint32_t(m_data[m_pos + 1]) << 16 |
                          std::uint32_t(m_data[m_pos + 2]) << 8 | m_data[m_pos + 3];
        m_pos += 4;
        return v;
    }
    // The byte `offset` ahead of the position, without moving; 0 and the error flag past the end.
    std::uint8_t PeekU8(std::size_t offset = 0) {
        if (m_error || offset >= Remaining()) {
            m_error = true;
            return 0;
        }
        return m_data[m_pos + offset];
    }
    void Skip(std::size_t n) {
        if (Need(n)) m_pos += n;
    }
    // Pointer to the next n bytes (and moves past them), or null with the error flag set.
    const std::uint8_t* Bytes(std::size_t n) {
        if (!Need(n)) return nullptr;
        const std::uint8_t* p = m_data + m_pos;
        m_pos += n;
        return p;
    }
    // A reader over the next n bytes; this reader moves past them. When fewer remain, the
    // sub-reader is empty with its error flag set, and so is this reader's.
    CByteReader Sub(std::size_t n) {
        if (!Need(n)) {
            CByteReader bad;
            bad.m_error = true;
            return bad;
        }
        CByteReader sub(m_data + m_pos, n);
        m_pos += n;
        return sub;
    }

private:
    bool Need(std::size_t n) {
        if (m_error || n > Remaining()) {
            m_error = true;
            return false;
        }
        return true;
    }

    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_pos = 0;
    bool m_error = false;
};
