/*
 * Finds translation files in an ordered list of folders and installs the first that loads. The
 * caller owns the result and must keep it, since destroying a QTranslator takes its texts out of
 * the application again.
 */
#include "app/LanguageCatalog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace vorn_language {

const char* CatalogName(int english) {
    return english ? kEnglishCatalog : kGermanCatalog;
}

std::unique_ptr<QTranslator> LoadCatalog(int english, const QStringList& folders) {
    const QString name = QString::fromLatin1(CatalogName(english));
    for (const QString& folder : folders) {
        if (folder.isEmpty()) continue;
        const QString path = QDir(folder).filePath(name);
        if (!QFileInfo::exists(path)) continue;
        auto translator = std::make_unique<QTranslator>();
        // A file that exists but cannot be loaded does not end the search; the next folder gets
        // its turn.
        if (!translator->load(path)) continue;
        QCoreApplication::installTranslator(translator.get());
        return translator;
    }
    return nullptr;
}

// The territory plays no part: de_AT gives 0 just as de_DE does.
int EnglishForLocale(const QLocale& locale) {
    return locale.language() == QLocale::German ? 0 : 1;
}

std::unique_ptr<QTranslator> LoadQtCatalog(int english, const QStringList& extraFolders) {
    if (english) return nullptr;
    QStringList folders = extraFolders;
    // Qt's own folder comes last, so a catalog in one of the extra folders takes precedence.
    folders << QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const QString& folder : folders) {
        if (folder.isEmpty()) continue;
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(QStringLiteral("qtbase_de"), folder)) continue;
        QCoreApplication::installTranslator(translator.get());
        return translator;
    }
    return nullptr;
}

}  // namespace vorn_language
