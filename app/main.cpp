// VornTV: the viewer program. Builds the application object on the system's device port and
// runs the start-up sequence; the process ends when it returns.
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <memory>

#include "app/MessageBoxPresenter.h"
#include "app/StringTable.h"
#include "app/ViewerApp.h"
#include "device/DeviceIo.h"

namespace {
// Stands in for the main window until it exists: a small modal window that registers as the
// running instance. Nothing is shown on the offscreen and minimal platforms.
void RunPlaceholderWindow(CViewerApp& app) {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return;
    QDialog window;
    window.setWindowTitle(LoadString(vorn_strings::kApplicationTitle));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(LoadString(vorn_strings::kApplicationTitle) +
                                 QStringLiteral(" ") +
                                 QString::fromLatin1(CViewerApp::kApplicationVersion)));
    app.m_pMainDlg = &window;
    if (!app.InstanceChecker().IsRunning()) app.InstanceChecker().Register(&window);
    window.exec();
    app.m_pMainDlg = nullptr;
}
}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    CViewerApp app(std::make_unique<CDeviceIo>());
    InstallMessageBoxPresenter(QString::fromStdString(app.ApplicationName()));
    app.m_hooks.runMainWindow = RunPlaceholderWindow;
    app.InitInstance();
    return 0;
}
