// bench_startup_steps: the viewer's start-up (as app/main.cpp runs it) with a clock read between
// its costly steps, to show where the time to a shown main window goes. The steps that the
// start-up sequence would do anyway are done ahead of it, each on its own, so that the sequence
// then finds them done: GStreamer's initialisation (its plugin registry), the plugin files the
// viewer registers, and the emulated module (its broadcast and multiplex files, loaded when the
// device object is made). It ends once the main window has been painted, printing one
// "step <name> <ms>" line per step; with $VORN_BENCH_SPAWNED_NS (the steady clock when the
// launcher spawned it) the first line is the time from spawning to main().
#include <gst/gst.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/AppFolders.h"
#include "app/ComponentRegistrar.h"
#include "ui/MessageBoxPresenter.h"
#include "app/ViewerApp.h"
#include "device/DeviceIo.h"
#include "ui/FontWarmUp.h"
#include "ui/RunMainWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point g_last;

void Step(const char* name) {
    const auto now = Clock::now();
    std::printf("step %s %.2f\n", name,
                std::chrono::duration<double, std::milli>(now - g_last).count());
    std::fflush(stdout);
    g_last = now;
}

// Notes the first paint of the main window (the top-level dialog), then ends the run.
class CShownFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (m_done || !dialog || !dialog->isWindow()) return false;
        if (event->type() == QEvent::Show && !m_shown) {
            m_shown = true;
            Step("main-window-construct-and-show");
        } else if (event->type() == QEvent::Paint && m_shown) {
            m_done = true;
            Step("main-window-first-paint");
            QMetaObject::invokeMethod(
                qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool m_shown = false;
    bool m_done = false;
};

}  // namespace

int main(int argc, char** argv) {
    g_last = Clock::now();
    if (const char* spawned = std::getenv("VORN_BENCH_SPAWNED_NS")) {
        g_last = Clock::time_point(Clock::duration(std::strtoll(spawned, nullptr, 10)));
        Step("spawn-to-main");
    }
    QApplication qapp(argc, argv);
    CFontWarmUp fonts;
    Step("qapplication");

    gst_init_check(nullptr, nullptr, nullptr);
    Step("gstreamer-init-registry");

    // The plugin files of CViewerApp::RegisterComponents.
    const std::string system = vorn_folders::SystemFolder();
    const std::string own = vorn_components::PluginFolder(vorn_folders::ModuleFolder());
    for (const char* file : {"libgstcoreelements.so", "libgstmpegtsdemux.so", "libgstlibav.so",
                             "libgstaudioparsers.so", "libgstvideoparsersbad.so"}) {
        vorn_components::RegisterComponent(system, file);
        Step(("plugin-" + std::string(file)).c_str());
    }
    for (const char* file : {"vornts.so", "vornsbe.so"}) {
        vorn_components::RegisterComponent(own, file);
        Step(("plugin-" + std::string(file)).c_str());
    }

    auto device = std::make_unique<CDeviceIo>();
    Step("device-object-emulated-module");

    CViewerApp app(std::move(device));
    InstallMessageBoxPresenter(QString::fromStdString(app.ApplicationName()));
    CShownFilter filter;
    app.m_hooks.deviceOpening = [&fonts](CViewerApp&) { fonts.Start(); };
    app.m_hooks.runMainWindow = [&filter](CViewerApp& a) {
        Step("start-up-sequence-to-main-window");
        qApp->installEventFilter(&filter);
        RunMainWindow(a);
    };
    app.InitInstance();
    return 0;
}
