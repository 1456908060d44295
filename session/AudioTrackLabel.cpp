#include "session/AudioTrackLabel.h"

#include <QLocale>
#include <QString>

#include "channels/ChannelCodecs.h"
#include "channels/ChannelRecord.h"

namespace {
// Three letters. Anything else is no language code.
bool IsCode(const std::string& code) {
    if (code.size() != 3) return false;
    for (char c : code)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}
}  // namespace

std::string NativeLanguageName(const std::string& code) {
    if (!IsCode(code)) return {};
    const QLocale::Language language =
        QLocale::codeToLanguage(QString::fromLatin1(code.c_str()).toLower(), QLocale::ISO639Part2);
    if (language == QLocale::AnyLanguage || language == QLocale::C) return {};
    // A locale's name can be its country's variant ("American English", "español de España");
    // the language's own plain name is the shortest one among its locales.
    QString name;
    for (const QLocale& locale :
         QLocale::matchingLocales(language, QLocale::AnyScript, QLocale::AnyTerritory)) {
        const QString candidate = locale.nativeLanguageName();
        if (!candidate.isEmpty() && (name.isEmpty() || candidate.size() < name.size()))
            name = candidate;
    }
    return name.toStdString();
}

std::string AudioTrackLabel(const std::string& language, AudioCodec codec) {
    const std::string codecPart = std::string("(") + AudioCodecName(codec) + ")";
    // Shown as broadcast: printable ASCII only (a damaged descriptor may hold anything).
    std::string code;
    for (char c : language)
        if (c > ' ' && c < 0x7F) code += c;
    if (code.empty()) return codecPart;
    const std::string name = NativeLanguageName(code);
    if (name.empty()) return code + " " + codecPart;
    return code + ": " + name + " " + codecPart;
}

std::string AudioTrackLabel(const ChannelRecord& record, int k) {
    return AudioTrackLabel(record.AudioLanguage(k), channel_codecs::AudioCodecOfTrack(record, k));
}
