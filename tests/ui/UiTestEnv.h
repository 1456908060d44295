#pragma once
// Shared set-up of the main-window tests: a fresh temporary folder per test (settings, data),
// a private GStreamer registry with vornts.so from the build tree, a generated multiplex with
// three TV services and one radio service (made once per build tree), the emulated module
// playing it, and the real device, graph manager, channel store and on-screen display.
#include <QSettings>
#include <QString>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/SettingsStore.h"
#include "channels/ChannelStore.h"
#include "device/DeviceIo.h"
#include "emu/EmulatedModule.h"
#include "graph/GraphManager.h"
#include "session/ViewerSession.h"
#include "tests/common/TempFolder.h"
#include "ui/MainContext.h"
#include "ui/MainDlg.h"
#include "ui/Osd.h"
#include "ui/WindowState.h"
#include "ui/mixer/FakeMixerBackend.h"

namespace uitest {

constexpr std::int32_t kMuxKHz = 474000;  // channel 21
constexpr int kMuxChannel = 21;

// Initialises GStreamer with a private registry and loads the plugin. False: no plugin.
bool InitGstreamer();
// The generated multiplex (path of a .ts file), made on first use; empty on failure.
std::string MuxFile();

// A fresh folder per test; the test fails when it cannot be made.
class CTempDir : public vorn_test::CTempFolder {
public:
    CTempDir() : CTempFolder("vorn-ui-test") {}
};

// The settings store on an INI file that records the order of writes.
class CRecordingSettings : public CSettingsStore {
public:
    explicit CRecordingSettings(const QString& file);
    void WriteInt(const char* section, const char* key, int value) override;
    void WriteBytes(const char* section, const char* key, const QByteArray& bytes) override;
    std::vector<std::string> writes;
};

struct ServiceSpec {
    std::string name;
    std::string provider;
    std::uint8_t type;  // 1 TV, 2 radio
    std::uint16_t sid, pmt, video, audio;
    std::vector<std::pair<std::uint16_t, std::string>> audios;
};
const std::vector<ServiceSpec>& Services();

// Everything a main window needs, real objects on the emulated module.
struct Env {
    CTempDir dir;
    std::shared_ptr<CEmulatedModule> module;
    std::unique_ptr<CDeviceIo> device;
    std::unique_ptr<CGraphManager> graph;
    std::unique_ptr<CChannelStore> channels;
    std::unique_ptr<COsd> osd;
    std::unique_ptr<CRecordingSettings> settings;
    std::shared_ptr<CFakeMixerBackend> mixer;
    WindowState window;
    std::unique_ptr<CViewerSession> session;
    // Before a window is made: the session works without a device (no module).
    void WithoutDevice();
    QString chosenFile;  // what the file chooser answers
    MainContext ctx;

    // `withGraph`: a graph manager (needs the plugin); `fill`: channel records of Services().
    explicit Env(bool withGraph = true, bool fill = true);
    ~Env();
    std::unique_ptr<CMainDlg> MakeWindow();
    // The channel file as written: service names in file order; -1 count when unreadable.
    std::vector<std::string> FileNames(int* count = nullptr) const;
    std::string ChannelFile() const { return dir.File("channel.dat"); }
};

// Runs the event loop until `done` answers true or `ms` passed.
template <typename F>
bool WaitFor(F done, int ms);

}  // namespace uitest

#include <QCoreApplication>
#include <QElapsedTimer>
template <typename F>
bool uitest::WaitFor(F done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}
