#pragma once
// Finds the pictures of an MPEG-1/2 video elementary stream that decoding can start from: an
// I picture with a sequence header since the previous picture (a decoder needs both). Start
// codes may be split across buffers; the scanner keeps the bytes it needs.
#include <cstddef>
#include <cstdint>

class CMpegPictureScanner {
public:
    // Scans the next bytes of the stream; true when a picture a seek can start from begins in
    // them. Counts the pictures and key pictures seen.
    bool Scan(const std::uint8_t* data, std::size_t size);
    // After a discontinuity: forgets the partial start code and the sequence header.
    void Reset();

    std::uint64_t Pictures() const { return m_pictures; }
    std::uint64_t KeyPictures() const { return m_keyPictures; }

private:
    std::uint32_t m_window = 0xFFFFFFFFu;  // the last four bytes
    int m_pictureHeaderByte = 0;           // bytes into a picture header, 0 outside one
    bool m_sequenceHeader = false;         // a sequence header since the last picture
    std::uint64_t m_pictures = 0;
    std::uint64_t m_keyPictures = 0;
};
