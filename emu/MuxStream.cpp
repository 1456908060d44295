/*
 * Plays a transport stream packet by packet in an endless loop, from a file read in chunks or from
 * a copy in memory, and estimates its bit rate from the clock values it carries. A negative m_fd
 * marks the memory case. Next takes packets from the window between m_pos and m_end, and Fill tops
 * that window up and wraps at the end. m_consumed keeps counting across wraps, which is how Probe
 * and ForEachPacket notice that one pass is over. Nothing here locks, and even const calls may
 * trigger a deferred load, so callers must serialise access.
 */
#include "emu/MuxStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/RegularFile.h"

namespace {
constexpr std::uint8_t kSync = 0x47;

// PCR of a packet in 27 MHz units; false when it carries none.
bool ReadPcr(const std::uint8_t* p, std::uint64_t* pcr) {
    if (!(p[3] & 0x20)) return false;  // no adaptation field
    const std::uint8_t length = p[4];
    // The flags byte and the six PCR bytes need a length of at least 7; 183 is what a 188-byte
    // packet leaves after its header and the length byte.
    if (length < 7 || length > 183) return false;
    if (!(p[5] & 0x10)) return false;  // PCR flag
    // The base has 33 bits and counts at 90 kHz; times 300 plus the 9-bit extension it gives 27
    // MHz units, so a base of 90000 is 27,000,000, one second.
    std::uint64_t base = (std::uint64_t{p[6]} << 25) | (std::uint64_t{p[7]} << 17) |
                         (std::uint64_t{p[8]} << 9) | (std::uint64_t{p[9]} << 1) | (p[10] >> 7);
    std::uint64_t ext = ((p[10] & 0x01u) << 8) | p[11];
    *pcr = base * 300 + ext;
    return true;
}

// The span from the first PCR of the first PID that carries one to its last PCR before a
// discontinuity or wrap, fed one packet at a time with the packet's index in the stream.
class CPcrSpan {
public:
    void Feed(const std::uint8_t* p, std::size_t index) {
        if (m_ended) return;
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        // PCRs of different programmes run on unrelated clocks, so the first PID that carries one
        // is the only one measured.
        if (m_pcrPid >= 0 && pid != m_pcrPid) return;
        std::uint64_t pcr;
        if (!ReadPcr(p, &pcr)) return;
        if (m_pcrPid < 0) {
            m_pcrPid = pid;
            m_firstIndex = index;
            m_firstPcr = pcr;
        } else if (pcr > (m_lastIndex > m_firstIndex ? m_lastPcr : m_firstPcr)) {
            m_lastIndex = index;
            m_lastPcr = pcr;
        } else {
            m_ended = true;  // a discontinuity or wrap ends the measured span
        }
    }
    // Returns 0 when fewer than two rising PCRs were seen. With 188-byte packets, 1000 packets
    // across 2,700,000 ticks (0.1 s) give 15,040,000 bit/s.
    std::uint64_t Bitrate() const {
        if (m_lastIndex <= m_firstIndex || m_lastPcr <= m_firstPcr) return 0;
        // One packet already contributes about 4e10 to this product, so 64 bits would overflow on
        // a very long span.
        const unsigned __int128 bits = static_cast<unsigned __int128>(m_lastIndex - m_firstIndex) *
                                       CMuxStream::kPacketSize * 8 * 27'000'000u;
        return static_cast<std::uint64_t>(bits / (m_lastPcr - m_firstPcr));
    }

private:
    int m_pcrPid = -1;
    std::size_t m_firstIndex = 0, m_lastIndex = 0;
    std::uint64_t m_firstPcr = 0, m_lastPcr = 0;
    bool m_ended = false;
};
}  // namespace

CMuxStream::~CMuxStream() {
    Reset();
}

CMuxStream::CMuxStream(CMuxStream&& other) noexcept {
    *this = std::move(other);
}

CMuxStream& CMuxStream::operator=(CMuxStream&& other) noexcept {
    if (this == &other) return *this;
    Reset();
    m_path = std::move(other.m_path);
    m_deferredPath = std::move(other.m_deferredPath);
    m_deferredBitrate = std::exchange(other.m_deferredBitrate, 0);
    m_deferred = std::exchange(other.m_deferred, false);
    // Taking the descriptor and leaving -1 behind gives it one owner; otherwise both destructors
    // would close it.
    m_fd = std::exchange(other.m_fd, -1);
    m_buffer = std::move(other.m_buffer);
    m_pos = std::exchange(other.m_pos, 0);
    m_end = std::exchange(other.m_end, 0);
    m_bufferOffset = std::exchange(other.m_bufferOffset, 0);
    m_lastOffset = std::exchange(other.m_lastOffset, 0);
    m_passBytes = std::exchange(other.m_passBytes, 0);
    m_consumed = std::exchange(other.m_consumed, 0);
    m_bitrate = std::exchange(other.m_bitrate, 0);
    m_hasPackets = std::exchange(other.m_hasPackets, false);
    return *this;
}

