#include "app/ViewerApp.h"

#include <cstdlib>

#include "app/ClockLogFile.h"
#include "app/TimedatedSystemClock.h"

#include <gst/gst.h>

#include <QCoreApplication>
#include <QStringList>
#include <QTranslator>
#include <cassert>
#include <ctime>

#include "app/AppFolders.h"
#include "app/ComponentRegistrar.h"
#include "app/LanguageCatalog.h"
#include "base/LogFile.h"
#include "app/ModuleDescriptor.h"
#include "device/CharDevicePort.h"

namespace {
CViewerApp* g_theApp = nullptr;

std::string OrDefault(const std::string& value, std::string (*fallback)()) {
    return value.empty() ? fallback() : value;
}
}  // namespace

CViewerApp& theApp() {
    assert(g_theApp);
    return *g_theApp;
}

CViewerApp* theAppOrNull() {
    return g_theApp;
}

CViewerApp::CViewerApp(std::unique_ptr<CDeviceIo> device, StartupOptions options)
    : m_device(device ? std::move(device) : std::make_unique<CDeviceIo>()),
      m_graphManager(std::make_unique<CGraphManager>(&m_frontEnd)),
      m_session(std::make_unique<CViewerSession>(&m_frontEnd, m_graphManager.get())),
      m_applicationName(OrDefault(options.applicationName, vorn_folders::ApplicationName)),
      m_options(std::move(options)),
      m_instanceChecker(
          m_options.instanceEndpoint.isEmpty()
              ? CInstanceChecker::EndpointFor(QString::fromStdString(m_applicationName))
              : m_options.instanceEndpoint) {
    g_theApp = this;
    // The switch's tune and the status tick's signal read keep off the window's thread.
    m_session->UseWorker(true);
    // The machine's clock through timedated; a test run names a file that takes the times
    // instead, so no test ever sets the real clock.
    const char* clockLog = std::getenv(CClockLogFile::kEnvironmentVariable);
    if (clockLog && *clockLog)
        m_systemClock = std::make_unique<CClockLogFile>(clockLog);
    else
        m_systemClock = std::make_unique<CTimedatedSystemClock>();
    m_session->SetSystemClock(m_systemClock.get());
}

CViewerApp::~CViewerApp() {
    // The settings store goes before the graph manager: it must not read through it any more.
    if (m_graphManager) m_graphManager->SetSettingsReader({});
    if (g_theApp == this) g_theApp = nullptr;
}

bool CViewerApp::Refuse(const char* text) {
    ReportError("%s", text);
    return false;
}

