// The German catalog: every text of the viewer translated (nothing unfinished, nothing empty),
// placeholders and mnemonics kept, and the built catalogs load and translate.
// The catalog checked is $VORN_CATALOG_TS when set (the freshness test hands over a copy that
// lupdate has just merged with the current sources), else the committed OrvaneDE.ts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTranslator>
#include <QXmlStreamReader>

#include <map>
#include <string>
#include <vector>

namespace {

struct Message {
    QString context;
    QString source;
    QStringList translations;  // one, or the plural forms
    QString type;              // "", "unfinished", "obsolete", "vanished"
    // Decides how ReadCatalog takes the translation: as a list of plural forms or as one text.
    bool numerus = false;
};

// A variable that is set but empty counts as unset, so the committed catalog is used.
QString CatalogPath() {
    const QString env = qEnvironmentVariable("VORN_CATALOG_TS");
    return env.isEmpty() ? QStringLiteral(VORN_CATALOG_DE_TS) : env;
}

// Walks the start elements in document order without tracking nesting, relying on a context's name
// coming before its messages and on source coming before translation. An entry is stored when its
// translation has been read, so a message without that element is not returned. If the file cannot
// be opened the list is empty; after an XML error it holds what was read so far. Both cases set
// *error.
std::vector<Message> ReadCatalog(const QString& path, QString* error) {
    std::vector<Message> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = "cannot open " + path;
        return out;
    }
    QXmlStreamReader xml(&file);
    QString context;
    Message current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        const auto name = xml.name();
        if (name == QLatin1String("name")) {
            // Stays in force for all messages that follow, until the next name element.
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            // A fresh entry, so no translations or type carry over from the message before.
            current = Message{};
            current.context = context;
            current.numerus = xml.attributes().value("numerus") == QLatin1String("yes");
        } else if (name == QLatin1String("source")) {
            current.source = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            current.type = xml.attributes().value("type").toString();
            if (current.numerus) {
                while (xml.readNextStartElement()) current.translations << xml.readElementText();
            } else {
                // An empty translation element adds one empty string, so the list is not empty
                // here; callers have to test the strings too.
                current.translations << xml.readElementText();
            }
            out.push_back(current);
        }
    }
    if (xml.hasError()) *error = xml.errorString();
    return out;
}

// A read error fails the calling test but does not stop it; the caller goes on with whatever was
// read.
std::vector<Message> Catalog() {
    QString error;
    auto messages = ReadCatalog(CatalogPath(), &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return messages;
}

// Obsolete and vanished entries belong to texts no longer in the sources and need no translation.
// Unfinished ones are still live.
bool Live(const Message& m) {
    return m.type != "obsolete" && m.type != "vanished";
}

TEST(Catalog, EveryTextOfTheViewerHasAGermanTranslation) {
    const auto messages = Catalog();
    // Without this check an empty catalog would pass, as the loop below would have nothing to
    // reject.
    ASSERT_FALSE(messages.empty());
    // Failures are collected first, so that one run names all open texts instead of one assertion
    // for each.
    std::vector<std::string> open;
    for (const Message& m : messages) {
        if (!Live(m)) continue;
        // A plural entry with no forms counts as empty, and so does one where a single form is
        // blank.
        bool empty = m.translations.isEmpty();
        for (const QString& t : m.translations) empty = empty || t.isEmpty();
        if (m.type == "unfinished" || empty)
            open.push_back((m.context + " | " + m.source).toStdString());
    }
    std::string list;
    for (const auto& s : open) list += "\n  " + s;
    EXPECT_TRUE(open.empty()) << open.size() << " text(s) without a German translation in "
                              << CatalogPath().toStdString() << ":" << list
                              << "\n(run `ninja vorn_update_catalogs` and translate them)";
}

// Placeholders (%1, %d, %s, %%) and the mnemonic marker must survive translation.
QStringList Placeholders(const QString& text) {
    // `%%` is matched as a unit, so in "%%d" the d is not taken for a placeholder.
    static const QRegularExpression re(QStringLiteral("%(\\d+|[dsucx%]|l[du])"));
    QStringList found;
    for (auto it = re.globalMatch(text); it.hasNext();) found << it.next().captured(0);
    // Sorted because a translation may change the word order: "%1 of %2" and "%2 von %1" both give
    // %1, %2. A dropped or doubled placeholder still makes the lists differ.
    found.sort();
    return found;
}
// Takes a copy, since it removes each "&&", which shows a literal ampersand and marks no key. "A
// && &B" gives 1.
int Mnemonics(QString text) {
    text.replace(QLatin1String("&&"), QString());
    return static_cast<int>(text.count(QLatin1Char('&')));
}

TEST(Catalog, TranslationsKeepPlaceholdersAndMnemonics) {
    for (const Message& m : Catalog()) {
        // Unfinished and empty translations are reported by the test above, so they are left out
        // here.
        if (!Live(m) || m.type == "unfinished") continue;
        for (const QString& t : m.translations) {
            if (t.isEmpty()) continue;
            EXPECT_EQ(Placeholders(t), Placeholders(m.source))
                << m.context.toStdString() << " | " << m.source.toStdString();
            EXPECT_EQ(Mnemonics(t), Mnemonics(m.source))
                << m.context.toStdString() << " | " << m.source.toStdString();
        }
    }
}

TEST(Catalog, BuiltCatalogsLoadAndTranslate) {
    QTranslator german;
    // An assertion that ends the test, since the lookups below mean nothing without a loaded
    // catalog.
    ASSERT_TRUE(german.load(QStringLiteral(VORN_BIN_DIR "/OrvaneDE.qm")));
    EXPECT_EQ(german.translate("StringTable", "Settings"), "Einstellungen");
    EXPECT_EQ(german.translate("StringTable", "No Signal"), "Kein Signal");
    // The mnemonic may move to another letter; only the number of markers has to match.
    EXPECT_EQ(german.translate("CSettings", "&Auto Scan"), "Such&lauf");
    QTranslator english;
    EXPECT_TRUE(english.load(QStringLiteral(VORN_BIN_DIR "/OrvaneEN.qm")));
}

}  // namespace
