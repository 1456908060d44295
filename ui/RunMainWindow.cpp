#include "ui/RunMainWindow.h"

#include <QApplication>
#include <memory>

#include "app/StringTable.h"
#include "app/ViewerApp.h"
#include "channels/ChannelStore.h"
#include "graph/GraphManager.h"
#include "ui/About.h"
#include "session/PlayerControl.h"
#include "ui/MainDlg.h"
#include "ui/MprisService.h"
#include "ui/Osd.h"
#include "ui/RecordingChooser.h"
#include "ui/VideoWindow.h"
#include "ui/WindowState.h"

int RunMainWindow(CViewerApp& app) {
    if (!app.Settings()) return -1;
    // The channel store is loaded and the stream buffer prepared by now.
    CViewerSession& session = app.Session();
    CChannelStore& channels = app.Channels();
    // The windows start in the language the catalog was loaded in.
    WindowState window;
    window.english = app.m_english;
    COsd osd([&window] { return window.closing.load() != 0; });

    MainContext ctx;
    ctx.session = &session;
    ctx.channels = &channels;
    ctx.osd = &osd;
    ctx.window = &window;
    ctx.settings = app.Settings();
    ctx.instance = &app.InstanceChecker();
    ctx.dataFolder = QString::fromStdString(app.m_dataFolder);
    ctx.devices = app.Devices();
    ctx.activeDevice = app.ActiveDevice();
    ctx.appCommand = [&app](int command) { app.OnCommand(command); };
    // Media keys and the desktop's media applets reach the viewer over MPRIS2.
    CPlayerControl player(session);
    ctx.player = &player;
    CMprisService mpris(player);

    // Test seam: with $VORNTV_TEST_CHOOSER_ANSWERS set, the recording page's choosers answer
    // from that file instead of showing a dialog (the end-to-end tests of the real program).
    std::unique_ptr<IRecordingChooser> answerChooser;
    if (qEnvironmentVariableIsSet("VORNTV_TEST_CHOOSER_ANSWERS")) {
        answerChooser = std::make_unique<CAnswerFileRecordingChooser>(
            qEnvironmentVariable("VORNTV_TEST_CHOOSER_ANSWERS"));
        ctx.recordingChooser = answerChooser.get();
    }

    auto dlg = std::make_unique<CMainDlg>(ctx);
    mpris.Register();
    app.m_showAboutBox = [&app, d = dlg.get()] {
        CAbout about(app.m_driverVersionText, d);
        about.exec();
    };
    dlg->show();
    const int result = dlg->exec();
    dlg->OnDestroy();
    window.closing = 1;
    app.m_showAboutBox = nullptr;

    // The records go with the store; the window object last.
    session.TearDownGraphs();
    channels.DeleteAll();
    dlg.reset();
    return result;
}