void CMuxStream::Reset() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_path.clear();
    m_deferredPath.clear();
    m_deferred = false;
    m_pos = m_end = 0;
    m_bufferOffset = m_lastOffset = 0;
    m_passBytes = m_consumed = 0;
    m_hasPackets = false;
}

bool CMuxStream::Load(const std::string& path, std::uint64_t bitrate) {
    Reset();
    const int fd = OpenRegularFile(path.c_str());
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        // With no bytes to walk this only settles the bit rate, the given one or the fallback, and
        // leaves the stream without packets.
        Probe(bitrate);
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_passBytes = static_cast<std::uint64_t>(st.st_size);
    // The extra packet leaves room for a full chunk behind a partial packet that Fill has moved to
    // the front.
    m_buffer.resize(kChunkBytes + kPacketSize);
    Probe(bitrate);
    return true;
}

void CMuxStream::LoadWhenUsed(const std::string& path, std::uint64_t bitrate) {
    Reset();
    m_deferredPath = path;
    m_deferredBitrate = bitrate;
    m_deferred = true;
}

void CMuxStream::LoadDeferred() const {
    if (!m_deferred) return;
    auto* self = const_cast<CMuxStream*>(this);
    // Load calls Reset, which clears m_deferredPath, so the path must be moved out first. Reset
    // also clears m_deferred, so the Next calls inside Probe do not come back here, and a failed
    // load is not retried.
    const std::string path = std::move(self->m_deferredPath);
    self->Load(path, m_deferredBitrate);
}

// Copies the data, but only after Reset has freed the old buffer, so `data` must not point into
// this object's own buffer.
void CMuxStream::Assign(const std::uint8_t* data, std::size_t size, std::uint64_t bitrate) {
    Reset();
    if (data && size > 0) m_buffer.assign(data, data + size);
    m_end = m_buffer.size();
    m_passBytes = m_end;
    Probe(bitrate);
}

void CMuxStream::Probe(std::uint64_t bitrate) {
    // Walks the first bytes once: are there packets, and (when no bit rate is given) what bit
    // rate does their PCR give? With a given bit rate the first packet answers.
    CPcrSpan span;
    std::size_t packets = 0;
    const std::uint64_t limit = std::min<std::uint64_t>(m_passBytes, kProbeBytes);
    // Next returns null while this is false, so it is set for the walk and corrected afterwards.
    m_hasPackets = true;
    while (m_consumed < limit && (bitrate == 0 || packets == 0)) {
        const std::uint64_t before = m_consumed;
        const std::uint8_t* p = Next();
        if (m_consumed == before) break;  // no bytes at all
        // A packet that takes the count past the limit is ignored, as it may come from the next
        // pass: in a 200-byte source the second packet ends at 388, after the 12 leftover bytes
        // and the wrap.
        if (p && m_consumed <= limit) span.Feed(p, packets++);
    }
    m_hasPackets = packets > 0;
    m_bitrate = bitrate;
    if (m_bitrate == 0) m_bitrate = span.Bitrate();
    if (m_bitrate == 0) m_bitrate = kFallbackBitrate;
    Rewind();
    m_consumed = 0;
}

bool CMuxStream::Rewind() {
    m_bufferOffset = 0;
    if (m_fd < 0) {
        m_pos = 0;
        return m_end >= kPacketSize;
    }
    m_pos = m_end = 0;
    if (::lseek(m_fd, 0, SEEK_SET) != 0) return false;
    struct stat st {};
    // The size is read again on each pass, so a file that has changed length is measured
    // correctly.
    if (::fstat(m_fd, &st) == 0) m_passBytes = static_cast<std::uint64_t>(st.st_size);
    return true;
}

