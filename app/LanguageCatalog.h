#pragma once
// The language catalogs "OrvaneEN.qm" and "OrvaneDE.qm": looked up in the module folder, then
// in the installed data folder. A loaded catalog is installed into the application and
// translates every tr() text and the string table; without one the program's own English
// texts serve.
#include <QLocale>
#include <QString>
#include <QStringList>
#include <memory>

class QTranslator;

namespace vorn_language {
inline constexpr const char* kEnglishCatalog = "OrvaneEN.qm";
inline constexpr const char* kGermanCatalog = "OrvaneDE.qm";

// The catalog's file name for the language flag (nonzero = English).
const char* CatalogName(int english);

// Loads the catalog for `english` from the first folder holding it and installs it; null when
// no folder has it (nothing is installed then).
std::unique_ptr<QTranslator> LoadCatalog(int english, const QStringList& folders);
// The language of a first start (none stored): German for a German desktop (LANG,
// LC_MESSAGES, as QLocale::system() reads them), English for every other. 1 = English.
int EnglishForLocale(const QLocale& locale);

// Qt's own catalog (its dialogs' buttons and labels, the file and folder choosers) for the
// chosen language, from Qt's translations folder, installed into the application; null for
// English (Qt's own language) or when the catalog is not installed.
std::unique_ptr<QTranslator> LoadQtCatalog(int english, const QStringList& extraFolders = {});
}  // namespace vorn_language
