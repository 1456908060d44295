/*
 * Maps the user interface's numeric text ids to English texts and runs them through the Qt
 * translator. EnglishString finds the source text by position in a constant table, and LoadString
 * hands that text to the catalog as the lookup key. Changing an English text therefore also
 * changes the key its translations are found under.
 */
#include "app/StringTable.h"

#include <QCoreApplication>
#include <iterator>

namespace {
struct Entry {
    int id;
    const char* text;
};

// QT_TRANSLATE_NOOP lets lupdate collect the texts under the context used below.
constexpr Entry kTable[] = {
    {250, QT_TRANSLATE_NOOP("StringTable", "Time")},
    {251, QT_TRANSLATE_NOOP("StringTable", "No Signal")},
    {252, QT_TRANSLATE_NOOP("StringTable", "Signal Too Weak")},
    {253, QT_TRANSLATE_NOOP("StringTable", "Close Application")},
    {254, QT_TRANSLATE_NOOP("StringTable", "Recording and Playback")},
    {255, QT_TRANSLATE_NOOP("StringTable", "Settings")},
    {256, QT_TRANSLATE_NOOP("StringTable", "Program Information")},
    {257, QT_TRANSLATE_NOOP("StringTable", "About")},
    {258, QT_TRANSLATE_NOOP("StringTable", "Program")},
    {259, QT_TRANSLATE_NOOP("StringTable", "Current")},
    {260, QT_TRANSLATE_NOOP("StringTable", "Next")},
    {261, QT_TRANSLATE_NOOP("StringTable", "Scanning completed.")},
    {262, QT_TRANSLATE_NOOP("StringTable", "Volume")},
    {263, QT_TRANSLATE_NOOP("StringTable", "Orvane")},
    {264, QT_TRANSLATE_NOOP("StringTable", "Driver")},
    {265, QT_TRANSLATE_NOOP("StringTable", "Channel")},
    {266, QT_TRANSLATE_NOOP("StringTable", "Provider")},
};
// Checks only the count, 266 - 250 + 1 = 17. The entries must also stay in id order without gaps,
// because the lookup never reads Entry::id.
static_assert(std::size(kTable) == vorn_strings::kLast - vorn_strings::kFirst + 1);
}  // namespace

const char* EnglishString(int id) {
    if (id < vorn_strings::kFirst || id > vorn_strings::kLast) return nullptr;
    // Id 253 takes index 3, "Close Application".
    return kTable[id - vorn_strings::kFirst].text;
}

QString LoadString(int id) {
    const char* text = EnglishString(id);
    if (!text) return QString();
    // The context must match the one in the table's macros, or no translation is found.
    return QCoreApplication::translate("StringTable", text);
}
