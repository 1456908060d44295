#pragma once
// CViewerApp: the application object. Holds the process-wide state the rest of the viewer
// reaches through theApp() (folders, the device object, the language, the viewer session and its
// options) and runs the start-up sequence in InitInstance.
//
// The parts built elsewhere join the sequence through StartupHooks (channel file, stream
// buffer preparation, main window, freeing the lists); the about box through m_showAboutBox.
// The core never calls the user interface except through these callbacks.
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/DeviceChoice.h"
#include "app/InstanceChecker.h"
#include "base/SystemClock.h"
#include "app/SettingsStore.h"
#include "app/StartupEnvironment.h"
#include "channels/ChannelStore.h"
#include "device/DeviceIo.h"
#include "device/FrontEndSwitch.h"
#include "graph/GraphManager.h"
#include "session/ViewerSession.h"

class QTranslator;
class CViewerApp;

// What a test or another host changes about the start-up; empty members take the defaults.
// The devices beside the module. Unset `linuxFrontEnds`: none are looked for, and start-up
// takes the module's driver check alone, as it always has.
struct DeviceProviders {
    std::function<DvbFrontEndListing()> linuxFrontEnds;
    // The device for a listed frontend.
    std::function<std::unique_ptr<IFrontEnd>(const DvbFrontEndInfo&)> makeLinuxFrontEnd;
    // A real module's device node exists; unset: /dev/vorn* is looked for.
    std::function<bool()> modulePresent;
};

struct StartupOptions {
    std::string applicationName;     // default: the executable's name without extension
    std::string moduleFolder;        // default: the executable's folder
    std::string systemFolder;        // default: GStreamer's plugin folder
    QString instanceEndpoint;        // default: CInstanceChecker::EndpointFor(applicationName)
    EnvironmentProviders providers;  // unset providers: uname, GStreamer, the device's driver
    DeviceProviders devices;
};

// The last steps of start-up: reading the channel file and preparing the stream buffer run the
// application object's own LoadChannels and PrepareStreamBuffer unless a hook replaces them; the
// main window, freeing the lists and what runs beside the device's opening are wired in by the
// program (unset: nothing).
struct StartupHooks {
    std::function<void(CViewerApp&)> deviceOpening;        // beside the module's opening pauses
    std::function<void(CViewerApp&)> loadChannels;         // read the channel file
    std::function<void(CViewerApp&)> prepareStreamBuffer;  // recording and time-shift folder
    std::function<void(CViewerApp&)> runMainWindow;        // create, run modally, return
    std::function<void(CViewerApp&)> freeLists;            // channel and event records
};

class CViewerApp {
public:
    static constexpr const char* kApplicationVersion = "1.2.5";
    static constexpr int ID_APP_ABOUT = 57664;
    static constexpr int ID_APP_EXIT = 57665;

    // Refusal texts of the environment checks (German, then English).
    static constexpr const char* kSystemInfoRefusal =
        "Abfrage der System Information fehlgeschlagen!\nWenden Sie sich bitte an Ihren System "
        "Administrator.\n\nUnable to get System Information!\nPlease contact your System "
        "Administrator.";
    static constexpr const char* kDirectXRefusal =
        "Sie ben\xC3\xB6tigen mindestens DirectX Version 9.0c!\nWenden Sie sich bitte an Ihren "
        "System Administrator.\n\nYou need at least DirectX Version 9.0c!\nPlease contact your "
        "System Administrator.";
    static constexpr const char* kDriverRefusal =
        "Ihre Treiber Version ist veraltet oder nicht Installiert!\nWenden Sie sich bitte an "
        "Ihren System Administrator.\n\nYour driver version is outdated or not installed!\n"
        "Please contact your System Administrator.";
    static constexpr const char* kServicePackRefusal =
        "Sie ben\xC3\xB6tigen mindestenst das Service Pack 1!\nWenden Sie sich bitte an Ihren "
        "System Administrator.\n\nYou need at least Service Pack 1!\nPlease contact your "
        "System Administrator.";

    // `device` null: a device object on the system's port.
    explicit CViewerApp(std::unique_ptr<CDeviceIo> device = nullptr, StartupOptions options = {});
    virtual ~CViewerApp();
    CViewerApp(const CViewerApp&) = delete;
    CViewerApp& operator=(const CViewerApp&) = delete;

