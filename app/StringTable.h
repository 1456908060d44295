#pragma once
// The string table: texts the user interface takes by id (250 to 266). The program's own texts
// are English; the loaded language catalog translates them (context "StringTable").
#include <QString>

namespace vorn_strings {
constexpr int kTime = 250;
constexpr int kNoSignal = 251;
constexpr int kSignalTooWeak = 252;
constexpr int kCloseApplication = 253;
constexpr int kRecordingAndPlayback = 254;
constexpr int kSettings = 255;
constexpr int kProgramInformation = 256;
constexpr int kAbout = 257;
constexpr int kProgram = 258;
constexpr int kCurrent = 259;
constexpr int kNext = 260;
constexpr int kScanningCompleted = 261;
constexpr int kVolume = 262;
constexpr int kApplicationTitle = 263;
constexpr int kDriver = 264;
constexpr int kChannel = 265;
constexpr int kProvider = 266;
constexpr int kFirst = 250;
constexpr int kLast = 266;
}  // namespace vorn_strings

// The English source text of string `id`; null for an id outside the table.
const char* EnglishString(int id);

// String `id` through the installed catalog (English when none is loaded); empty for an id
// outside the table.
QString LoadString(int id);
