/*
 * Wraps DecodeDvbText for names and event texts, each function fixing the use it decodes for.
 */
#include "si/SiText.h"

std::optional<std::string> SiName(const std::uint8_t* data, std::size_t n, DvbTable defaultTable) {
    std::string text = DecodeDvbText(data, n, DvbTextUse::Name, defaultTable);
    // The test is on the decoded text, so a field with bytes that decode to nothing also gives
    // nullopt.
    if (text.empty()) return std::nullopt;
    return text;
}

std::string SiEventName(const std::uint8_t* data, std::size_t n, DvbTable defaultTable) {
    return DecodeDvbText(data, n, DvbTextUse::EventName, defaultTable);
}

std::string SiEventText(const std::uint8_t* data, std::size_t n, DvbTable defaultTable) {
    return DecodeDvbText(data, n, DvbTextUse::Text, defaultTable);
}
