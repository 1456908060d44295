// The names the windows show: records made now hold UTF-8, records of files written before hold
// the broadcast's bytes and show exactly as the viewer always showed them (UTF-8 when the bytes
// read as UTF-8, else Latin-1).
#include <gtest/gtest.h>

#include <QByteArray>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "channels/ChannelRecord.h"
#include "ui/BroadcastText.h"

namespace {

// How the list showed a stored name before the names were decoded.
QString ShownBefore(const std::string& bytes) {
    const QByteArray b = QByteArray::fromStdString(bytes);
    QString s = QString::fromUtf8(b);
    if (s.contains(QChar::ReplacementCharacter)) s = QString::fromLatin1(b);
    return s;
}

ChannelRecord OldRecord(const std::string& name) {
    ChannelRecord r;
    std::memset(&r, 0, sizeof r);
    ChannelRecord::SetText(r.service_name, sizeof r.service_name, name);
    ChannelRecord::SetText(r.provider_name, sizeof r.provider_name, name);
    return r;
}

}  // namespace

TEST(UiBroadcastText, OlderRecordsShowTheirNamesAsBefore) {
    std::vector<std::string> names = {
        "Vorn Eins",
        "Radio \xC8Osterreich",  // ISO/IEC 6937 bytes: shown as Latin-1
        "Gr\xC3\xBC\xC3\x9F"
        "e",  // UTF-8 bytes: shown as UTF-8
        "Gr\xFC\xDF"
        "e",             // Latin-1 bytes
        "\xEF\xBF\xBD",  // a replacement character read as Latin-1 before
        "\xEF\xBB\xBF"
        "BOM",
        "\xED\xA0\x80",              // an encoded surrogate
        "\xF4\x90\x80\x80",          // above U+10FFFF
        "\xC0\xAF",                  // overlong
        "A\xE2\x82",                 // cut short
        "\xF0\x9F\x98\x80",          // beyond the BMP
        "\xEF\xBF\xBE\xEF\xBF\xBF",  // noncharacters
        std::string(255, '\xE4'),    // a field without terminator
    };
    std::mt19937 random(21);
    for (int i = 0; i < 3000; ++i) {
        std::string s(1 + random() % 12, ' ');
        for (char& c : s) c = static_cast<char>(1 + random() % 255);
        // Many of them UTF-8 shaped: a lead byte followed by continuation bytes.
        if (i % 2) s[random() % s.size()] = static_cast<char>(0xC2 + random() % 0x33);
        names.push_back(s);
    }
    for (const std::string& name : names) {
        const ChannelRecord r = OldRecord(name);
        const std::string stored = r.ServiceName();
        EXPECT_EQ(ShownServiceName(r), ShownBefore(stored))
            << QByteArray::fromStdString(stored).toHex().constData();
        EXPECT_EQ(ShownProviderName(r), ShownBefore(stored));
    }
}

TEST(UiBroadcastText, RecordsMadeNowShowTheirUtf8) {
    ChannelRecord r = OldRecord("");
    r.SetNamesUtf8("ORF", "Radio \u00D6sterreich \u20AC");
    EXPECT_EQ(ShownServiceName(r), QStringLiteral("Radio \u00D6sterreich \u20AC"));
    EXPECT_EQ(ShownProviderName(r), QStringLiteral("ORF"));
    // A valid UTF-8 replacement character stays one (an older record would show three
    // Latin-1 characters).
    r.SetNamesUtf8("", "\uFFFD");
    EXPECT_EQ(ShownServiceName(r), QString(QChar::ReplacementCharacter));
    EXPECT_EQ(DecodedText("22:00 - 22:30 : Gr\u00FC\u00DFe"),
              QStringLiteral("22:00 - 22:30 : Gr\u00FC\u00DFe"));
}
