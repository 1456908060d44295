// Broadcast text: any bytes under any default table decode to well-formed UTF-8 with no
// control characters but the texts' line breaks, at most three bytes per input byte, the same
// each time; cuts of the result by bytes or characters stay well-formed. The per-network
// setting's text parses to a list that reads back as itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/Utf8.h"
#include "si/DvbText.h"
#include "si/NetworkTextTables.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Byte 0: the use; byte 1: the default table; the rest: the text.
    const DvbTextUse use = static_cast<DvbTextUse>(data[0] % 3);
    const DvbTable table =
        static_cast<DvbTable>(data[1] % (static_cast<int>(DvbTable::AsciiOnly) + 1));
    const std::uint8_t* text = data + 2;
    const std::size_t n = size - 2;
    const std::string out = DecodeDvbText(text, n, use, table);
    Check(vorn_utf8::IsValid(out));
    Check(out.size() <= 3 * n);
    Check(out == DecodeDvbText(text, n, use, table));
    char32_t cp = 0;
    for (std::size_t pos = 0; pos < out.size();) {
        const std::size_t length = vorn_utf8::Decode(out, pos, &cp);
        Check(length > 0);
        const bool lineBreak = use == DvbTextUse::Text && (cp == '\r' || cp == '\n');
        Check(lineBreak || (cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp <= 0x9F)));
        pos += length;
    }
    const std::size_t k = n ? text[0] : 0;
    Check(vorn_utf8::IsValid(vorn_utf8::CutBytes(out, k)));
    Check(vorn_utf8::CutBytes(out, k).size() <= k);
    const std::string_view chars = vorn_utf8::CutCharacters(out, k);
    Check(vorn_utf8::IsValid(chars) && vorn_utf8::CharacterCount(chars) <= k);

    const std::string setting(reinterpret_cast<const char*>(text), n);
    const CNetworkTextTables::Map tables = CNetworkTextTables::Parse(setting);
    Check(CNetworkTextTables::Parse(CNetworkTextTables::Format(tables)) == tables);
    return 0;
}
