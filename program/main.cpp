// VornTV: the viewer program. Builds the application object on the system's device port, wires
// the main window into the start-up sequence and runs it; the process ends when
// it returns.
#include <QApplication>
#include <memory>

#include "ui/MessageBoxPresenter.h"
#include "app/CommandLine.h"
#include "app/TerminationSignals.h"
#include "app/ViewerApp.h"
#include "device/DeviceIo.h"
#include "device/linuxdvb/DvbFrontEndInfo.h"
#include "device/linuxdvb/DvbFrontEndList.h"
#include "ui/FontWarmUp.h"
#include "ui/RunMainWindow.h"

int main(int argc, char** argv) {
    // --help and --version answer before any window or the instance guard.
    if (const int code = vorn_cmdline::HandleInfoOptions(argc, argv, stdout); code >= 0)
        return code;
    QApplication qapp(argc, argv);
    CFontWarmUp fonts;
    // Beside the module: the Linux DVB frontends under /dev/dvb (or $VORN_DVB_ROOT).
    StartupOptions options;
    options.devices.linuxFrontEnds = [] { return vorn_dvb::ListFrontEnds(); };
    options.devices.makeLinuxFrontEnd = [](const DvbFrontEndInfo& info) {
        return MakeLinuxDvbFrontEnd(info);
    };
    CViewerApp app(std::make_unique<CDeviceIo>(), std::move(options));
    InstallMessageBoxPresenter(QString::fromStdString(app.ApplicationName()));
    // The font database fills beside the module's opening pauses.
    app.m_hooks.deviceOpening = [&fonts](CViewerApp&) { fonts.Start(); };
    app.m_hooks.runMainWindow = [](CViewerApp& a) { RunMainWindow(a); };
    // A termination request closes the viewer like its exit command.
    CTerminationSignals termination([&app] { app.OnAppExit(); });
    app.InitInstance();
    return 0;
}
