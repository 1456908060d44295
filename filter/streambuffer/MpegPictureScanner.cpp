/*
 * Slides a four-byte window over the stream to find start codes, and keeps its state in members so
 * that a code or header may span calls to Scan.
 */
#include "filter/streambuffer/MpegPictureScanner.h"

namespace {
constexpr std::uint32_t kPictureStart = 0x00000100u;
constexpr std::uint32_t kSequenceHeader = 0x000001B3u;
constexpr int kCodingTypeI = 1;
}  // namespace

bool CMpegPictureScanner::Scan(const std::uint8_t* data, std::size_t size) {
    bool key = false;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = data[i];
        if (m_pictureHeaderByte > 0) {
            // Picture header: temporal_reference (10 bits), picture_coding_type (3 bits).
            if (++m_pictureHeaderByte == 3) {
                m_pictureHeaderByte = 0;
                ++m_pictures;
                if (((byte >> 3) & 0x07) == kCodingTypeI && m_sequenceHeader) {
                    ++m_keyPictures;
                    key = true;
                }
                m_sequenceHeader = false;
            }
        }
        m_window = (m_window << 8) | byte;
        if (m_window == kPictureStart)
            m_pictureHeaderByte = 1;
        else if (m_window == kSequenceHeader)
            m_sequenceHeader = true;
    }
    return key;
}

void CMpegPictureScanner::Reset() {
    // All ones cannot form part of a start code with the bytes that follow. The counters keep
    // running.
    m_window = 0xFFFFFFFFu;
    m_pictureHeaderByte = 0;
    m_sequenceHeader = false;
}
