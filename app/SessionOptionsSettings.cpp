/*
 * Carries three integer options between the settings store and SessionOptions, and fills the
 * per-network character tables from the same store. Loading applies the platform's limit last;
 * storing writes back the three integers alone.
 */
#include "app/SessionOptionsSettings.h"

#include <QSettings>
#include <QStringList>
#include <QVariant>

#include "app/SettingsStore.h"
#include "base/LogFile.h"
#include "session/SessionOptions.h"

namespace vorn_settings {

namespace {

// BroadcastText/NetworkTables as one text; an INI line with unquoted commas reads as a list.
std::string NetworkTablesText(const CSettingsStore& settings) {
    const QVariant v =
        settings.Settings()->value(QString::fromLatin1(kBroadcastTextSection) + QLatin1Char('/') +
                                   QString::fromLatin1(kNetworkTablesKey));
    // Unquoted, "0x2114=ISO-8859-9, 8470=latin1" arrives as two items, and toString() on such a
    // list gives an empty text, so the items are joined with the comma the INI reader split at.
    const QString text = v.typeId() == QMetaType::QStringList
                             ? v.toStringList().join(QLatin1Char(','))
                             : v.toString();
    return text.toStdString();
}

}  // namespace

void LoadTextTables(const CSettingsStore& settings, CNetworkTextTables& tables) {
    std::string rejected;
    tables.Set(CNetworkTextTables::Parse(NetworkTablesText(settings), &rejected));
    if (!rejected.empty())
        LogPrintf("%s/%s: entries not understood: %s\n", kBroadcastTextSection, kNetworkTablesKey,
                  rejected.c_str());
}

void LoadSessionOptions(const CSettingsStore& settings, SessionOptions& options) {
    options.timeShifting = settings.GetInt(kTimeShiftingOn);
    options.eventInfo = settings.GetInt(kEventInfoOn);
    options.timeSync = settings.GetInt(kTimeSyncOn);
    LoadTextTables(settings, options.textTables);
    // Has to follow the read above, which would put a stored 1 back; noTimeShiftingPlatform must
    // be set before this function is called.
    if (options.noTimeShiftingPlatform != 0) options.timeShifting = 0;
}

void StoreSessionOptions(CSettingsStore& settings, const SessionOptions& options) {
    // WriteInt is virtual, so a derived store sees these writes in this order.
    settings.WriteInt(kTimeShiftingOn, options.timeShifting);
    settings.WriteInt(kEventInfoOn, options.eventInfo);
    settings.WriteInt(kTimeSyncOn, options.timeSync);
}

}  // namespace vorn_settings
