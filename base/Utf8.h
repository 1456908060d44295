#pragma once
// UTF-8 helpers for the texts the viewer keeps: appending a code point, reading one back, and
// cutting a text by characters or by bytes without splitting a character.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn_utf8 {

// Appends the UTF-8 form of cp; surrogates and values above U+10FFFF append nothing.
void Append(std::string& out, char32_t cp);

// Reads one well-formed character at text[pos] (no overlong forms, no surrogates, at most
// U+10FFFF). Returns its length in bytes and sets *cp, or 0 when the bytes there do not form
// one (a stray continuation byte, a bad lead byte, a sequence cut short).
std::size_t Decode(std::string_view text, std::size_t pos, char32_t* cp);

// Whether the whole text is well-formed UTF-8.
bool IsValid(std::string_view text);

// Characters of a text for cuts that people see: code points, except that a combining mark
// (U+0300..U+036F) belongs to the character before it. Ill-formed bytes count one each.
std::size_t CharacterCount(std::string_view text);

// The first maxChars characters (as CharacterCount counts them) of text, with the combining
// marks that belong to the last one; the whole text when it is not longer.
std::string_view CutCharacters(std::string_view text, std::size_t maxChars);

// At most maxBytes bytes of text, ending on a character boundary (a fixed-size field never
// ends in half a character).
std::string_view CutBytes(std::string_view text, std::size_t maxBytes);

}  // namespace vorn_utf8
