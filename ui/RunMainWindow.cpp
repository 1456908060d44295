#include "ui/RunMainWindow.h"

#include <QApplication>
#include <memory>

#include "app/StringTable.h"
#include "app/ViewerApp.h"
#include "channels/ChannelStore.h"
#include "graph/GraphManager.h"
#include "ui/About.h"
#include "ui/MainDlg.h"
#include "ui/Osd.h"
#include "ui/Profile.h"
#include "ui/VideoWindow.h"

int RunMainWindow(CViewerApp& app) {
    if (!app.Settings()) return -1;
    // Steps 21 and 22 have loaded the channel store and prepared the graph manager.
    CGraphManager& graph = app.GraphManager();
    CChannelStore& channels = app.Channels();
    CSettingsStore* settings = app.Settings();

    ViewerFlags flags;
    flags.timeShifting = app.m_bTimeShifting.load();
    flags.eventInfo = app.m_bEventInfo.load();
    flags.timeSync = app.m_bTimeSync.load();
    flags.english = app.m_bEnglish.load();
    flags.timeShiftingPossible = app.m_bNoTimeShiftingPlatform.load() == 0;
    COsd osd([&flags] { return flags.closing.load() != 0; });
    CSettingsStoreProfile profile(*settings);

    MainContext ctx;
    ctx.device = &app.DeviceIo();
    ctx.graph = &graph;
    ctx.channels = &channels;
    ctx.osd = &osd;
    ctx.profile = &profile;
    ctx.flags = &flags;
    ctx.instance = &app.InstanceChecker();
    ctx.dataFolder = QString::fromStdString(app.m_szDataFolder);
    ctx.appCommand = [&app](int command) { app.OnCommand(command); };
    ctx.videoWindowCreated = [&app](CVideoWindow* w) { app.m_pVideoWindow = w; };

    // 23. Create, run modally.
    auto dlg = std::make_unique<CMainDlg>(ctx);
    app.m_pMainDlg = dlg.get();
    app.m_showAboutBox = [&app, d = dlg.get()] {
        CAbout about(app.m_driverVersionText, d);
        about.exec();
    };
    dlg->show();
    const int result = dlg->exec();
    dlg->OnDestroy();

    app.m_bTimeShifting = flags.timeShifting.load();
    app.m_bEventInfo = flags.eventInfo.load();
    app.m_bTimeSync = flags.timeSync.load();
    app.m_bEnglish = flags.english.load();
    app.m_bClosing = 1;
    app.m_showAboutBox = nullptr;

    // 24. The records go with the store; the window object last.
    graph.TearDown();
    channels.DeleteAll();
    app.m_pVideoWindow = nullptr;
    app.m_pMainDlg = nullptr;
    dlg.reset();
    return result;
}
