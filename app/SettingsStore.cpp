#include "app/SettingsStore.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

namespace {
// Joins the two parts into QSettings' group form: "Program" and "POS" give "Program/POS".
QString KeyOf(const char* section, const char* key) {
    return QString::fromLatin1(section) + QLatin1Char('/') + QString::fromLatin1(key);
}

QString ColumnSection(int column) {
    return QStringLiteral("Col%1").arg(column);
}

// The files QSettings reads for the user scope of `name`: the application's and the
// organisation's, in the user's configuration folder and in the system's.
QStringList SettingsFiles(const QString& name) {
    QStringList folders;
    folders << QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QByteArray system = qgetenv("XDG_CONFIG_DIRS");
    folders << (system.isEmpty() ? QStringList{QStringLiteral("/etc/xdg")}
                                 : QString::fromLocal8Bit(system).split(QLatin1Char(':')));
    const QString company = QString::fromLatin1(vorn_settings::kCompany);
    QStringList files;
    for (const QString& folder : folders) {
        if (folder.isEmpty()) continue;
        files << folder + QLatin1Char('/') + company + QLatin1Char('/') + name +
                     QStringLiteral(".conf");
        files << folder + QLatin1Char('/') + company + QStringLiteral(".conf");
    }
    return files;
}

// The first of `files` that exists and is no regular file (a named pipe, a device, a folder);
// empty when there is none.
QString NonRegularFile(const QStringList& files) {
    for (const QString& file : files) {
        struct stat st {};
        if (::stat(QFile::encodeName(file).constData(), &st) == 0 && !S_ISREG(st.st_mode))
            return file;
    }
    return {};
}
}  // namespace

CSettingsStore::CSettingsStore(const QString& applicationName) {
    QString name = applicationName;
    if (name.isEmpty()) name = QCoreApplication::applicationName();
    // QSettings reads its files as it is made; the open of a named pipe would wait for a writer
    // and hold the thread. With such a file the store works on a path that cannot exist (below
    // that file), so every value reads as its default and nothing is written: the outcome of an
    // unreadable settings file.
    const QString blocked = NonRegularFile(SettingsFiles(name));
    if (!blocked.isEmpty()) {
        m_settings = std::make_unique<QSettings>(blocked + QStringLiteral("/unreachable.conf"),
                                                 QSettings::NativeFormat);
        return;
    }
    m_settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QString::fromLatin1(vorn_settings::kCompany), name);
}

CSettingsStore::CSettingsStore(std::unique_ptr<QSettings> settings)
    : m_settings(std::move(settings)) {}

// Defined here because unique_ptr needs the complete QSettings type to delete it, and the header
// only declares that class.
CSettingsStore::~CSettingsStore() = default;

int CSettingsStore::GetInt(const char* section, const char* key, int defaultValue) const {
    const QVariant v = m_settings->value(KeyOf(section, key));
    if (!v.isValid()) return defaultValue;
    bool ok = false;
    // An INI file hands numbers back as text, so this parses: "12" gives 12, while "abc" clears ok
    // and yields the default.
    const int value = v.toInt(&ok);
    return ok ? value : defaultValue;  // a value that is no number reads as absent
}

void CSettingsStore::WriteInt(const char* section, const char* key, int value) {
    m_settings->setValue(KeyOf(section, key), value);
}

// Keeps an absent key (nullopt) apart from a stored value that happens to be empty.
std::optional<QByteArray> CSettingsStore::GetBytes(const char* section, const char* key) const {
    const QVariant v = m_settings->value(KeyOf(section, key));
    if (!v.isValid()) return std::nullopt;
    return v.toByteArray();
}

void CSettingsStore::WriteBytes(const char* section, const char* key, const QByteArray& bytes) {
    m_settings->setValue(KeyOf(section, key), bytes);
}

QString CSettingsStore::GetText(const char* section, const char* key,
                                const QString& defaultValue) const {
    return m_settings->value(KeyOf(section, key), defaultValue).toString();
}

void CSettingsStore::WriteText(const char* section, const char* key, const QString& text) {
    m_settings->setValue(KeyOf(section, key), text);
}

std::optional<PlacementRecord> CSettingsStore::GetPlacement(const char* section) const {
    const auto bytes = GetBytes(section, vorn_settings::kPlacementKey);
    if (!bytes) return std::nullopt;
    return PlacementRecord::FromBytes(*bytes);
}

void CSettingsStore::WriteMainFramePlacement(const PlacementRecord& placement) {
    WriteBytes(vorn_settings::kMainFrameSection, vorn_settings::kPlacementKey, placement.ToBytes());
}

void CSettingsStore::WriteVideoWindowPlacement(const PlacementRecord& placement) {
    // Changes a copy, so the caller's record keeps its own show state. PlacementRecord::ApplyTo
    // has no case for state 5: a restored record sets the geometry and leaves showing the window
    // to the caller.
    PlacementRecord p = placement;
    p.showCmd = PlacementRecord::kShow;
    WriteBytes(vorn_settings::kVideoWindowSection, vorn_settings::kPlacementKey, p.ToBytes());
}

int CSettingsStore::DefaultColumnWidth(int column, int listWidth) {
    // For a list 600 wide, column 1 gets 100 and the others 200 each. Integer division rounds
    // down: 500 gives 83 and 166.
    return column == 1 ? listWidth / 6 : listWidth / 3;
}

int CSettingsStore::GetColumnWidth(int column, int listWidth) const {
    // The named array keeps the bytes alive while the pointer from constData is in use.
    const QByteArray section = ColumnSection(column).toLatin1();
    return GetInt(section.constData(), vorn_settings::kColumnKey,
                  DefaultColumnWidth(column, listWidth));
}

void CSettingsStore::WriteColumnWidth(int column, int width) {
    const QByteArray section = ColumnSection(column).toLatin1();
    WriteInt(section.constData(), vorn_settings::kColumnKey, width);
}

QString CSettingsStore::DefaultVideoPath() {
    QString path = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // The home folder serves when the platform names no videos folder.
    if (path.isEmpty()) path = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    return path;
}

QString CSettingsStore::GetVideoPath() const {
    // The default applies only while the key is absent; an empty path that was stored comes back
    // empty.
    return GetText(vorn_settings::kVideoSection, vorn_settings::kVideoPathKey, DefaultVideoPath());
}

void CSettingsStore::WriteVideoPath(const QString& path) {
    WriteText(vorn_settings::kVideoSection, vorn_settings::kVideoPathKey, path);
}

void CSettingsStore::Sync() {
    // Works both ways: writes pending changes and also takes in changes that other processes made
    // to the file.
    m_settings->sync();
}

QString CSettingsStore::FileName() const {
    return m_settings->fileName();
}
