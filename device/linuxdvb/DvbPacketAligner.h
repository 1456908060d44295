#pragma once
// CDvbPacketAligner: keeps a dvr stream in whole transport packets across reads of any size.
// The bytes a read ends with short of a whole packet are kept and put in front of the next
// read. While in sync, a packet is taken when it starts with 0x47 where the one before it
// ended; out of sync (at the start, after bytes without sync, after Clear) a 0x47 counts only
// when another one follows 188 bytes later, and bytes are stepped over one by one until then.
#include <cstddef>
#include <cstdint>

class CDvbPacketAligner {
public:
    static constexpr std::size_t kPacket = 188;

    // Copies the kept bytes to the start of `buffer` (which holds at least kPacket bytes) and
    // returns their count: the next read goes behind them.
    std::size_t Restore(std::uint8_t* buffer);
    // `buffer` holds `length` bytes (the restored ones first) of its `capacity`: moves the
    // whole packets in sync to its start, keeps a trailing part packet (or a last packet whose
    // sync the next read is to confirm, unless it fills the buffer), and returns the bytes of
    // whole packets.
    std::size_t Align(std::uint8_t* buffer, std::size_t length, std::size_t capacity);
    // Drops the kept bytes (a flush, an overflow: what follows does not continue them).
    void Clear() {
        m_keptLength = 0;
        m_inSync = false;
    }
    std::size_t Kept() const { return m_keptLength; }
    // Bytes stepped over to find sync, in all.
    std::uint64_t SkippedBytes() const { return m_skipped; }

private:
    std::uint8_t m_kept[kPacket] = {};
    std::size_t m_keptLength = 0;
    bool m_inSync = false;
    std::uint64_t m_skipped = 0;
};
