// The audio-track menu's labels: code, the language's own name and the codec.
#include <gtest/gtest.h>

#include <cstring>

#include "channels/ChannelCodecs.h"
#include "session/AudioTrackLabel.h"

// The code is printed as given, even when its name is found regardless of case ("ENG" gives "ENG:
// English"). Without a name the colon goes too, and an empty code leaves no leading space.
TEST(AudioTrackLabel, CodeNativeNameAndCodec) {
    struct Case {
        // The last row passes an explicit length of 4: bytes 0x01 and 0xE4 are dropped from the
        // label, leaving "du".
        std::string code;
        AudioCodec codec;
        const char* label;
    };
    const Case cases[] = {
        {"deu", AudioCodec::Ac3, "deu: Deutsch (AC-3)"},
        {"ger", AudioCodec::HeAac, "ger: Deutsch (HE-AAC)"},  // the bibliographic code
        {"eng", AudioCodec::Mpeg, "eng: English (MPEG)"},
        {"fra", AudioCodec::Aac, "fra: français (AAC)"},
        {"ENG", AudioCodec::Eac3, "ENG: English (E-AC-3)"},
        {"xyz", AudioCodec::Eac3, "xyz (E-AC-3)"},  // unknown: the code only
        {"qaa", AudioCodec::Aac, "qaa (AAC)"},      // reserved for local use
        {"", AudioCodec::Mpeg, "(MPEG)"},
        {"de", AudioCodec::Mpeg, "de (MPEG)"},                         // no three-letter code
        {std::string("d\x01u\xE4", 4), AudioCodec::Ac3, "du (AC-3)"},  // broken bytes
    };
    for (const Case& c : cases) EXPECT_EQ(AudioTrackLabel(c.code, c.codec), c.label) << c.code;
}

TEST(AudioTrackLabel, ARecordsTrackShowsItsStoredCodecAndOldRecordsShowMpeg) {
    ChannelRecord r;
    // The zeroed record stands for an old one with no codec stored, which the first expectation
    // below reads as MPEG.
    std::memset(&r, 0, sizeof r);
    r.audio_count = 3;
    std::memcpy(r.audio_languages[0], "deu", 3);
    std::memcpy(r.audio_languages[1], "eng", 3);
    std::memcpy(r.audio_languages[2], "spa", 3);
    EXPECT_EQ(AudioTrackLabel(r, 1), "eng: English (MPEG)");
    // Changes track 1 alone; tracks 0 and 2 must still read MPEG, so a setter that spills into its
    // neighbours fails here.
    channel_codecs::SetAudioCodec(r, 1, AudioCodec::Ac3);
    EXPECT_EQ(AudioTrackLabel(r, 0), "deu: Deutsch (MPEG)");
    EXPECT_EQ(AudioTrackLabel(r, 1), "eng: English (AC-3)");
    EXPECT_EQ(AudioTrackLabel(r, 2), "spa: español (MPEG)");
}
