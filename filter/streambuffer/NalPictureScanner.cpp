/*
 * Walks a video byte stream one byte at a time, gathers the few bytes after each 00 00 01 start
 * code and classifies the unit from them. Scan feeds Unit, and the state lives in members, so a
 * start code or header may straddle two calls. Reset clears that state but keeps the picture
 * counts.
 */
#include "filter/streambuffer/NalPictureScanner.h"

namespace {
// Parameter-set bits.
constexpr unsigned kSps = 1u;
constexpr unsigned kPps = 2u;
constexpr unsigned kVps = 4u;
}  // namespace

bool CNalPictureScanner::Scan(const std::uint8_t* data, std::size_t size) {
    const int needed = m_syntax == Syntax::H264 ? 2 : 3;  // header bytes + first payload byte
    bool key = false;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = data[i];
        if (m_headerBytes >= 0) {
            m_header[m_headerBytes++] = byte;
            if (m_headerBytes == needed) {
                m_headerBytes = -1;
                // Unit() stands first so that it still runs, and counts, once key is true.
                key = Unit() || key;
            }
        }
        m_window = (m_window << 8) | byte;
        if ((m_window & 0x00FFFFFFu) == 0x000001u) m_headerBytes = 0;
    }
    return key;
}

bool CNalPictureScanner::Unit() {
    int type = 0;
    bool firstSlice = false;
    bool slice = false;
    bool random = false;
    unsigned set = 0;
    if (m_syntax == Syntax::H264) {
        type = m_header[0] & 0x1F;
        slice = type == 1 || type == 5;
        random = type == 5;
        // The field is Exp-Golomb coded, where 0 is the single bit 1, so the top bit decides.
        firstSlice = (m_header[1] & 0x80) != 0;  // first_mb_in_slice == 0
        set = type == 7 ? kSps : type == 8 ? kPps : 0;
    } else {
        type = (m_header[0] >> 1) & 0x3F;
        slice = type <= 9 || (type >= 16 && type <= 21);
        random = type >= 16 && type <= 21;
        firstSlice = (m_header[2] & 0x80) != 0;  // first_slice_segment_in_pic_flag
        set = type == 32 ? kVps : type == 33 ? kSps : type == 34 ? kPps : 0;
    }
    m_parameterSets |= set;
    if (!slice || !firstSlice) return false;
    ++m_pictures;
    const unsigned all = m_syntax == Syntax::H264 ? kSps | kPps : kSps | kPps | kVps;
    const bool key = random && (m_parameterSets & all) == all;
    // Cleared at every first slice, key or not, so sets sent before an earlier picture cannot make
    // a later one key.
    m_parameterSets = 0;
    if (key) ++m_keyPictures;
    return key;
}

void CNalPictureScanner::Reset() {
    m_window = 0xFFFFFFFFu;
    m_headerBytes = -1;
    m_parameterSets = 0;
}
