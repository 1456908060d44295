#pragma once
// How the audio-track menu names a track of a channel: its language code, the language's own
// name and the codec, e.g. "deu: Deutsch (AC-3)", "eng: English (MPEG)". A code the locale
// data does not know shows the code only ("xyz (AAC)"); a track without a language shows its
// codec only ("(MPEG)").
#include <string>

#include "si/StreamCodec.h"

struct ChannelRecord;

// `language`: the ISO 639-2 code as broadcast (any bytes; only letters count).
std::string AudioTrackLabel(const std::string& language, AudioCodec codec);
// Track k of the record (0..31), with the codec the record stores for it.
std::string AudioTrackLabel(const ChannelRecord& record, int k);
// The language's name in the language itself ("Deutsch", "English", "français"), not the
// name of one country's variant; empty when unknown.
std::string NativeLanguageName(const std::string& code);
