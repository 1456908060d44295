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
    : m_pDeviceIo(device ? std::move(device) : std::make_unique<CDeviceIo>()),
      m_pGraphManager(std::make_unique<CGraphManager>(m_pDeviceIo.get())),
      m_pSession(std::make_unique<CViewerSession>(m_pDeviceIo.get(), m_pGraphManager.get())),
      m_applicationName(OrDefault(options.applicationName, vorn_folders::ApplicationName)),
      m_options(std::move(options)),
      m_instanceChecker(
          m_options.instanceEndpoint.isEmpty()
              ? CInstanceChecker::EndpointFor(QString::fromStdString(m_applicationName))
              : m_options.instanceEndpoint) {
    g_theApp = this;
    // The switch's tune and the status tick's signal read keep off the window's thread.
    m_pSession->UseWorker(true);
    // The machine's clock through timedated; a test run names a file that takes the times
    // instead, so no test ever sets the real clock.
    const char* clockLog = std::getenv(CClockLogFile::kEnvironmentVariable);
    if (clockLog && *clockLog)
        m_pSystemClock = std::make_unique<CClockLogFile>(clockLog);
    else
        m_pSystemClock = std::make_unique<CTimedatedSystemClock>();
    m_pSession->SetSystemClock(m_pSystemClock.get());
}

CViewerApp::~CViewerApp() {
    // The settings store goes before the graph manager: it must not read through it any more.
    if (m_pGraphManager) m_pGraphManager->SetSettingsReader({});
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
    m_szModuleFolder =
        vorn_folders::WithSlash(OrDefault(m_options.moduleFolder, vorn_folders::ModuleFolder));
    m_szSystemFolder =
        vorn_folders::WithSlash(OrDefault(m_options.systemFolder, vorn_folders::SystemFolder));
    m_szDataFolder = vorn_folders::DataFolder();
    vorn_folders::CreateFolder(m_szDataFolder);
    m_szChannelFilePath = m_szDataFolder + "channel.dat";

    // The log, created afresh; an unwritable folder drops every line.
    m_szLogFilePath = m_szDataFolder + "logfile.txt";
    TheLog().Open(m_szLogFilePath.c_str());

    // The start time for the log's header.
    const std::time_t now = std::time(nullptr);

    // Settings under "Novaquill" and the application name.
    QCoreApplication::setOrganizationName(QString::fromLatin1(vorn_settings::kCompany));
    QCoreApplication::setApplicationName(QString::fromStdString(m_applicationName));
    m_pSettings = std::make_unique<CSettingsStore>(QString::fromStdString(m_applicationName));

    // Header and application version.
    char timeText[64] = "";
    if (!ctime_r(&now, timeText)) timeText[0] = '\0';
    LogPrintf("Orvane Log File: %s", timeText);
    LogPrintf("Application Version: %s\n", kApplicationVersion);

    // Driver version, when there is one.
    m_driverVersionText = m_options.providers.driverVersion ? m_options.providers.driverVersion()
                                                            : m_pDeviceIo->DriverVersion();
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
    m_pSession->Options().noTimeShiftingPlatform =
        !(system->xpOrGreater && system->servicePackMajor >= 1);

    // Driver 2.0.8 or newer.
    if (vorn_env::CheckDriverVersion(driver) < 2) return Refuse(kDriverRefusal);

    // The "XP or greater" class without a service pack.
    if (system->xpOrGreater && system->servicePackMajor == 0) return Refuse(kServicePackRefusal);

    // Components; a failure is logged and start-up goes on.
    RegisterComponents();

    // Device and its descriptor.
    if (m_hooks.deviceOpening) m_hooks.deviceOpening(*this);
    OpenDevice();

    // Until the broadcast says otherwise, local time is UTC + 2 h.
    {
        LocalOffset offset = m_pSession->TimeOffset();
        offset.hours = 2;
        offset.minutes = 0;
        m_pSession->SetTimeOffset(offset);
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
    m_channels.SetDefaultPath(m_szChannelFilePath);
    m_channels.Load();
}

void CViewerApp::PrepareStreamBuffer() {
    CSettingsStore* settings = m_pSettings.get();
    m_pGraphManager->SetSettingsReader(
        [settings](const char* section, const char* key, const std::string& def) {
            if (!settings) return def;
            return settings->GetText(section, key, QString::fromStdString(def)).toStdString();
        });
    m_pGraphManager->SetTimeShiftingPlatform(!m_pSession->Options().noTimeShiftingPlatform);
    m_pSession->PrepareStreamBuffer();
}

void CViewerApp::RegisterComponents() {
    using vorn_components::CanLoadLibrary;
    using vorn_components::RegisterComponent;
    const std::string& sys = m_szSystemFolder;
    RegisterComponent(sys, "libgstcoreelements.so");
    RegisterComponent(sys, "libgstmpegtsdemux.so");
    // The video and audio decoders: libav, else mpeg2dec.
    if (CanLoadLibrary(sys + "libgstlibav.so"))
        RegisterComponent(sys, "libgstlibav.so");
    else if (!RegisterComponent(sys, "libgstmpeg2dec.so"))
        RegisterComponent(sys, "libgstlibav.so");  // logs that neither loads
    RegisterComponent(sys, "libgstaudioparsers.so");
    RegisterComponent(sys, "libgstvideoparsersbad.so");
    const std::string own = vorn_components::PluginFolder(m_szModuleFolder);
    RegisterComponent(own, "vornts.so");
    if (!m_pSession->Options().noTimeShiftingPlatform) RegisterComponent(own, "vornsbe.so");
}

void CViewerApp::OpenDevice() {
    if (!m_pDeviceIo->Open()) return;  // the parts that use the device find it closed
    const std::string descriptor = vorn_descriptor::ReadModuleDescriptor(*m_pDeviceIo);
    if (!descriptor.empty()) LogPrintf("MD: %s", descriptor.c_str());
}

void CViewerApp::LoadLanguage() {
    // Nothing stored (a first start): the desktop's language chooses.
    const int stored =
        m_pSettings->GetInt(vorn_settings::kLanguageEN.section, vorn_settings::kLanguageEN.key, -1);
    m_english = stored < 0 ? vorn_language::EnglishForLocale(QLocale::system()) : stored;
    const QStringList folders = {QString::fromStdString(m_szModuleFolder),
                                 QString::fromStdString(vorn_folders::InstalledDataFolder())};
    m_pLanguageCatalog = vorn_language::LoadCatalog(m_english, folders);
    m_pQtCatalog = vorn_language::LoadQtCatalog(m_english);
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
