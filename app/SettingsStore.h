#pragma once
// The per-user settings store: QSettings (an INI-format ".conf" file on Linux), user scope,
// organisation "Novaquill", application = the application name (file
// ~/.config/Novaquill/<name>.conf). Keys are "Section/Key". Absent values read as the caller's
// default; write failures are not reported.
#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

#include "app/PlacementRecord.h"

class QSettings;

// One integer value of the profile with its default.
struct IntSetting {
    const char* section;
    const char* key;
    int defaultValue;
};

namespace vorn_settings {
inline constexpr const char* kCompany = "Novaquill";

inline constexpr IntSetting kLanguageEN{"Language", "EN", 1};
inline constexpr IntSetting kTimeShiftingOn{"TimeShifting", "ON", 0};
inline constexpr IntSetting kEventInfoOn{"EventInfo", "ON", 1};
inline constexpr IntSetting kTimeSyncOn{"TimeSync", "ON", 0};
inline constexpr IntSetting kFreqOffsetOn{"FreqOffset", "ON", 0};
inline constexpr IntSetting kProgramPos{"Program", "POS", 0};
inline constexpr IntSetting kProgramCol{"Program", "COL", -1};
inline constexpr IntSetting kProgramAsc{"Program", "ASC", 0};
inline constexpr IntSetting kProgramMod{"Program", "MOD", 1};

// Placement records (44 bytes; absent = the window's own layout).
inline constexpr const char* kMainFrameSection = "MainFrame";
inline constexpr const char* kVideoWindowSection = "VideoWindow";
inline constexpr const char* kPlacementKey = "WP";
// Video window layout when no record is stored: left 100, top 10, 640 x 480.
inline constexpr int kVideoDefaultLeft = 100;
inline constexpr int kVideoDefaultTop = 10;
inline constexpr int kVideoDefaultWidth = 640;
inline constexpr int kVideoDefaultHeight = 480;

// Column widths: "Col0".."Col4"/"W"; defaults from the list's client width.
inline constexpr int kColumnCount = 5;
inline constexpr const char* kColumnKey = "W";

inline constexpr const char* kVideoSection = "Video";
inline constexpr const char* kVideoPathKey = "Path";

// The character table of broadcast texts without a selector, per original network, e.g.
// "0x2114=ISO-8859-9, 8470=latin1" (si/NetworkTextTables.h); absent: ISO/IEC 6937 everywhere.
// Read at start only; the viewer never writes it. (An unquoted ';' begins an INI comment.)
inline constexpr const char* kBroadcastTextSection = "BroadcastText";
inline constexpr const char* kNetworkTablesKey = "NetworkTables";
}  // namespace vorn_settings

class CSettingsStore {
public:
    // `applicationName` empty: the current application name (CViewerApp's).
    explicit CSettingsStore(const QString& applicationName = QString());
    // A store on settings of the caller's choosing (tests: an INI file in a private folder).
    explicit CSettingsStore(std::unique_ptr<QSettings> settings);
    virtual ~CSettingsStore();
    CSettingsStore(const CSettingsStore&) = delete;
    CSettingsStore& operator=(const CSettingsStore&) = delete;

    int GetInt(const char* section, const char* key, int defaultValue) const;
    int GetInt(const IntSetting& setting) const {
        return GetInt(setting.section, setting.key, setting.defaultValue);
    }
    // The windows write their settings through these two (a test store records the order).
    virtual void WriteInt(const char* section, const char* key, int value);
    void WriteInt(const IntSetting& setting, int value) {
        WriteInt(setting.section, setting.key, value);
    }

    std::optional<QByteArray> GetBytes(const char* section, const char* key) const;
    virtual void WriteBytes(const char* section, const char* key, const QByteArray& bytes);

    QString GetText(const char* section, const char* key, const QString& defaultValue) const;
    void WriteText(const char* section, const char* key, const QString& text);

    // Placement records: a stored value that is not 44 bytes reads as absent.
    std::optional<PlacementRecord> GetPlacement(const char* section) const;
    // The main window's record is stored as given.
    void WriteMainFramePlacement(const PlacementRecord& placement);
    // The video window's record is stored with show state 5, so it never starts minimised or
    // maximised from a stored value.
    void WriteVideoWindowPlacement(const PlacementRecord& placement);

    // Column n (0..4) width, defaulting to a share of the list's client width.
    int GetColumnWidth(int column, int listWidth) const;
    void WriteColumnWidth(int column, int width);
    static int DefaultColumnWidth(int column, int listWidth);

    // Video/Path, defaulting to the user's videos folder.
    QString GetVideoPath() const;
    void WriteVideoPath(const QString& path);
    static QString DefaultVideoPath();

    void Sync();
    QString FileName() const;
    // The underlying store, for code that reads and writes QSettings directly.
    QSettings* Settings() const { return m_settings.get(); }

private:
    std::unique_ptr<QSettings> m_settings;
};
