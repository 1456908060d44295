#pragma once
// The language catalogs "OrvaneEN.qm" and "OrvaneDE.qm": looked up in the module folder, then
// in the installed data folder. A loaded catalog is installed into the application and
// translates every tr() text and the string table; without one the program's own English
// texts serve.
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
}  // namespace vorn_language
