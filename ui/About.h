#pragma once
// CAbout: the about box (dialog 264): a picture, the application's version line and the
// module driver's version line. Releasing the left mouse button anywhere on it closes it, as do
// its close button and Escape.
#include <QDialog>
#include <QString>
#include <string>

class QLabel;

class CAbout : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 264;
    static constexpr int kBitmapId = 265;
    static constexpr int IDC_VERSION = 1107;
    static constexpr int IDC_DRIVER = 1109;
    static constexpr const char* kAppVersion = "1.2.5";

    // `driverVersion`: the module driver's version text as CDeviceIo::DriverVersion() gives it
    // ("2.0.8", "2.0.8.0", ...); empty when no driver is installed.
    explicit CAbout(const std::string& driverVersion, QWidget* parent = nullptr);

    QString VersionLine() const;
    QString DriverLine() const;

    // "Driver" + " Version: %d.%d.%d" from the first three numbers of the version text, or
    // just "Driver" when the text holds no version.
    static QString FormatDriverLine(const std::string& driverVersion);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* m_version = nullptr;  // 1107
    QLabel* m_driver = nullptr;   // 1109
};

// The about command (57664): shows the box modally unless one is already open (`aboutOpen` is
// the application object's flag). Returns true when a box was shown.
bool RunAboutCommand(bool& aboutOpen, const std::string& driverVersion, QWidget* parent);