// On success at least one whole packet's worth of contiguous bytes lies at m_pos.
bool CMuxStream::Fill() {
    if (m_fd < 0) {
        if (m_end - m_pos >= kPacketSize) return true;
        m_consumed += m_end - m_pos;  // a trailing partial packet
        return Rewind();
    }
    bool rewound = false;
    while (m_end - m_pos < kPacketSize) {
        // The bytes left (less than a packet) move to the front; the next chunk goes behind.
        const std::size_t tail = m_end - m_pos;
        std::memmove(m_buffer.data(), m_buffer.data() + m_pos, tail);
        // Keeps m_bufferOffset equal to the file position of the buffer's first byte, which
        // LastOffset depends on.
        m_bufferOffset += m_pos;
        m_pos = 0;
        m_end = tail;
        const ssize_t n = ::read(m_fd, m_buffer.data() + m_end, m_buffer.size() - m_end);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            m_end += static_cast<std::size_t>(n);
            continue;
        }
        // The end of the file (or a read error): a partial packet left there is dropped and
        // the next pass starts at the beginning; a file with nothing in it ends the stream.
        m_consumed += tail;
        // Reaching the end twice in one call means the whole file is shorter than a packet;
        // without this test the loop would never finish.
        if (rewound || !Rewind()) return false;
        rewound = true;
    }
    return true;
}

// The pointer leads into m_buffer and holds only until the next call that refills or replaces it.
// Null need not mean the end: after too many bytes without a sync byte the call gives up, and a
// caller can tell by whether Consumed moved.
const std::uint8_t* CMuxStream::Next() {
    LoadDeferred();
    if (!m_hasPackets) return nullptr;
    std::size_t skipped = 0;
    while (Fill()) {
        const std::uint8_t* p = m_buffer.data() + m_pos;
        if (*p == kSync) {
            m_lastOffset = m_bufferOffset + m_pos;
            m_pos += kPacketSize;
            m_consumed += kPacketSize;
            return p;
        }
        // Steps to the next sync byte held, or over everything held when there is none.
        const void* sync = std::memchr(p + 1, kSync, m_end - m_pos - 1);
        const std::size_t step =
            sync ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(sync) - p)
                 : m_end - m_pos;
        m_pos += step;
        m_consumed += step;
        skipped += step;
        if (skipped >= kMaxResyncBytes) return nullptr;
    }
    return nullptr;
}

// Moves on without reading the skipped data, wrapping at the end: in a 1000-packet source, 25
// packets on from packet 990 is packet 15. If the size is no multiple of a packet, the landing
// point can be inside one, and Next then looks for a sync byte.
void CMuxStream::Skip(std::uint64_t packets) {
    LoadDeferred();
    const std::uint64_t bytes = packets * kPacketSize;
    m_consumed += bytes;
    if (m_fd < 0) {
        if (m_end > 0) m_pos = static_cast<std::size_t>((m_pos + bytes) % m_end);
        return;
    }
    const off_t read = ::lseek(m_fd, 0, SEEK_CUR);
    struct stat st {};
    if (read < 0 || ::fstat(m_fd, &st) != 0 || st.st_size <= 0) return;
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    // The descriptor is ahead of the consumer by the bytes still buffered: with 65536 read and
    // 1000 left, the position is 64536.
    const std::uint64_t at = static_cast<std::uint64_t>(read) - (m_end - m_pos);
    m_passBytes = size;
    m_pos = m_end = 0;
    m_bufferOffset = (at + bytes) % size;
    ::lseek(m_fd, static_cast<off_t>(m_bufferOffset), SEEK_SET);
}

void CMuxStream::ForEachPacket(
    const std::function<void(std::uint64_t offset, const std::uint8_t* packet)>& visit) const {
    LoadDeferred();
    // A separate stream does the walk, so the playback position and m_consumed of this one stay
    // untouched.
    CMuxStream walk;
    if (m_fd >= 0)
        walk.Load(m_path, m_bitrate);
    else
        walk.Assign(m_buffer.data(), m_end, m_bitrate);
    if (!walk.HasPackets()) return;
    for (;;) {
        const std::uint64_t before = walk.Consumed();
        const std::uint8_t* p = walk.Next();
        // Stops when nothing was consumed or the walk has wrapped; a packet ending exactly at
        // PassBytes is still visited.
        if (walk.Consumed() == before || walk.Consumed() > walk.PassBytes()) return;
        if (p) visit(walk.LastOffset(), p);
    }
}

// Expects `count` whole packets back to back, with no search for sync bytes, and returns 0 when
// they give no measurable span.
std::uint64_t CMuxStream::BitrateFromPcr(const std::uint8_t* packets, std::size_t count) {
    CPcrSpan span;
    for (std::size_t i = 0; i < count; ++i) span.Feed(packets + i * kPacketSize, i);
    return span.Bitrate();
}
