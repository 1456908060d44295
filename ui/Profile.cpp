/*
 * Two backings for the same settings interface. CQSettingsProfile joins section and key into one
 * QSettings path and converts the values, while CSettingsStoreProfile hands each call on to the
 * store as it is. Neither owns its backing, which must outlive the profile.
 */
#include "ui/Profile.h"

#include <QSettings>

namespace {
QString Path(const char* section, const char* key) {
    return QString::fromLatin1(section) + QLatin1Char('/') + QString::fromLatin1(key);
}
}  // namespace

int CQSettingsProfile::GetInt(const char* section, const char* key, int def) {
    bool ok = false;
    // The default serves twice: QSettings returns it for a missing key, and a stored value that is
    // no number, such as "abc", fails the conversion and falls back to it below.
    const int v = m_settings->value(Path(section, key), def).toInt(&ok);
    return ok ? v : def;
}

void CQSettingsProfile::WriteInt(const char* section, const char* key, int value) {
    m_settings->setValue(Path(section, key), value);
}

std::optional<QByteArray> CQSettingsProfile::GetBytes(const char* section, const char* key) {
    const QVariant v = m_settings->value(Path(section, key));
    // An invalid variant means the key is missing, which callers can thus tell from stored empty
    // bytes.
    if (!v.isValid()) return std::nullopt;
    return v.toByteArray();
}

void CQSettingsProfile::WriteBytes(const char* section, const char* key, const QByteArray& bytes) {
    m_settings->setValue(Path(section, key), bytes);
}

#include "app/SettingsStore.h"

int CSettingsStoreProfile::GetInt(const char* section, const char* key, int def) {
    return m_store.GetInt(section, key, def);
}
void CSettingsStoreProfile::WriteInt(const char* section, const char* key, int value) {
    m_store.WriteInt(section, key, value);
}
std::optional<QByteArray> CSettingsStoreProfile::GetBytes(const char* section, const char* key) {
    return m_store.GetBytes(section, key);
}
void CSettingsStoreProfile::WriteBytes(const char* section, const char* key,
                                       const QByteArray& bytes) {
    m_store.WriteBytes(section, key, bytes);
}
