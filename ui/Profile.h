#pragma once
// IProfile: the settings the windows read and write (section, key, default), as the
// application's settings store offers them. CQSettingsProfile keeps them in a QSettings
// ("Section/Key"); tests wrap it to record the order of writes.
#include <QByteArray>
#include <QString>
#include <optional>

class QSettings;

class IProfile {
public:
    virtual ~IProfile() = default;
    virtual int GetInt(const char* section, const char* key, int def) = 0;
    virtual void WriteInt(const char* section, const char* key, int value) = 0;
    virtual std::optional<QByteArray> GetBytes(const char* section, const char* key) = 0;
    virtual void WriteBytes(const char* section, const char* key, const QByteArray& bytes) = 0;
};

class CQSettingsProfile : public IProfile {
public:
    explicit CQSettingsProfile(QSettings* settings) : m_settings(settings) {}
    int GetInt(const char* section, const char* key, int def) override;
    void WriteInt(const char* section, const char* key, int value) override;
    std::optional<QByteArray> GetBytes(const char* section, const char* key) override;
    void WriteBytes(const char* section, const char* key, const QByteArray& bytes) override;

private:
    QSettings* m_settings;
};

class CSettingsStore;

// The application's settings store seen as a profile.
class CSettingsStoreProfile : public IProfile {
public:
    explicit CSettingsStoreProfile(CSettingsStore& store) : m_store(store) {}
    int GetInt(const char* section, const char* key, int def) override;
    void WriteInt(const char* section, const char* key, int value) override;
    std::optional<QByteArray> GetBytes(const char* section, const char* key) override;
    void WriteBytes(const char* section, const char* key, const QByteArray& bytes) override;

private:
    CSettingsStore& m_store;
};