bool CViewerApp::InitInstance() {
    // The media framework (GStreamer); the widget toolkit is up already.
    if (!gst_is_initialized()) gst_init_check(nullptr, nullptr, nullptr);

    // Another instance: bring it to the front and end before touching the log.
    if (m_instanceChecker.IsRunning()) {
        m_instanceChecker.ActivateRunning();
        return false;
    }

    // Folders and file paths.
    m_moduleFolder =
        vorn_folders::WithSlash(OrDefault(m_options.moduleFolder, vorn_folders::ModuleFolder));
    m_systemFolder =
        vorn_folders::WithSlash(OrDefault(m_options.systemFolder, vorn_folders::SystemFolder));
    m_dataFolder = vorn_folders::DataFolder();
    vorn_folders::CreateFolder(m_dataFolder);
    m_channelFilePath = m_dataFolder + "channel.dat";

    // The log, created afresh; an unwritable folder drops every line.
    m_logFilePath = m_dataFolder + "logfile.txt";
    TheLog().Open(m_logFilePath.c_str());

    // The start time for the log's header.
    const std::time_t now = std::time(nullptr);

    // Settings under "Novaquill" and the application name.
    QCoreApplication::setOrganizationName(QString::fromLatin1(vorn_settings::kCompany));
    QCoreApplication::setApplicationName(QString::fromStdString(m_applicationName));
    m_settings = std::make_unique<CSettingsStore>(QString::fromStdString(m_applicationName));

    // Header and application version.
    char timeText[64] = "";
    if (!ctime_r(&now, timeText)) timeText[0] = '\0';
    LogPrintf("Orvane Log File: %s", timeText);
    LogPrintf("Application Version: %s\n", kApplicationVersion);

    // Driver version, when there is one.
    m_driverVersionText = m_options.providers.driverVersion ? m_options.providers.driverVersion()
                                                            : m_device->DriverVersion();
    const auto driver = vorn_env::ParseDriverVersion(m_driverVersionText);
    if (driver)
        LogPrintf("Driver Version: %d.%d.%d\n", driver->major, driver->minor, driver->build);

    // System information: without it the viewer cannot decide what the system can do.
    const auto system = m_options.providers.systemVersion ? m_options.providers.systemVersion()
                                                          : vorn_env::UnameSystemVersion();
    if (!system || !system->ntFamily) return Refuse(kSystemInfoRefusal);
    LogPrintf("OS Major Version: %ld\n", system->majorVersion);
    LogPrintf("OS Minor Version: %ld\n", system->minorVersion);
    LogPrintf("OS %s Service Pack: %d.%d\n", vorn_env::SystemClassText(*system),
              system->servicePackMajor, system->servicePackMinor);
    const auto runtime = m_options.providers.runtimeVersion ? m_options.providers.runtimeVersion()
                                                            : vorn_env::GStreamerRuntimeVersion();
    m_runtimeVersionText = runtime ? vorn_env::RuntimeVersionText(*runtime) : std::string("0.0");
    LogPrintf("DirectX Version: %s\n", m_runtimeVersionText.c_str());

    // The multimedia runtime must be recent enough to play.
    if (!runtime || !vorn_env::RuntimeAccepted(*runtime)) return Refuse(kDirectXRefusal);

    // Time shifting needs the "XP or greater" class with a service pack.
    m_session->Options().noTimeShiftingPlatform =
        !(system->xpOrGreater && system->servicePackMajor >= 1);

    // Driver 2.0.8 or newer, unless another device is used.
    if (!ChooseStartupDevice(driver)) return false;

    // The "XP or greater" class without a service pack.
    if (system->xpOrGreater && system->servicePackMajor == 0) return Refuse(kServicePackRefusal);

    // Components; a failure is logged and start-up goes on.
    RegisterComponents();

    // Device and its descriptor.
    if (m_hooks.deviceOpening) m_hooks.deviceOpening(*this);
    OpenDevice();

    // Until the broadcast says otherwise, local time is UTC + 2 h.
    {
        LocalOffset offset = m_session->TimeOffset();
        offset.hours = 2;
        offset.minutes = 0;
        m_session->SetTimeOffset(offset);
    }

    // Language catalog.
    LoadLanguage();

    // Channel file, stream buffer, main window, freeing the lists.
    if (m_hooks.loadChannels)
        m_hooks.loadChannels(*this);
    else
        LoadChannels();
    if (m_hooks.prepareStreamBuffer)
        m_hooks.prepareStreamBuffer(*this);
    else
        PrepareStreamBuffer();
    if (m_hooks.runMainWindow) m_hooks.runMainWindow(*this);
    if (m_hooks.freeLists) m_hooks.freeLists(*this);

    // No message loop of our own.
    return false;
}

void CViewerApp::LoadChannels() {
    m_channels.SetDefaultPath(m_channelFilePath);
    m_channels.Load();
}

void CViewerApp::PrepareStreamBuffer() {
    CSettingsStore* settings = m_settings.get();
    m_graphManager->SetSettingsReader(
        [settings](const char* section, const char* key, const std::string& def) {
            if (!settings) return def;
            return settings->GetText(section, key, QString::fromStdString(def)).toStdString();
        });
    m_graphManager->SetTimeShiftingPlatform(!m_session->Options().noTimeShiftingPlatform);
    m_session->PrepareStreamBuffer();
}

void CViewerApp::RegisterComponents() {
    using vorn_components::CanLoadLibrary;
    using vorn_components::RegisterComponent;
    const std::string& sys = m_systemFolder;
    RegisterComponent(sys, "libgstcoreelements.so");
    RegisterComponent(sys, "libgstmpegtsdemux.so");
    // The video and audio decoders: libav, else mpeg2dec.
    if (CanLoadLibrary(sys + "libgstlibav.so"))
        RegisterComponent(sys, "libgstlibav.so");
    else if (!RegisterComponent(sys, "libgstmpeg2dec.so"))
        RegisterComponent(sys, "libgstlibav.so");  // logs that neither loads
    RegisterComponent(sys, "libgstaudioparsers.so");
    RegisterComponent(sys, "libgstvideoparsersbad.so");
    const std::string own = vorn_components::PluginFolder(m_moduleFolder);
    RegisterComponent(own, "vornts.so");
    if (!m_session->Options().noTimeShiftingPlatform) RegisterComponent(own, "vornsbe.so");
}

