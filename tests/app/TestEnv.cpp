/*
 * Gives each test two private temporary folders and redirects the environment variables and
 * QSettings paths into them. Construct a TestEnv before the code under test reads those locations
 * or opens its log. The folders last as long as the object, since its QTemporaryDir members remove
 * them on destruction.
 */
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/LogFile.h"

#ifndef VORN_TEST_TMP
#define VORN_TEST_TMP "/tmp"
#endif

namespace {
// QTemporaryDir does not create missing parent folders, so the base folder is made first; it then
// replaces the XXXXXX with random characters.
QString TempTemplate() {
    QDir().mkpath(QStringLiteral(VORN_TEST_TMP));
    return QStringLiteral(VORN_TEST_TMP "/app-XXXXXX");
}
}  // namespace

// The process log opens once (a second Open is ignored): each test closes the one an earlier
// test of the process left open, so that the log it reads is its own.
TestEnv::TestEnv()
    : m_dir(TempTemplate()), m_runtime(QDir::tempPath() + QStringLiteral("/vorn-rt-XXXXXX")) {
    // Without its folders the test would write into the working folder: fail it instead.
    for (const QTemporaryDir* dir : {&m_dir, &m_runtime})
        if (!dir->isValid())
            throw std::runtime_error("cannot make a temporary folder: " +
                                     dir->errorString().toStdString());
    QDir root(m_dir.path());
    for (const char* sub : {"data", "config", "sysconfig", "gst", "module"})
        root.mkpath(QString::fromLatin1(sub));
    // The XDG rules require a runtime folder that only its owner can access (0700).
    QFile::setPermissions(Runtime(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("VORNTV_DATA_DIR", Path("data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", Path("config").toLocal8Bit());
    qputenv("XDG_CONFIG_DIRS", Path("sysconfig").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", Runtime().toLocal8Bit());
    qputenv("GST_REGISTRY", Path("gst/registry.bin").toLocal8Bit());
    // setPath only affects QSettings objects created afterwards.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Path("config"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, Path("sysconfig"));
    TheLog().Close();
}

TestEnv::~TestEnv() {
    // Runs before the members are destroyed, so the log is closed before its folder goes.
    TheLog().Close();
}

QString TestEnv::Path(const QString& name) const {
    return name.isEmpty() ? m_dir.path() : QDir(m_dir.path()).filePath(name);
}

// Borrows the random folder name: with app-a1B2c3, the stem "log-" gives "log-app-a1B2c3".
QString TestEnv::Unique(const char* stem) const {
    return QString::fromLatin1(stem) + QFileInfo(m_dir.path()).fileName();
}

QString TestEnv::Runtime(const QString& name) const {
    return name.isEmpty() ? m_runtime.path() : QDir(m_runtime.path()).filePath(name);
}

std::string TestEnv::ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool TestEnv::Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

std::string TestEnv::Blocker() const {
    const std::string path = StdPath("blocker");
    // The temporary stream closes at the end of this statement, so the file is on disk before its
    // path is returned.
    std::ofstream(path) << "not a folder";
    return path;
}
