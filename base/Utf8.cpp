#include "base/Utf8.h"

namespace vorn_utf8 {

namespace {

bool IsCombining(char32_t cp) {
    return cp >= 0x0300 && cp <= 0x036F;
}

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

}  // namespace

void Append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        if (cp >= 0xD800 && cp <= 0xDFFF) return;
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp <= 0x10FFFF) {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::size_t Decode(std::string_view text, std::size_t pos, char32_t* cp) {
    if (pos >= text.size()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        *cp = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - pos < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuation(byte(i))) return 0;
        value = value << 6 | (byte(i) & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *cp = value;
    return length;
}

bool IsValid(std::string_view text) {
    char32_t cp = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t n = Decode(text, pos, &cp);
        if (n == 0) return false;
        pos += n;
    }
    return true;
}

std::size_t CharacterCount(std::string_view text) {
    std::size_t count = 0;
    char32_t cp = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t n = Decode(text, pos, &cp);
        if (n == 0 || !IsCombining(cp) || count == 0) ++count;
        pos += n ? n : 1;
    }
    return count;
}

std::string_view CutCharacters(std::string_view text, std::size_t maxChars) {
    std::size_t count = 0;
    char32_t cp = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t n = Decode(text, pos, &cp);
        const bool starts = n == 0 || !IsCombining(cp) || count == 0;
        if (starts && count == maxChars) return text.substr(0, pos);
        if (starts) ++count;
        pos += n ? n : 1;
    }
    return text;
}

std::string_view CutBytes(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // The character that holds the first byte left out: where it starts (at most 3 bytes
    // back) and whether it is a whole one reaching over the cut.
    std::size_t start = maxBytes;
    while (start > 0 && maxBytes - start < 3 &&
           IsContinuation(static_cast<unsigned char>(text[start])))
        --start;
    char32_t cp = 0;
    const std::size_t n = Decode(text, start, &cp);
    if (start < maxBytes && n > 0 && start + n > maxBytes) return text.substr(0, start);
    return text.substr(0, maxBytes);
}

}  // namespace vorn_utf8