bool CViewerApp::ChooseStartupDevice(const std::optional<DriverVersionInfo>& driver) {
    const int driverCheck = vorn_env::CheckDriverVersion(driver);
    const DeviceProviders& providers = m_options.devices;
    if (!providers.linuxFrontEnds) return driverCheck >= 2 || Refuse(kDriverRefusal);

    const DvbFrontEndListing listing = providers.linuxFrontEnds();
    const bool moduleUsable = driverCheck >= 2;
    const char* emulator = std::getenv("VORN_EMULATOR");
    const bool emulated = emulator && *emulator;
    const bool present = providers.modulePresent ? providers.modulePresent()
                                                 : !CCharDevicePort().EnumerateDevices().empty();
    m_devices =
        ListDevices(present || (moduleUsable && !emulated), moduleUsable, emulated, listing);
    const std::string stored =
        m_settings->GetText(vorn_device_choice::kSection, vorn_device_choice::kKey, QString())
            .toStdString();
    m_activeDevice = ChooseDevice(m_devices, stored);
    if (m_activeDevice < 0) {
        // An outdated module driver keeps the module's own text.
        if (driverCheck == 1) return Refuse(kDriverRefusal);
        LoadLanguage();
        return Refuse(RefusalText(WhyNoDevice(listing)).toUtf8().constData());
    }
    const DeviceCandidate& chosen = m_devices[static_cast<std::size_t>(m_activeDevice)];
    if (chosen.kind != DeviceKind::LinuxDvb) return true;
    if (providers.makeLinuxFrontEnd)
        m_linuxFrontEnd = providers.makeLinuxFrontEnd(chosen.frontEnd.info);
    if (!m_linuxFrontEnd) {
        LoadLanguage();
        return Refuse(RefusalText(WhyNoDevice(listing)).toUtf8().constData());
    }
    m_frontEnd.SetTarget(m_linuxFrontEnd.get());
    LogPrintf("Device: Linux DVB %s (%s, %s)\n", chosen.frontEnd.info.name.c_str(),
              vorn_dvb::ShortPath(chosen.frontEnd.info).c_str(),
              vorn_dvb::SystemsText(chosen.frontEnd.info.systems).c_str());
    return true;
}

void CViewerApp::OpenDevice() {
    if (m_linuxFrontEnd) {
        m_linuxFrontEnd->Open();  // the parts that use the device find it closed otherwise
        return;
    }
    if (!m_device->Open()) return;  // the parts that use the device find it closed
    const std::string descriptor = vorn_descriptor::ReadModuleDescriptor(*m_device);
    if (!descriptor.empty()) LogPrintf("MD: %s", descriptor.c_str());
}

void CViewerApp::LoadLanguage() {
    // Nothing stored (a first start): the desktop's language chooses.
    const int stored =
        m_settings->GetInt(vorn_settings::kLanguageEN.section, vorn_settings::kLanguageEN.key, -1);
    m_english = stored < 0 ? vorn_language::EnglishForLocale(QLocale::system()) : stored;
    const QStringList folders = {QString::fromStdString(m_moduleFolder),
                                 QString::fromStdString(vorn_folders::InstalledDataFolder())};
    m_languageCatalog = vorn_language::LoadCatalog(m_english, folders);
    m_qtCatalog = vorn_language::LoadQtCatalog(m_english);
}

void CViewerApp::OnAppAbout() {
    int expected = 0;
    if (!m_aboutBoxOpen.compare_exchange_strong(expected, 1)) return;
    if (m_showAboutBox) m_showAboutBox();
    m_aboutBoxOpen = 0;
}

void CViewerApp::OnAppExit() {
    if (QCoreApplication* app = QCoreApplication::instance())
        // exit rather than quit: quit is ignored outside QCoreApplication::exec, and the viewer
        // runs its main window in a modal event loop of its own; exit ends every running one.
        QMetaObject::invokeMethod(
            app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

bool CViewerApp::OnCommand(int id) {
    switch (id) {
        case ID_APP_ABOUT:
            OnAppAbout();
            return true;
        case ID_APP_EXIT:
            OnAppExit();
            return true;
        default:
            return false;
    }
}