    // Runs the start-up sequence; always answers false (no message loop of its own): the
    // process ends after the main window has closed or after a refusal.
    bool InitInstance();

    // Command 57664: shows the about box through m_showAboutBox unless one is open.
    void OnAppAbout();
    // Command 57665: posts the quit request; the modal main window ends on it.
    void OnAppExit();
    // Dispatches the two commands above; false for any other id.
    bool OnCommand(int id);

    CDeviceIo& DeviceIo() { return *m_device; }
    // The device the viewer uses (the module's CDeviceIo unless start-up chose another).
    IFrontEnd& FrontEnd() { return m_frontEnd; }
    // The devices found at start-up and the index of the one in use (-1: none listed, the
    // module alone as before).
    const std::vector<DeviceCandidate>& Devices() const { return m_devices; }
    int ActiveDevice() const { return m_activeDevice; }
    CGraphManager& GraphManager() { return *m_graphManager; }
    CChannelStore& Channels() { return m_channels; }
    CViewerSession& Session() { return *m_session; }

    // Reads channel.dat from the data folder (absent or foreign: empty lists).
    void LoadChannels();
    // Prepares the recording folder (setting Video/Path) and its free space, kept by the graph
    // manager.
    void PrepareStreamBuffer();
    CInstanceChecker& InstanceChecker() { return m_instanceChecker; }
    // The settings store; exists once start-up has opened it (null before).
    CSettingsStore* Settings() { return m_settings.get(); }
    const std::string& ApplicationName() const { return m_applicationName; }

    // ---- members (declaration order: destroyed in reverse) ----
    StartupHooks m_hooks;
    std::function<void()> m_showAboutBox;  // modal about box, set by the user interface

    std::string m_moduleFolder;     // executable's folder, ends with '/'
    std::string m_systemFolder;     // GStreamer plugin folder, ends with '/'
    std::string m_channelFilePath;  // channel.dat in the data folder
    std::string m_dataFolder;       // per-user data folder, ends with '/'
    std::string m_logFilePath;      // logfile.txt in the data folder

    // 1: the catalog loaded is the English one (setting Language/EN at start); the windows
    // start with it and store their own at exit.
    std::int32_t m_english = 0;
    // An about box is open: a second about command does nothing.
    std::atomic<std::int32_t> m_aboutBoxOpen{0};
    std::unique_ptr<CDeviceIo> m_device;
    std::unique_ptr<IFrontEnd> m_linuxFrontEnd;     // the chosen Linux DVB frontend, if any
    CFrontEndSwitch m_frontEnd{m_device.get()};     // what the core works with
    std::unique_ptr<CGraphManager> m_graphManager;  // every media graph; uses the device
    // The clock the broadcast's time sets with time synchronisation on (outlives the session).
    std::unique_ptr<ISystemClock> m_systemClock;
    // The viewer's core: current channel, PID table, switching, supervision, recording,
    // local time offset. Goes before the graph manager it drives.
    std::unique_ptr<CViewerSession> m_session;
    // The windows and the on-screen display belong to the user interface, which runs them
    // through m_hooks.runMainWindow.
    // The event records (one ServiceEventInfo per service) are the session's.

    std::unique_ptr<QTranslator> m_languageCatalog;  // the loaded catalog, null: own texts
    std::unique_ptr<QTranslator> m_qtCatalog;        // Qt's own dialogs in that language
    // The channel store: the combined list owns every record; the TV and radio views point
    // into it. Declared after the graph manager and the device, so it goes first.
    CChannelStore m_channels;

    // What the checks found (for the about box and tests).
    std::string m_driverVersionText;
    std::string m_runtimeVersionText;

private:
    bool Refuse(const char* text);
    // The driver check and the choice of the device; false after a refusal.
    bool ChooseStartupDevice(const std::optional<DriverVersionInfo>& driver);
    void RegisterComponents();
    void OpenDevice();
    void LoadLanguage();

    std::string m_applicationName;
    StartupOptions m_options;
    CInstanceChecker m_instanceChecker;
    std::unique_ptr<CSettingsStore> m_settings;
    std::vector<DeviceCandidate> m_devices;
    int m_activeDevice = -1;
};

// The process-wide application object (the one constructed last); it must exist.
CViewerApp& theApp();
// Null while none exists.
CViewerApp* theAppOrNull();
