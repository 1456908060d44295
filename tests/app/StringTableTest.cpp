// String table 250..266 and the language catalogs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTranslator>

#include "TestEnv.h"
#include "app/LanguageCatalog.h"
#include "app/StringTable.h"

#ifndef VORN_TEST_DATA
// Has to be a quoted literal, since the catalog test pastes "/TestDE.qm" directly onto it.
#define VORN_TEST_DATA "."
#endif

TEST(StringTable, EnglishTextsByIdAndNothingOutside) {
    const std::pair<int, const char*> cases[] = {
        {250, "Time"},
        {251, "No Signal"},
        {252, "Signal Too Weak"},
        {253, "Close Application"},
        {254, "Recording and Playback"},
        {255, "Settings"},
        {256, "Program Information"},
        {257, "About"},
        {258, "Program"},
        {259, "Current"},
        {260, "Next"},
        {261, "Scanning completed."},
        {262, "Volume"},
        {263, "Orvane"},
        {264, "Driver"},
        {265, "Channel"},
        {266, "Provider"},
    };
    for (const auto& [id, text] : cases) {
        EXPECT_STREQ(EnglishString(id), text) << id;
        EXPECT_EQ(LoadString(id), QString::fromLatin1(text)) << id;
    }
    // 249 and 267 sit directly outside the two ends of the table, so an off-by-one in the range
    // check shows up here. The two lookups miss differently: EnglishString answers a null pointer,
    // LoadString an empty QString.
    for (int id : {0, 249, 267, -1}) {
        EXPECT_EQ(EnglishString(id), nullptr) << id;
        EXPECT_TRUE(LoadString(id).isEmpty()) << id;
    }
}

TEST(LanguageCatalog, ModuleFolderFirstThenDataFolderElseOwnTexts) {
    TestEnv env;
    // One built German catalog serves for the whole test. It is copied under the name the loader
    // looks for, so a text can only turn German through a file placed here.
    const QString built = QStringLiteral(VORN_TEST_DATA "/TestDE.qm");
    ASSERT_TRUE(QFile::exists(built));
    EXPECT_STREQ(vorn_language::CatalogName(1), "OrvaneEN.qm");
    EXPECT_STREQ(vorn_language::CatalogName(0), "OrvaneDE.qm");

    // Nowhere: nothing installed, English texts.
    const QStringList folders = {env.Path("module"), env.Path("data")};
    EXPECT_FALSE(vorn_language::LoadCatalog(0, folders));
    EXPECT_EQ(LoadString(251), QStringLiteral("No Signal"));

    // Only in the second folder: found there.
    ASSERT_TRUE(QFile::copy(built, env.Path("data/OrvaneDE.qm")));
    {
        // The returned object keeps the translation installed. The inner block exists to end its
        // life, after which the lookup below must be English again.
        auto catalog = vorn_language::LoadCatalog(0, folders);
        ASSERT_TRUE(catalog);
        EXPECT_EQ(catalog->filePath(), env.Path("data/OrvaneDE.qm"));
        EXPECT_EQ(LoadString(251), QStringLiteral("Kein Signal"));
        // The two escaped bytes are the UTF-8 form of a-umlaut; the hex escape ends at the r,
        // which is no hex digit.
        EXPECT_EQ(LoadString(262), QString::fromUtf8("Lautst\xC3\xA4rke"));
        EXPECT_EQ(LoadString(250), QStringLiteral("Time"));  // untranslated: own text
    }
    // Removed with its object.
    EXPECT_EQ(LoadString(251), QStringLiteral("No Signal"));

    // In both: the module folder wins; the English flag asks for the other file.
    ASSERT_TRUE(QFile::copy(built, env.Path("module/OrvaneDE.qm")));
    auto first = vorn_language::LoadCatalog(0, folders);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->filePath(), env.Path("module/OrvaneDE.qm"));
    // Only files named OrvaneDE.qm exist in either folder, so flag 1, which asks for OrvaneEN.qm,
    // finds nothing and does not fall back to the German one.
    EXPECT_FALSE(vorn_language::LoadCatalog(1, folders));

    // A damaged catalog is skipped.
    first.reset();
    // Overwrites the module copy in place, so the file is still found first but cannot be loaded.
    // The earlier catalog was released before its file changes.
    QFile bad(env.Path("module/OrvaneDE.qm"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    bad.write("not a catalog");
    bad.close();
    // Finding a file is not enough to end the search: a failed load must move on to the data
    // folder.
    auto fallback = vorn_language::LoadCatalog(0, folders);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->filePath(), env.Path("data/OrvaneDE.qm"));
}
