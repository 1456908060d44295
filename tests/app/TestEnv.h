#pragma once
// A fresh temporary folder per test, with every per-user location of the viewer pointed into
// it: data folder, settings (user and system scope), runtime folder, GStreamer registry. The
// process log is closed when a TestEnv is made and when it ends.
#include <QString>
#include <QTemporaryDir>
#include <string>

class TestEnv {
public:
    TestEnv();
    ~TestEnv();

    QString Path(const QString& name = QString()) const;
    // The runtime folder (XDG_RUNTIME_DIR) lies under /tmp: socket paths must stay short.
    QString Runtime(const QString& name = QString()) const;
    std::string StdPath(const QString& name = QString()) const { return Path(name).toStdString(); }
    std::string DataFolder() const { return StdPath("data") + "/"; }
    // A name for an endpoint, log or folder no other test uses.
    QString Unique(const char* stem) const;
    // Reads a whole text file (empty when absent).
    static std::string ReadFile(const std::string& path);
    static bool Exists(const std::string& path);
    // A file where a folder is expected: nothing can be created beneath it.
    std::string Blocker() const;

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_runtime;
};
