#include "channels/ChannelRecord.h"

#include "base/Utf8.h"

void ChannelRecord::SetNamesUtf8(const std::string& provider, const std::string& service) {
    SetText(provider_name, sizeof provider_name,
            std::string(vorn_utf8::CutBytes(provider, sizeof provider_name - 1)));
    SetText(service_name, sizeof service_name,
            std::string(vorn_utf8::CutBytes(service, sizeof service_name - 1)));
    reserved2 = kNamesUtf8;
}

std::string ChannelRecord::ShownText(const std::string& stored) const {
    if (NamesAreUtf8()) return stored;
    // What the list showed for these bytes: UTF-8 when they read as UTF-8 without a
    // replacement character, else one character per byte (Latin-1).
    if (vorn_utf8::IsValid(stored) && stored.find("\xEF\xBF\xBD") == std::string::npos)
        return stored;
    std::string latin1;
    latin1.reserve(stored.size() * 2);
    for (const char c : stored) vorn_utf8::Append(latin1, static_cast<unsigned char>(c));
    return latin1;
}
