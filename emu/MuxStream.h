#pragma once
// CMuxStream: one multiplex's transport stream, handed out packet by packet in file order and
// looped. A file is read in bounded chunks as the stream advances, so a huge file costs neither
// a long start nor its size in memory; a file that shrinks or grows while it plays is simply
// read as it is then. Whole 188-byte packets that start with a sync byte are kept, anything
// else is stepped over byte by byte. The bit rate is given, or derived from the PCR of the
// stream's first bytes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CMuxStream {
public:
    static constexpr std::size_t kPacketSize = 188;
    // Used when the bit rate is 0 and the stream carries no two usable PCRs.
    static constexpr std::uint64_t kFallbackBitrate = 4'000'000;
    // Bytes read from the file at a time.
    static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
    // The bit rate is measured over at most this much of the stream's start, and a stream whose
    // start holds no packet at all counts as carrying none.
    static constexpr std::size_t kProbeBytes = std::size_t{8} << 20;
    // Bytes without a sync byte that one call of Next steps over before it gives up for now.
    static constexpr std::size_t kMaxResyncBytes = std::size_t{4} << 20;

    CMuxStream() = default;
    ~CMuxStream();
    CMuxStream(const CMuxStream&) = delete;
    CMuxStream& operator=(const CMuxStream&) = delete;
    CMuxStream(CMuxStream&& other) noexcept;
    CMuxStream& operator=(CMuxStream&& other) noexcept;

    // Opens the regular file at `path`; a missing or unreadable file, or one that is no regular
    // file (a folder, a device, a pipe), leaves the stream empty (false).
    bool Load(const std::string& path, std::uint64_t bitrate);
    // Remembers the file and its bit rate and loads it (as Load) only when the stream is first
    // used: a module with thousands of multiplexes starts without opening or reading any.
    void LoadWhenUsed(const std::string& path, std::uint64_t bitrate);
    // From bytes in memory (tests); copied.
    void Assign(const std::uint8_t* data, std::size_t size, std::uint64_t bitrate);

    bool HasPackets() const {
        LoadDeferred();
        return m_hasPackets;
    }
    // The next whole packet, the stream looped at its end (a trailing partial packet dropped);
    // null when the stream carries none, or when kMaxResyncBytes passed without a sync byte.
    // The pointer stays valid until the next call of Next or Skip.
    const std::uint8_t* Next();
    // Steps over about `packets` packets without reading them (the receiver dropped them).
    void Skip(std::uint64_t packets);
    // Bytes of one pass through the stream (the file's size when it was last measured).
    std::uint64_t PassBytes() const {
        LoadDeferred();
        return m_passBytes;
    }
    // Bytes consumed by Next and Skip so far, packets and skipped bytes alike.
    std::uint64_t Consumed() const { return m_consumed; }
    // Byte offset, within a pass, of the packet Next handed out last.
    std::uint64_t LastOffset() const { return m_lastOffset; }
    // Hands every packet of one pass, from the start, to `visit` with its offset; this stream
    // does not move (a file is read once more for it).
    void ForEachPacket(
        const std::function<void(std::uint64_t offset, const std::uint8_t* packet)>& visit) const;
    std::uint64_t Bitrate() const {
        LoadDeferred();
        return m_bitrate;
    }

    // Bit rate from the first and last PCR of the first PID that carries one; 0 when unusable.
    static std::uint64_t BitrateFromPcr(const std::uint8_t* packets, std::size_t count);

private:
    // Does the load LoadWhenUsed put off, once. Const: it changes what the stream holds, not
    // what it is.
    void LoadDeferred() const;
    void Reset();
    // Makes at least one packet's worth of bytes available at m_pos, looping at the end. False
    // when the stream has no bytes at all (any more).
    bool Fill();
    bool Rewind();
    void Probe(std::uint64_t bitrate);

    std::string m_path;
    std::string m_deferredPath;  // LoadWhenUsed's file, not loaded yet
    std::uint64_t m_deferredBitrate = 0;
    bool m_deferred = false;
    int m_fd = -1;
    std::vector<std::uint8_t> m_buffer;  // memory: the whole stream; file: the current chunk
    std::size_t m_pos = 0;               // next byte of m_buffer
    std::size_t m_end = 0;               // bytes of m_buffer that hold data
    std::uint64_t m_bufferOffset = 0;    // offset within the pass of m_buffer[0]
    std::uint64_t m_lastOffset = 0;
    std::uint64_t m_passBytes = 0;
    std::uint64_t m_consumed = 0;
    std::uint64_t m_bitrate = 0;
    bool m_hasPackets = false;
};
