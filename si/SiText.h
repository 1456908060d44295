#pragma once
// Text fields of the service information: the broadcast's bytes without control codes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Copies n bytes, then removes every byte below 0x20 and every byte 0x80..0x9F; a 0x00 byte
// ends the text. No character-table conversion. An empty result counts as absent.
std::optional<std::string> CleanSiText(const std::uint8_t* data, std::size_t n);

// Event names and texts: keeps the bytes 0x20..0x7F and 0xA0..0xFF and drops all others
// (character-table selectors, control codes and 0x00 alike, which does not end the text).
std::string CleanEventText(const std::uint8_t* data, std::size_t n);
