#pragma once
// Finds the pictures of an H.264 or HEVC byte stream that decoding can start from: an H.264
// IDR picture (NAL unit type 5) or an HEVC IRAP picture (types 16..21), with the parameter sets
// (SPS and PPS; for HEVC also the VPS) since the previous picture, as a broadcast repeats them
// in front of each such picture. A picture is counted at its first slice. Start codes may be
// split across buffers; the scanner keeps the bytes it needs.
#include <cstddef>
#include <cstdint>

class CNalPictureScanner {
public:
    enum class Syntax { H264, Hevc };
    explicit CNalPictureScanner(Syntax syntax = Syntax::H264) : m_syntax(syntax) {}

    void SetSyntax(Syntax syntax) {
        m_syntax = syntax;
        Reset();
    }
    // Scans the next bytes of the stream; true when a picture a seek can start from begins in
    // them. Counts the pictures and key pictures seen.
    bool Scan(const std::uint8_t* data, std::size_t size);
    // After a discontinuity: forgets the partial start code and the parameter sets.
    void Reset();

    std::uint64_t Pictures() const { return m_pictures; }
    std::uint64_t KeyPictures() const { return m_keyPictures; }

private:
    // A NAL unit's header bytes (and the first byte of its payload) are complete.
    bool Unit();

    Syntax m_syntax;
    std::uint32_t m_window = 0xFFFFFFFFu;  // the last bytes, for the start code
    int m_headerBytes = -1;                // bytes of the unit's start gathered; -1 outside
    std::uint8_t m_header[3] = {};
    unsigned m_parameterSets = 0;  // bits of the parameter sets seen since the last picture
    std::uint64_t m_pictures = 0;
    std::uint64_t m_keyPictures = 0;
};
