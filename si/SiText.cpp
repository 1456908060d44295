/*
 * Strips control bytes from broadcast text in a single pass, byte by byte, with null data treated
 * as no text.
 */
#include "si/SiText.h"

std::optional<std::string> CleanSiText(const std::uint8_t* data, std::size_t n) {
    std::string text;
    if (!data) return std::nullopt;
    text.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t c = data[i];
        // Tested before the range check below, which would otherwise skip the zero as a control
        // code and read on.
        if (c == 0x00) break;
        if (c < 0x20 || (c >= 0x80 && c <= 0x9F)) continue;
        text.push_back(static_cast<char>(c));
    }
    if (text.empty()) return std::nullopt;
    return text;
}

std::string CleanEventText(const std::uint8_t* data, std::size_t n) {
    std::string text;
    if (!data) return text;
    text.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t c = data[i];
        if ((c >= 0x20 && c <= 0x7F) || c >= 0xA0) text.push_back(static_cast<char>(c));
    }
    return text;
}
