// The main window on the emulated module with the real device, graph manager, channel store
// and on-screen display: start-up defaults, switching, signal supervision, list commands,
// settings at close, tray.
#include <gtest/gtest.h>
#include <gst/gst.h>

#include <QAction>
#include <QElapsedTimer>
#include <QTimer>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QAbstractButton>
#include <functional>
#include <QLabel>
#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QSlider>
#include <QTest>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "app/PlacementRecord.h"
#include "base/LogFile.h"
#include "tests/ui/UiTestEnv.h"
#include "ui/ExtEvent.h"
#include "ui/ColumnFit.h"
#include "ui/ListCtrlEx.h"
#include "ui/MixerVolume.h"
#include "session/PlayerControl.h"
#include "ui/BroadcastText.h"
#include "ui/RecordPlay.h"
#include "ui/TextCtrl.h"
#include "ui/VideoWindow.h"
#include "tests/common/FileSizeLimit.h"

using namespace uitest;

namespace {

std::vector<std::string> Rows(CMainDlg& dlg) {
    std::vector<std::string> r;
    for (int i = 0; i < dlg.List()->GetItemCount(); ++i)
        r.push_back(dlg.List()->GetItemText(i, 0).toStdString());
    return r;
}

GstState TargetState(CGraphManager& g) {
    GstElement* p = g.RenderingGraph();
    return p ? GST_STATE_TARGET(p) : GST_STATE_VOID_PENDING;
}

// Index of the first request with `code` at or after `from`, or -1.
int FindRequest(const std::vector<EmuRequest>& log, std::uint32_t code, int from = 0) {
    for (int i = from; i < static_cast<int>(log.size()); ++i)
        if (log[i].code == code) return i;
    return -1;
}

class UiMainDlg : public ::testing::Test {
protected:
    void SetUp() override {
        if (!InitGstreamer()) GTEST_SKIP() << "vornts.so not loadable";
        if (MuxFile().empty()) GTEST_SKIP() << "no test multiplex (ffmpeg missing?)";
    }
};

}  // namespace

TEST_F(UiMainDlg, FirstStartShowsTheTvListAndTunesTheFirstChannelAtTheFirstTick) {
    Env env;
    auto dlg = env.MakeWindow();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Orvane"));
    EXPECT_EQ(dlg->ListMode(), 1);
    EXPECT_EQ(Rows(*dlg), (std::vector<std::string>{"Vorn Eins", "alpha Zwei", "Beta Drei"}));
    EXPECT_EQ(dlg->List()->GetItemText(0, 1), QStringLiteral("21"));
    EXPECT_EQ(dlg->List()->GetItemText(1, 2), QStringLiteral("Zeta"));
    EXPECT_EQ(dlg->SortColumn(), -1);
    EXPECT_EQ(env.session->Options().eventInfo.load(), 1);
    EXPECT_EQ(env.session->Options().timeShifting.load(), 0);
    EXPECT_TRUE(dlg->IsTimerActive(CMainDlg::kClockTimerId));
    EXPECT_EQ(dlg->CurrentChannel(), nullptr);
    EXPECT_FALSE(env.module->Locked());
    // Controls carry their ids; the picture buttons have their tool tips.
    EXPECT_NE(dlg->findChild<QWidget*>(QStringLiteral("1000")), nullptr);
    auto* settingsButton = dlg->findChild<QWidget*>(QStringLiteral("1004"));
    ASSERT_NE(settingsButton, nullptr);
    EXPECT_EQ(settingsButton->toolTip(), QStringLiteral("Settings"));
    EXPECT_EQ(settingsButton->size(), QSize(18, 14));
    EXPECT_EQ(dlg->findChild<QWidget*>(QStringLiteral("2"))->toolTip(),
              QStringLiteral("Close Application"));

    ASSERT_TRUE(WaitFor([&] { return dlg->CurrentChannel() != nullptr; }, 3000));
    EXPECT_EQ(dlg->CurrentChannel()->ServiceName(), "Vorn Eins");
    EXPECT_EQ(env.module->TunedFrequencyKHz() / 1000, kMuxKHz / 1000);
    EXPECT_TRUE(env.module->Locked());
    EXPECT_TRUE(dlg->findChild<QLabel*>(QStringLiteral("1100"))
                    ->text()
                    .startsWith(QStringLiteral("Time ")));
}

TEST_F(UiMainDlg, StoredRadioModeShowsTheRadioListAndCaption) {
    Env env;
    env.settings->Settings()->setValue("Program/MOD", 2);
    auto dlg = env.MakeWindow();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Orvane - Radio"));
    EXPECT_EQ(Rows(*dlg), (std::vector<std::string>{"Radio Vier"}));
    dlg->OnCommand(CMainDlg::ID_TV);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Orvane"));
    EXPECT_EQ(dlg->List()->GetItemCount(), 3);
}

TEST_F(UiMainDlg, SwitchRunsItsStepsInOrderAndShowsTheNameOverThePicture) {
    Env env;
    auto dlg = env.MakeWindow();
    ASSERT_EQ(dlg->SwitchChannel(0), 0);
    ASSERT_TRUE(WaitFor([&] { return !dlg->Switching(); }, 2000));
    env.module->ClearRequests();
    // Pictures of the first channel may have come already.
    const quint64 framesBefore = dlg->VideoWindow()->FramesPresented();

    ASSERT_EQ(dlg->SwitchChannel(1), 0);
    // A second switch within the status period is refused and changes nothing.
    EXPECT_EQ(dlg->SwitchChannel(2), -1);
    EXPECT_EQ(dlg->SelectedPosition(), 1);

    const auto log = env.module->Requests();
    // Teardown stops the running stream, then the tuner is programmed, the status flag read,
    // the PID table sent, and the new graph starts the stream.
    const int stop = FindRequest(log, vorn_ioctl::kStopStream);
    const int tune = FindRequest(log, vorn_ioctl::kWriteI2c, stop);
    const int status = FindRequest(log, vorn_ioctl::kReadStatusFlag, tune);
    const int pids = FindRequest(log, vorn_ioctl::kSetPidFilter, status);
    ASSERT_GE(stop, 0);
    ASSERT_GT(tune, stop);
    ASSERT_GT(status, tune);
    ASSERT_GT(pids, status);
    ASSERT_EQ(log[pids].input.size(), 16u);
    const std::uint16_t expected[8] = {0, 0x200, 0x210, 0x220, 0x210, 0, 0, 0};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(log[pids].input[2 * k] | log[pids].input[2 * k + 1] << 8, expected[k]) << k;
    EXPECT_EQ(dlg->PidTable()[1], 0x200);
    EXPECT_TRUE(env.graph->IsActive());
    EXPECT_EQ(env.graph->AudioPid(), 0x220);
    EXPECT_EQ(env.graph->VideoPid(), 0x210);
    EXPECT_EQ(env.graph->RecordingFileName().rfind("alpha Zwei_", 0), 0u);
    EXPECT_TRUE(dlg->IsTimerActive(CMainDlg::kStatusTimerId));
    EXPECT_EQ(env.module->PidTable()[3], 0x220);
    ASSERT_TRUE(WaitFor([&] { return env.module->Streaming(); }, 3000));

    // The channel name for 10 s, item 1.
    const OsdItem name = env.osd->Item(1);
    EXPECT_TRUE(name.visible);
    EXPECT_EQ(name.text, QStringLiteral("alpha Zwei"));
    EXPECT_EQ(name.secondsLeft, 10);
    EXPECT_FALSE(env.osd->Item(5).visible);  // locked: no "No Signal"

    // A decoded picture arrives; the grabbed window has the name's band and cyan text at
    // item 1's place over the picture.
    CVideoWindow* video = dlg->VideoWindow();
    ASSERT_TRUE(WaitFor([&] { return video->FramesPresented() > framesBefore; }, 8000));
    QCoreApplication::processEvents();
    ASSERT_EQ(video->size(), QSize(640, 480));
    const QImage img = video->grab().toImage();
    EXPECT_EQ(img.pixelColor(3, 3), QColor(Qt::black));  // the band, left of the text
    EXPECT_EQ(img.pixelColor(3, 26), QColor(Qt::black));
    EXPECT_NE(img.pixelColor(320, 240), QColor(Qt::black));  // the picture
    int cyan = 0, cyanBeyond = 0;
    for (int y = 0; y < 28; ++y)
        for (int x = 400; x < 640; ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() < 80 && c.green() > 180 && c.blue() > 180) (x > 628 ? cyanBeyond : cyan)++;
        }
    EXPECT_GT(cyan, 30);
    EXPECT_EQ(cyanBeyond, 0);
    img.save(QString::fromLatin1(VORN_TEST_TMP) + QStringLiteral("/ui_video_osd.png"));
    // Over the picture itself: item 5's band (y 240..267) is black across the whole width.
    const QColor before = img.pixelColor(3, 250);
    ASSERT_NE(before, QColor(Qt::black));
    env.osd->ShowItem(5, QStringLiteral("No Signal"), 10);
    const QImage warned = video->grab().toImage();
    EXPECT_EQ(warned.pixelColor(3, 250), QColor(Qt::black));
    EXPECT_EQ(warned.pixelColor(636, 262), QColor(Qt::black));
    EXPECT_NE(warned.pixelColor(3, 270), QColor(Qt::black));
    int red = 0;
    for (int y = 240; y < 268; ++y)
        for (int x = 250; x < 390; ++x) {
            const QColor c = warned.pixelColor(x, y);
            if (c.red() > 180 && c.green() < 80 && c.blue() < 80) ++red;
        }
    EXPECT_GT(red, 30);
    env.osd->HideItem(5);

    // Graph events reach the window as message 1025: drained, the display redrawn after each.
    const int redraws = env.osd->RedrawCount();
    ASSERT_TRUE(WaitFor([&] { return env.osd->RedrawCount() > redraws; }, 3000));
    ASSERT_NE(env.graph->GetMediaEvent(), nullptr);
    EXPECT_TRUE(WaitFor([&] { return env.graph->GetMediaEvent()->Pending() == 0; }, 3000));

    // The first status tick allows the next switch.
    ASSERT_TRUE(WaitFor([&] { return !dlg->Switching(); }, 2000));
    EXPECT_EQ(dlg->SwitchChannel(2), 0);
}

// One command for one switch: cursor down, the player control's Next (the desktop's media
// keys over D-Bus) and a click on the next row all reach the session's switch and leave the
// window showing the same: the row, the channel's name on the picture, the PID table.
TEST_F(UiMainDlg, CursorKeyPlayerControlAndListClickMakeTheSameSwitch) {
    Env env;
    CPlayerControl player(*env.session);
    env.ctx.player = &player;
    auto dlg = env.MakeWindow();
    dlg->activateWindow();
    dlg->List()->setFocus();
    struct Seen {
        int row, listRow;
        QString name;
        CPidTable::Entries pids;
        bool operator==(const Seen&) const = default;
    };
    struct Route {
        const char* name;
        std::function<void()> step;
    } routes[] = {
        {"cursor down", [&] { QTest::keyClick(dlg->List(), Qt::Key_Down); }},
        {"player control", [&] { player.Next(); }},
        {"list click", [&] { dlg->OnListClick(1); }},
    };
    std::vector<Seen> seen;
    for (const Route& r : routes) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(WaitFor([&] { return !dlg->Switching(); }, 2000));
        ASSERT_EQ(dlg->SwitchChannel(0), 0);
        ASSERT_TRUE(WaitFor([&] { return !dlg->Switching(); }, 2000));
        r.step();
        EXPECT_TRUE(dlg->Switching());
        seen.push_back({dlg->SelectedPosition(), dlg->List()->GetSelectedRow(),
                        env.osd->Item(1).text, dlg->PidTable()});
    }
    EXPECT_EQ(seen[0].row, 1);
    EXPECT_EQ(seen[0].listRow, 1);
    EXPECT_EQ(seen[0].name,
              ShownServiceName(*static_cast<ChannelRecord*>(dlg->List()->GetItemData(1))));
    EXPECT_TRUE(seen[1] == seen[0]);
    EXPECT_TRUE(seen[2] == seen[0]);
}

TEST_F(UiMainDlg, CursorKeysWrapAndASecondPressWithinTheGuardIsIgnored) {
    Env env;
    env.settings->Settings()->setValue("Program/POS", 2);
    auto dlg = env.MakeWindow();
    EXPECT_EQ(dlg->SwitchChannel(2), 0);
    ASSERT_TRUE(WaitFor([&] { return !dlg->Switching(); }, 2000));
    dlg->activateWindow();
    dlg->List()->setFocus();
    QTest::keyClick(dlg->List(), Qt::Key_Down);
    EXPECT_EQ(dlg->SelectedPosition(), 0);  // past the last row: the first
    QTest::keyClick(dlg->List(), Qt::Key_Down);
    EXPECT_EQ(dlg->SelectedPosition(), 0);  // within 500 ms: nothing
    ASSERT_TRUE(WaitFor([&] { return !dlg->Switching(); }, 2000));
    QTest::keyClick(dlg->List(), Qt::Key_Up);
    EXPECT_EQ(dlg->SelectedPosition(), 2);  // above the first row: the last
    // Enter and Escape never close the window.
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    QTest::keyClick(dlg->List(), Qt::Key_Return);
    EXPECT_TRUE(dlg->isVisible());
    // Cursor right and left step the wave volume and show it for 2 s as item 4.
    auto pcm = env.mixer->Line("PCM");
    const long volume = pcm->volumes[0];
    QTest::keyClick(dlg->List(), Qt::Key_Right);
    EXPECT_GT(pcm->volumes[0], volume);
    EXPECT_EQ(dlg->VolumeSlider()->value(), pcm->volumes[0]);
    EXPECT_TRUE(env.osd->Item(4).visible);
    EXPECT_TRUE(env.osd->Item(4).text.startsWith(QStringLiteral("Volume ")));
    EXPECT_TRUE(env.osd->Item(4).text.endsWith(QLatin1Char('%')));
    EXPECT_EQ(env.osd->Item(4).secondsLeft, 2);
    QTest::keyClick(dlg->List(), Qt::Key_Left);
    EXPECT_LT(pcm->volumes[0], volume + 1);
    // A click below the rows switches to the last row.
    ASSERT_TRUE(WaitFor([&] { return !dlg->Switching(); }, 2000));
    dlg->OnListClick(-1);
    EXPECT_EQ(dlg->SelectedPosition(), 2);
}

TEST_F(UiMainDlg, SignalSupervisionStopsOnceWarnsFromTheFifthTickAndRecovers) {
    Env env;
    auto dlg = env.MakeWindow();
    ASSERT_EQ(dlg->SwitchChannel(0), 0);
    ASSERT_TRUE(env.graph->IsActive());
    ASSERT_TRUE(WaitFor([&] { return env.module->Streaming(); }, 3000));
    // The ticks are driven by hand from here: the timer would race the checks.
    env.module->SetMuxSignal(0, 200, 10, 601);
    env.module->ClearRequests();
    for (int tick = 1; tick <= 4; ++tick) {
        dlg->OnStatusTick();
        EXPECT_FALSE(env.osd->Item(5).visible) << "tick " << tick;
    }
    EXPECT_EQ(env.module->CountRequests(vorn_ioctl::kStopStream), 1u);
    EXPECT_TRUE(dlg->SignalLost());
    EXPECT_EQ(TargetState(*env.graph), GST_STATE_PAUSED);
    dlg->OnStatusTick();
    EXPECT_TRUE(env.osd->Item(5).visible);
    EXPECT_EQ(env.osd->Item(5).text, QStringLiteral("Signal Too Weak"));
    EXPECT_EQ(env.module->CountRequests(vorn_ioctl::kStopStream), 1u);

    // Exactly 600 changes nothing in either direction.
    env.module->SetMuxSignal(0, 200, 10, 600);
    dlg->OnStatusTick();
    EXPECT_TRUE(dlg->SignalLost());
    EXPECT_EQ(env.module->CountRequests(vorn_ioctl::kStartStream), 0u);

    // 599: item 5 goes, the stream and the graph run again.
    env.module->SetMuxSignal(0, 200, 10, 599);
    dlg->OnStatusTick();
    EXPECT_FALSE(dlg->SignalLost());
    EXPECT_FALSE(env.osd->Item(5).visible);
    EXPECT_GE(env.module->CountRequests(vorn_ioctl::kStartStream), 1u);
    EXPECT_EQ(TargetState(*env.graph), GST_STATE_PLAYING);
}

TEST_F(UiMainDlg, NoSignalAtOnceWhenTheLevelIsZero) {
    Env env;
    auto dlg = env.MakeWindow();
    ASSERT_EQ(dlg->SwitchChannel(0), 0);
    for (int level : {0, 255}) {
        env.osd->HideAll();
        env.module->SetMuxSignal(0, level, 0, 5000);
        dlg->OnStatusTick();
        EXPECT_TRUE(env.osd->Item(5).visible) << level;
        EXPECT_EQ(env.osd->Item(5).text, QStringLiteral("No Signal")) << level;
    }
    EXPECT_EQ(dlg->StatusTickCount(), 2u);
}

TEST_F(UiMainDlg, NoSignalFromTheSwitchWhenTheTuneDoesNotLock) {
    Env env;
    env.channels->TvList()[0]->frequency_khz = 858000;  // nothing on air there
    auto dlg = env.MakeWindow();
    ASSERT_EQ(dlg->SwitchChannel(0), 0);
    EXPECT_TRUE(env.osd->Item(5).visible);
    EXPECT_EQ(env.osd->Item(5).text, QStringLiteral("No Signal"));
    EXPECT_TRUE(env.osd->Item(1).visible);
}

TEST_F(UiMainDlg, EmptyListAndNoDeviceTuneNothingAndNothingBreaks) {
    Env env(false, false);
    env.WithoutDevice();
    env.settings->Settings()->setValue("Program/POS", 7);
    auto dlg = env.MakeWindow();
    EXPECT_EQ(dlg->List()->GetItemCount(), 0);
    dlg->OnClockTick();  // the first tick finds nothing to tune
    EXPECT_EQ(dlg->SwitchChannel(0), -1);
    EXPECT_EQ(dlg->CurrentChannel(), nullptr);
    dlg->OnStatusTick();
    for (int key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right})
        dlg->PreTranslateKey(key);
    dlg->OnListClick(-1);
    dlg->OnHeaderClick(0);
    dlg->OnDrop(0);
    std::unique_ptr<QMenu> menu(dlg->BuildContextMenu(-1));
    EXPECT_FALSE(menu->findChild<QAction*>(QStringLiteral("32802"))->isEnabled());
    for (int command : {CMainDlg::ID_DELETE, CMainDlg::ID_AUDIO_FIRST, CMainDlg::ID_AUDIO_LAST,
                        CMainDlg::ID_RADIO})
        dlg->OnCommand(command);
    dlg->TogglePage(CMainDlg::kSettingsPage);
    EXPECT_EQ(dlg->Page(3), nullptr);
    dlg->OnCommand(CMainDlg::ID_DELETE_ALL);
    int count = -1;
    env.FileNames(&count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(dlg->SelectedPosition(), 7);

    // A list with rows and still no device: the switch completes, "No Signal" at once.
    Env filled(false);
    filled.WithoutDevice();
    auto dlg2 = filled.MakeWindow();
    EXPECT_EQ(dlg2->SwitchChannel(1), 0);
    EXPECT_EQ(filled.osd->Item(5).text, QStringLiteral("No Signal"));
    EXPECT_EQ(filled.osd->Item(1).text, QStringLiteral("alpha Zwei"));
    dlg2->OnStatusTick();
    EXPECT_FALSE(dlg2->Switching());
}

TEST_F(UiMainDlg, HeaderSortAscendingThenDescendingIsWrittenToTheFile) {
    Env env(false);
    auto dlg = env.MakeWindow();
    // The selected row and its event texts move with the row.
    CListCtrlEx* list = dlg->List();
    list->SelectRow(0);
    ASSERT_EQ(list->GetItemText(0, 0), QStringLiteral("Vorn Eins"));
    list->SetItemText(0, 3, QStringLiteral("News"));
    list->SetItemText(0, 4, QStringLiteral("Weather"));
    dlg->OnHeaderClick(0);
    EXPECT_EQ(dlg->SortAscending(), 1);
    const std::vector<std::string> asc{"alpha Zwei", "Beta Drei", "Vorn Eins"};
    EXPECT_EQ(Rows(*dlg), asc);
    EXPECT_EQ(list->GetSelectedRow(), 2);
    EXPECT_EQ(list->GetItemText(2, 3), QStringLiteral("News"));
    EXPECT_EQ(list->GetItemText(2, 4), QStringLiteral("Weather"));
    EXPECT_EQ(list->GetItemText(0, 3), QString());
    std::vector<std::string> inFile = env.FileNames();
    EXPECT_EQ(std::vector<std::string>(inFile.begin(), inFile.begin() + 3), asc);
    dlg->OnHeaderClick(0);
    EXPECT_EQ(dlg->SortAscending(), 0);
    const std::vector<std::string> desc{"Vorn Eins", "Beta Drei", "alpha Zwei"};
    EXPECT_EQ(Rows(*dlg), desc);
    inFile = env.FileNames();
    EXPECT_EQ(std::vector<std::string>(inFile.begin(), inFile.begin() + 3), desc);
    EXPECT_EQ(inFile.back(), "Radio Vier");
    // Item data follows its row.
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(static_cast<ChannelRecord*>(dlg->List()->GetItemData(r))->ServiceName(), desc[r]);
    // Provider column ascending; columns 3 and 4 do not sort.
    dlg->OnHeaderClick(2);
    EXPECT_EQ(dlg->SortColumn(), 2);
    EXPECT_EQ(Rows(*dlg), (std::vector<std::string>{"Beta Drei", "Vorn Eins", "alpha Zwei"}));
    dlg->OnHeaderClick(3);
    EXPECT_EQ(dlg->SortColumn(), 2);
}

TEST_F(UiMainDlg, DragAndDropReordersRowsAndFile) {
    Env env(false);
    auto dlg = env.MakeWindow();
    CListCtrlEx* list = dlg->List();
    list->SelectRow(2);
    dlg->OnDrop(0);  // third onto first: first
    EXPECT_EQ(Rows(*dlg), (std::vector<std::string>{"Beta Drei", "Vorn Eins", "alpha Zwei"}));
    EXPECT_EQ(env.FileNames()[0], "Beta Drei");
    list->SelectRow(0);
    dlg->OnDrop(2);  // first onto third: second
    EXPECT_EQ(Rows(*dlg), (std::vector<std::string>{"Vorn Eins", "Beta Drei", "alpha Zwei"}));
    EXPECT_EQ(env.FileNames()[1], "Beta Drei");
    EXPECT_EQ(list->GetItemText(1, 2), QStringLiteral("Alpha"));  // the other columns came along
    EXPECT_EQ(static_cast<ChannelRecord*>(list->GetItemData(1))->ServiceName(), "Beta Drei");
    // Onto the selected row itself or outside the rows: nothing.
    list->SelectRow(1);
    dlg->OnDrop(1);
    dlg->OnDrop(-1);
    EXPECT_EQ(Rows(*dlg), (std::vector<std::string>{"Vorn Eins", "Beta Drei", "alpha Zwei"}));
}

TEST_F(UiMainDlg, DeleteDeleteAllExportAndImport) {
    Env env(false);
    auto dlg = env.MakeWindow();
    env.chosenFile = QString::fromStdString(env.dir.File("export.dat"));
    dlg->OnCommand(CMainDlg::ID_EXPORT);
    std::unique_ptr<QMenu> menu(dlg->BuildContextMenu(-1));
    EXPECT_FALSE(menu->findChild<QAction*>(QStringLiteral("32803"))->isEnabled());
    EXPECT_TRUE(menu->findChild<QAction*>(QStringLiteral("32804"))->isChecked());

    dlg->List()->SelectRow(1);
    dlg->OnCommand(CMainDlg::ID_DELETE);
    EXPECT_EQ(Rows(*dlg), (std::vector<std::string>{"Vorn Eins", "Beta Drei"}));
    EXPECT_EQ(env.FileNames().size(), 3u);

    dlg->OnCommand(CMainDlg::ID_DELETE_ALL);
    EXPECT_EQ(dlg->List()->GetItemCount(), 0);
    int count = -1;
    EXPECT_TRUE(env.FileNames(&count).empty());
    EXPECT_EQ(count, 0);
    menu.reset(dlg->BuildContextMenu(-1));
    EXPECT_FALSE(menu->findChild<QAction*>(QStringLiteral("32802"))->isEnabled());

    dlg->OnCommand(CMainDlg::ID_IMPORT);
    EXPECT_EQ(Rows(*dlg), (std::vector<std::string>{"Vorn Eins", "alpha Zwei", "Beta Drei"}));
    EXPECT_EQ(env.FileNames().size(), 4u);  // and written to the default path
    // Cancelled dialog: nothing changes.
    env.chosenFile.clear();
    dlg->OnCommand(CMainDlg::ID_IMPORT);
    EXPECT_EQ(dlg->List()->GetItemCount(), 3);
}

TEST_F(UiMainDlg, AudioItemsOnTheCurrentRowRetuneWithTheChosenTrack) {
    Env env;
    auto dlg = env.MakeWindow();
    ASSERT_EQ(dlg->SwitchChannel(1), 0);
    std::unique_ptr<QMenu> menu(dlg->BuildContextMenu(1));
    std::vector<std::string> audio;
    for (QAction* a : menu->actions()) {
        const int id = a->objectName().toInt();
        if (id >= 1024 && id <= 1055)
            audio.push_back(a->text().toStdString() + (a->isChecked() ? "*" : ""));
    }
    EXPECT_EQ(audio, (std::vector<std::string>{"deu: Deutsch (MPEG)*", "eng: English (MPEG)",
                                               "fra: français (MPEG)"}));
    menu.reset(dlg->BuildContextMenu(0));
    for (QAction* a : menu->actions()) {
        const int id = a->objectName().toInt();
        EXPECT_FALSE(id >= 1024 && id <= 1055) << a->text().toStdString();
    }

    ASSERT_TRUE(WaitFor([&] { return !dlg->Switching(); }, 2000));
    dlg->OnCommand(1024 + 2);
    EXPECT_EQ(dlg->CurrentChannel()->audio_pid, 0x222);
    EXPECT_EQ(env.graph->AudioPid(), 0x222);
    EXPECT_EQ(env.module->PidTable()[3], 0x222);
    // The choice is kept by the next write of the channel file.
    ASSERT_TRUE(env.channels->Save());
    std::ifstream in(env.ChannelFile(), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    ChannelList stored;
    ASSERT_TRUE(CChannelStore::ParseFile(bytes.data(), bytes.size(), stored));
    ASSERT_GE(stored.size(), 2u);
    EXPECT_EQ(stored[1]->ServiceName(), "alpha Zwei");
    EXPECT_EQ(stored[1]->audio_pid, 0x222);
}

TEST_F(UiMainDlg, SettingsAreWrittenAtCloseInOrder) {
    Env env(false);
    env.window.english = 0;
    env.settings->Settings()->setValue("VideoWindow/WP", QByteArray(10, 'x'));  // not a record
    auto dlg = env.MakeWindow();
    EXPECT_EQ(dlg->VideoWindow()->geometry(), QRect(100, 10, 640, 480));
    dlg->VideoWindow()->showMaximized();
    QCoreApplication::processEvents();
    dlg->OnCommand(CMainDlg::ID_RADIO);
    dlg->reject();
    const std::vector<std::string> order{
        "TimeShifting/ON", "EventInfo/ON", "TimeSync/ON", "Language/EN", "MainFrame/WP",
        "Col0/W",          "Col1/W",       "Col2/W",      "Col3/W",      "Col4/W",
        "VideoWindow/WP",  "Program/POS",  "Program/COL", "Program/ASC", "Program/MOD"};
    EXPECT_EQ(env.settings->writes, order);
    QSettings& s = *env.settings->Settings();
    EXPECT_EQ(s.value("Language/EN").toInt(), 0);
    EXPECT_EQ(s.value("Program/MOD").toInt(), 2);
    const QByteArray video = s.value("VideoWindow/WP").toByteArray();
    ASSERT_EQ(video.size(), 44);
    EXPECT_EQ(video[8], 5);  // show state 5 even when maximised
    EXPECT_EQ(s.value("MainFrame/WP").toByteArray().size(), 44);
    EXPECT_GT(s.value("Col0/W").toInt(), 0);
    EXPECT_EQ(env.window.closing.load(), 1);
}

TEST_F(UiMainDlg, DefaultColumnWidthsComeFromTheListWidthOfTheStoredPlacement) {
    Env env(false);
    PlacementRecord stored;
    stored.left = 40;
    stored.top = 30;
    stored.right = 40 + 300 + 150;
    stored.bottom = 30 + 250;
    env.settings->Settings()->setValue("MainFrame/WP", stored.ToBytes());
    auto dlg = env.MakeWindow();
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->geometry(), QRect(40, 30, 450, 250));
    const int w = dlg->List()->contentsRect().width();
    EXPECT_GT(w, 400);
    // Shares of the width that keep the Current and Next headings in view, each heading's
    // text inside its column.
    int total = 0;
    for (int c = 0; c < 5; ++c) {
        const QString heading = dlg->List()->headerItem()->text(c);
        EXPECT_GE(dlg->List()->ColumnWidth(c), CColumnFit::HeadingWidth(dlg->List(), heading))
            << heading.toStdString();
        total += dlg->List()->ColumnWidth(c);
    }
    EXPECT_NEAR(dlg->List()->ColumnWidth(3), w * 24 / 100, 6);
    EXPECT_NEAR(dlg->List()->ColumnWidth(4), w * 24 / 100, 6);
    EXPECT_LE(total, w);
}

TEST_F(UiMainDlg, ClosingRestoresTheVolumesAndUnmutes) {
    Env env(false);
    auto pcm = env.mixer->Line("PCM");
    auto master = env.mixer->Line("Master");
    pcm->volumes = {20000, 20000};
    master->volumes = {30000, 30000};
    auto dlg = env.MakeWindow();
    EXPECT_EQ(master->volumes[0], 65535);  // held at its maximum while open
    dlg->VolumeSlider()->setValue(1000);
    EXPECT_EQ(pcm->volumes[0], 1000);
    dlg->findChild<QCheckBox*>(QStringLiteral("1020"))->setChecked(true);
    EXPECT_FALSE(pcm->enabled);
    dlg->reject();
    EXPECT_EQ(pcm->volumes[0], 20000);
    EXPECT_EQ(master->volumes[0], 30000);
    EXPECT_TRUE(pcm->enabled);
    EXPECT_TRUE(master->enabled);
}

namespace {
class CTrayMainDlg : public CMainDlg {
public:
    using CMainDlg::CMainDlg;
    bool TrayAvailable() const override { return available; }
    bool available = true;
};
}  // namespace

TEST_F(UiMainDlg, MinimiseWithoutATrayDoesNothingAndWithOneHidesIntoIt) {
    Env env(false);
    CTrayMainDlg dlg(env.ctx);
    dlg.show();
    dlg.available = false;
    EXPECT_TRUE(dlg.OnSysCommand(CTrayDialog::kScMinimize));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.IsInTray());

    dlg.available = true;
    dlg.TogglePage(CMainDlg::kSettingsPage);
    EXPECT_TRUE(dlg.OnSysCommand(CTrayDialog::kScMinimize));
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(dlg.IsInTray());
    EXPECT_EQ(dlg.TrayTip(), QStringLiteral("Orvane"));
    EXPECT_TRUE(dlg.VideoWindow()->IsTopmost());
    if (dlg.Page(CMainDlg::kSettingsPage)) {
        EXPECT_FALSE(dlg.Page(CMainDlg::kSettingsPage)->isVisible());
    }
    QMenu* menu = dlg.TrayMenu();
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> items;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            items.push_back(a->objectName().toStdString() + " " + a->text().toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{"57664 &About...", "57665 &Exit"}));

    // Double click on the icon: back, icon gone; a graph event message is not the icon's.
    dlg.OnMessage1025(0, CTrayDialog::kLButtonDblClk);
    EXPECT_TRUE(dlg.IsInTray());
    dlg.OnMessage1025(CTrayDialog::kTrayIconId, CTrayDialog::kLButtonDblClk);
    EXPECT_FALSE(dlg.IsInTray());
    EXPECT_TRUE(dlg.isVisible());
    // Back out of the tray the main window comes up above the video window.
    EXPECT_FALSE(dlg.VideoWindow()->IsTopmost());

    // So it does for a second start of the program.
    dlg.OnSysCommand(CTrayDialog::kScMinimize);
    ASSERT_TRUE(dlg.IsInTray());
    dlg.RestoreAndRaise();
    EXPECT_FALSE(dlg.IsInTray());
    EXPECT_FALSE(dlg.VideoWindow()->IsTopmost());

    // A right click on the video window brings the window back out of the tray too.
    dlg.OnSysCommand(CTrayDialog::kScMinimize);
    ASSERT_TRUE(dlg.IsInTray());
    QTest::mouseClick(dlg.VideoWindow(), Qt::RightButton);
    EXPECT_FALSE(dlg.IsInTray());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.VideoWindow()->IsTopmost());

    dlg.OnSysCommand(CTrayDialog::kScMinimize);
    dlg.reject();
    EXPECT_FALSE(dlg.IsInTray());  // removed at destruction
}

TEST_F(UiMainDlg, SettingsPageTogglesAndDocksAtTheLeftEdge) {
    Env env(false);
    auto dlg = env.MakeWindow();
    dlg->move(700, 200);
    dlg->TogglePage(CMainDlg::kSettingsPage);
    QWidget* page = dlg->Page(CMainDlg::kSettingsPage);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->frameGeometry().right() + 1, dlg->frameGeometry().left());
    EXPECT_EQ(page->frameGeometry().top(), dlg->frameGeometry().top());
    // The main window's height unless the page cannot be that small.
    EXPECT_EQ(page->height(), std::max(dlg->height(), page->minimumSizeHint().height()));
    dlg->TogglePage(CMainDlg::kSettingsPage);
    EXPECT_FALSE(page->isVisible());
    dlg->TogglePage(CMainDlg::kSettingsPage);
    EXPECT_TRUE(page->isVisible());
    dlg->move(760, 240);
    QCoreApplication::processEvents();
    EXPECT_EQ(page->frameGeometry().right() + 1, dlg->frameGeometry().left());
}

TEST_F(UiMainDlg, VideoWindowFullScreenToggleAndCursorHiding) {
    Env env;
    auto dlg = env.MakeWindow();
    CVideoWindow* v = dlg->VideoWindow();
    EXPECT_TRUE(v->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(v->windowFlags() & Qt::Tool);
    EXPECT_TRUE(v->IsTimerActive(CVideoWindow::kScreenSaverTimerId));
    const QRect normal = v->geometry();
    v->ToggleFullScreen();
    EXPECT_EQ(env.window.fullScreen.load(), 1);
    ASSERT_EQ(dlg->SwitchChannel(0), 0);  // a graph runs: the cursor timer starts on moves
    QCoreApplication::processEvents();    // the maximised geometry settles
    QTest::mouseMove(v, QPoint(100, 100));
    EXPECT_TRUE(v->IsTimerActive(CVideoWindow::kCursorTimerId));
    // Three seconds without a diagonal move hide the cursor (the window has the focus).
    v->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return v->CursorHidden(); }, 4500));
    EXPECT_FALSE(v->IsTimerActive(CVideoWindow::kCursorTimerId));
    QTest::mouseMove(v, QPoint(160, 100));  // along one axis only: still hidden
    EXPECT_TRUE(v->CursorHidden());
    QTest::mouseMove(v, QPoint(170, 110));  // diagonal: shown, countdown again
    EXPECT_FALSE(v->CursorHidden());
    EXPECT_TRUE(v->IsTimerActive(CVideoWindow::kCursorTimerId));
    v->ToggleFullScreen();
    EXPECT_EQ(env.window.fullScreen.load(), 0);
    EXPECT_FALSE(v->IsTimerActive(CVideoWindow::kCursorTimerId));
    EXPECT_FALSE(v->CursorHidden());
    QCoreApplication::processEvents();
    EXPECT_EQ(v->geometry(), normal);
    // Without a graph the window is black.
    env.graph->TearDown();
    v->Clear();
    const QImage img = v->grab().toImage();
    EXPECT_EQ(img.pixelColor(320, 300), QColor(Qt::black));
}

TEST_F(UiMainDlg, ClosingTheVideoWindowEndsTheProgram) {
    Env env(false);
    auto dlg = env.MakeWindow();
    env.settings->Settings()->setValue("VideoWindow/WP", QByteArray("keep"));
    dlg->VideoWindow()->close();
    ASSERT_TRUE(WaitFor([&] { return !dlg->isVisible(); }, 2000));
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    // The settings were written, the stored video placement left as it was.
    EXPECT_EQ(env.settings->Settings()->value("VideoWindow/WP").toByteArray(), QByteArray("keep"));
    EXPECT_EQ(env.settings->writes.back(), "Program/MOD");
}

// The recording button (1009) docks the recording page at the left edge and toggles it; showing
// it hides the settings page.
TEST_F(UiMainDlg, RecordButtonDocksAndTogglesTheRecordingPage) {
    Env env(false);
    auto dlg = env.MakeWindow();
    dlg->move(700, 200);
    dlg->TogglePage(CMainDlg::kSettingsPage);
    auto* record = dlg->findChild<QAbstractButton*>(QString::number(CMainDlg::IDC_RECORD));
    ASSERT_NE(record, nullptr);
    record->click();
    QWidget* page = dlg->Page(CMainDlg::kRecordPage);
    ASSERT_NE(qobject_cast<CRecordPlay*>(page), nullptr);
    EXPECT_TRUE(page->isVisible());
    EXPECT_FALSE(dlg->Page(CMainDlg::kSettingsPage)->isVisible());
    EXPECT_TRUE(page->windowFlags() & Qt::Tool);
    EXPECT_EQ(page->frameGeometry().right() + 1, dlg->frameGeometry().left());
    EXPECT_EQ(page->frameGeometry().top(), dlg->frameGeometry().top());
    record->click();
    EXPECT_FALSE(page->isVisible());
    record->click();
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(dlg->Page(CMainDlg::kRecordPage), page);
    // The time left in the present event becomes the page's automatic-stop duration.
    dlg->RecordPage()->SetAutoStopDuration(1, 25);
    EXPECT_EQ(dlg->RecordPage()->AutoStopDuration(), QTime(1, 25, 0));
}

// A recording started from the page ends with the next channel switch and with the settings
// page's time-shifting stop: both go through the page's stop, so the page is idle again, the
// file is closed and kept, and the picture runs.
TEST_F(UiMainDlg, SwitchAndTimeShiftingStopEndThePagesRecording) {
    Env env;
    auto dlg = env.MakeWindow();
    CRecordPlay* page = dlg->RecordPage();
    ASSERT_NE(page, nullptr);
    auto idle = [&] {
        return !page->IsRecordingFromPage() && !dlg->IsTimerActive(CMainDlg::kRecordingTimerId) &&
               page->RecordButtonBitmap() == CRecordPlay::kRecordBitmap &&
               page->findChild<QWidget*>(QString::number(CRecordPlay::IDC_OPENFILE))->isEnabled();
    };
    auto fileSize = [](const QString& path) { return QFileInfo(path).size(); };

    struct Case {
        const char* name;
        std::function<void()> stop;
    } cases[] = {
        {"channel switch", [&] { ASSERT_EQ(dlg->SwitchChannel(dlg->SelectedPosition() + 1), 0); }},
        {"time-shifting switch", [&] { dlg->Session().StopRecording(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!env.graph->IsActive()) {
            ASSERT_EQ(dlg->SwitchChannel(0), 0);
        }
        ASSERT_TRUE(WaitFor([&] { return !dlg->Switching(); }, 2000));
        page->OnRecord();
        ASSERT_TRUE(page->IsRecordingFromPage());
        ASSERT_TRUE(dlg->Session().IsRecording());
        const QString path = QFile::decodeName(dlg->Session().RecordingPath().c_str());
        ASSERT_TRUE(path.startsWith(QFile::decodeName(dlg->Session().RecordingFolder().c_str())))
            << path.toStdString();
        ASSERT_TRUE(WaitFor([&] { return fileSize(path) > 0; }, 5000));

        c.stop();
        EXPECT_TRUE(idle());
        EXPECT_FALSE(env.graph->IsRecording());
        const qint64 size = fileSize(path);
        EXPECT_GT(size, 0);
        // The graph runs (the new channel's, or the same one again): nothing more is written.
        EXPECT_TRUE(env.graph->IsActive());
        EXPECT_EQ(TargetState(*env.graph), GST_STATE_PLAYING);
        QTest::qWait(300);
        EXPECT_EQ(fileSize(path), size);
    }
}

using vorn_test::FileSizeLimit;

// A recording that a write error ends (the disk is full): the page goes idle by itself at its
// next check, the log says why, the file keeps its whole packets only, and the picture runs on.
TEST_F(UiMainDlg, AWriteErrorEndsThePagesRecordingByItself) {
    Env env;
    const std::string logPath = env.dir.File("logfile.txt");
    TheLog().Close();  // an earlier test of the process may have left its log open
    TheLog().Open(logPath.c_str());
    auto dlg = env.MakeWindow();
    ASSERT_EQ(dlg->SwitchChannel(0), 0);
    CRecordPlay* page = dlg->RecordPage();
    ASSERT_NE(page, nullptr);
    constexpr rlim_t kLimit = 300000;  // not a whole number of packets
    QString path;
    {
        FileSizeLimit limit(kLimit);
        ASSERT_TRUE(limit.Set());
        page->OnRecord();
        ASSERT_TRUE(page->IsRecordingFromPage());
        path = QFile::decodeName(dlg->Session().RecordingPath().c_str());
        EXPECT_TRUE(WaitFor([&] { return !page->IsRecordingFromPage(); }, 20000));
    }
    EXPECT_FALSE(dlg->IsTimerActive(CMainDlg::kRecordingTimerId));
    EXPECT_EQ(page->RecordButtonBitmap(), CRecordPlay::kRecordBitmap);
    EXPECT_TRUE(page->findChild<QWidget*>(QString::number(CRecordPlay::IDC_OPENFILE))->isEnabled());
    EXPECT_EQ(QFileInfo(path).size(), static_cast<qint64>(kLimit - kLimit % 188));
    std::ifstream in(logPath);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("Recording to " + path.toStdString() + " ended: File too large"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Recording ended: " + path.toStdString() + " is no longer written"),
              std::string::npos)
        << log;
    EXPECT_TRUE(env.graph->IsActive());
    EXPECT_EQ(TargetState(*env.graph), GST_STATE_PLAYING);
    TheLog().Close();
}

// The window's timer 2 checks a running recording every second, also one started without the
// page (the session's record command) while the page is hidden: a drive that cannot be
// measured ends it by itself, and the page shows it both ways.
TEST_F(UiMainDlg, TheRecordingTimerChecksEverySecondWithThePageClosed) {
    Env env;
    auto dlg = env.MakeWindow();
    ASSERT_EQ(dlg->SwitchChannel(0), 0);
    CRecordPlay* page = dlg->RecordPage();
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(page->isVisible());
    env.graph->SetFreeSpaceMeasure([](const std::string&) { return std::int64_t{-1}; });
    dlg->Session().StartRecording();
    EXPECT_TRUE(page->IsRecordingFromPage());
    EXPECT_TRUE(dlg->IsTimerActive(CMainDlg::kRecordingTimerId));
    EXPECT_TRUE(WaitFor([&] { return !page->IsRecordingFromPage(); }, 5000));
    EXPECT_FALSE(dlg->Session().Recording().IsRecording());
    EXPECT_FALSE(dlg->IsTimerActive(CMainDlg::kRecordingTimerId));
    EXPECT_FALSE(env.graph->IsRecording());
    EXPECT_EQ(TargetState(*env.graph), GST_STATE_PLAYING);
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The settings page exists from the start, hidden, so what it is told before it is first shown
// is there when it opens; the button only shows it.
TEST_F(UiMainDlg, PagesAreMadeWithTheWindowAndShownOnDemand) {
    Env env(false);
    auto dlg = env.MakeWindow();
    QWidget* page = dlg->Page(CMainDlg::kSettingsPage);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->isVisible());
    dlg->TogglePage(CMainDlg::kSettingsPage);
    EXPECT_EQ(dlg->Page(CMainDlg::kSettingsPage), page);
    EXPECT_TRUE(page->isVisible());
}

// Time shifting switched while a radio channel plays and the TV list is shown: the re-switch
// tunes the radio channel again, in the radio list, and the next click after the guard switches.
TEST_F(UiMainDlg, TimeShiftingReswitchGoesToThePlayingChannelInItsOwnList) {
    Env env;
    auto dlg = env.MakeWindow();
    dlg->OnCommand(CMainDlg::ID_RADIO);
    ASSERT_EQ(dlg->SwitchChannel(0), 0);
    ChannelRecord* radio = dlg->CurrentChannel();
    ASSERT_NE(radio, nullptr);
    ASSERT_EQ(radio->ServiceName(), "Radio Vier");
    dlg->OnCommand(CMainDlg::ID_TV);
    ASSERT_TRUE(WaitFor([&] { return !dlg->Switching(); }, 2000));

    dlg->Session().SwitchAgain();
    EXPECT_EQ(dlg->CurrentChannel(), radio);
    EXPECT_EQ(dlg->ListMode(), 2);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Orvane - Radio"));
    EXPECT_EQ(dlg->List()->GetItemData(dlg->SelectedPosition()), radio);
    EXPECT_EQ(env.module->PidTable()[3], 0x420);

    dlg->OnCommand(CMainDlg::ID_TV);
    ASSERT_TRUE(WaitFor([&] { return !dlg->Switching(); }, 2000));
    dlg->OnListClick(1);
    EXPECT_EQ(dlg->CurrentChannel()->ServiceName(), "alpha Zwei");
}

namespace {

EventText Text(const std::string& heading, const std::string& extended) {
    EventText t;
    t.decoded = true;
    t.heading = heading;
    t.shortHeading = ShortHeading(heading);
    t.pageText = heading + "\r\n\r\n" + extended;
    return t;
}

}  // namespace

// What the window does with a decoded event table: columns 3 and 4 of the watched row, items 2
// and 3 on the picture only with the show-on-screen flag, the information page's texts, the
// event-end timer and the recording page's automatic-stop duration; button 1013 toggles the
// information page.
TEST_F(UiMainDlg, EventDisplayFillsTheWatchedRowThePictureAndTheInformationPage) {
    Env env;
    auto dlg = env.MakeWindow();
    ASSERT_EQ(dlg->SwitchChannel(1), 0);
    env.osd->HideAll();

    EventDisplay d;
    d.service_id = dlg->CurrentChannel()->service_id;
    d.showOnScreen = true;
    d.present = Text("22:00 - 22:30 : News", "Long text");
    d.following = Text("22:30 - 23:00 : " + std::string(60, 'x'), "");
    d.presentRemaining = TimeSpan{0, 1, 2, 3, true};
    d.refreshIntervalMs = 3723000 + 30000;
    dlg->OnEventDisplay(d);
    EXPECT_EQ(dlg->List()->GetItemText(1, 3), QStringLiteral("22:00 - 22:30 : News"));
    const QString cut = dlg->List()->GetItemText(1, 4);
    EXPECT_EQ(cut.size(), 59 + 3);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("x...")));
    EXPECT_TRUE(dlg->List()->GetItemText(0, 3).isEmpty());  // only the watched row
    EXPECT_TRUE(env.osd->Item(2).visible);
    EXPECT_EQ(env.osd->Item(2).text, QStringLiteral("22:00 - 22:30 : News"));
    EXPECT_EQ(env.osd->Item(3).secondsLeft, 10);
    EXPECT_TRUE(dlg->IsTimerActive(CMainDlg::kEventEndTimerId));
    EXPECT_EQ(dlg->EventEndIntervalMs(), 3753000);
    ASSERT_NE(dlg->RecordPage(), nullptr);
    EXPECT_EQ(dlg->RecordPage()->AutoStopDuration(), QTime(1, 2));

    // The page was made with the window: it has the texts before it is first shown.
    CExtEvent* page = dlg->InfoPage();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(page->PresentText(), QStringLiteral("22:00 - 22:30 : News\r\n\r\nLong text"));
    QTest::mouseClick(dlg->findChild<QAbstractButton*>(QString::number(CMainDlg::IDC_PROGINFO)),
                      Qt::LeftButton);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->frameGeometry().right() + 1, dlg->frameGeometry().left());

    // An automatic refresh: the list and the page follow, the picture is left alone.
    env.osd->HideAll();
    d.showOnScreen = false;
    d.present = Text("22:30 - 23:00 : Sport", "Other text");
    d.following = EventText{};  // not decoded: column 4 keeps its text
    dlg->OnEventDisplay(d);
    EXPECT_EQ(dlg->List()->GetItemText(1, 3), QStringLiteral("22:30 - 23:00 : Sport"));
    EXPECT_EQ(dlg->List()->GetItemText(1, 4), cut);
    EXPECT_FALSE(env.osd->Item(2).visible);
    EXPECT_FALSE(env.osd->Item(3).visible);
    EXPECT_EQ(page->PresentHeading(), QStringLiteral("22:30 - 23:00 : Sport"));
    QTest::mouseClick(dlg->findChild<QAbstractButton*>(QString::number(CMainDlg::IDC_PROGINFO)),
                      Qt::LeftButton);
    EXPECT_FALSE(page->isVisible());
}

// A switch to a channel whose event table does not come (none sent, or a time-out): the
// information page no longer shows the channel left, whichever event it shows, and the new
// row is not given the old channel's events; the old row keeps its own.
TEST_F(UiMainDlg, TheInformationPageForgetsTheChannelLeft) {
    Env env;
    auto dlg = env.MakeWindow();
    ASSERT_EQ(dlg->SwitchChannel(1), 0);
    EventDisplay d;
    d.service_id = dlg->CurrentChannel()->service_id;
    d.present = Text("22:00 - 22:30 : News", "Long text");
    d.following = Text("22:30 - 23:00 : Wetter", "");
    dlg->OnEventDisplay(d);
    CExtEvent* page = dlg->InfoPage();
    ASSERT_NE(page, nullptr);
    dlg->TogglePage(CMainDlg::kInfoPage);
    ASSERT_TRUE(page->isVisible());
    ASSERT_EQ(page->TextField()->toPlainText(),
              QStringLiteral("22:00 - 22:30 : News\n\nLong text"));

    ASSERT_TRUE(WaitFor([&] { return !dlg->Switching(); }, 2000));
    ASSERT_EQ(dlg->SwitchChannel(0), 0);
    EXPECT_TRUE(page->PresentText().isEmpty());
    EXPECT_TRUE(page->PresentHeading().isEmpty());
    EXPECT_TRUE(page->FollowingText().isEmpty());
    EXPECT_TRUE(page->TextField()->toPlainText().isEmpty());
    page->OnNext();
    EXPECT_TRUE(page->TextField()->toPlainText().isEmpty());
    EXPECT_TRUE(dlg->List()->GetItemText(0, 3).isEmpty());
    EXPECT_TRUE(dlg->List()->GetItemText(0, 4).isEmpty());
    EXPECT_EQ(dlg->List()->GetItemText(1, 3), QStringLiteral("22:00 - 22:30 : News"));
}

// Cursor presses 0.3 s apart while a switch runs. Without the session's worker the switch
// blocks the window for the module's pauses and the later presses find the guard and are
// lost: one switch. With it the window keeps handling events during the tune, the later
// presses move the selection, and when the guard clears one more switch goes to where the
// selection ended. The longest gap between two ticks of a 5 ms timer is reported.
TEST_F(UiMainDlg, TheWindowAnswersDuringASwitchAndKeysDuringTheGuardGiveOneSwitchMore) {
    for (const bool worker : {false, true}) {
        SCOPED_TRACE(worker ? "worker" : "user-interface thread");
        Env env;
        env.session->UseWorker(worker);
        auto dlg = env.MakeWindow();
        ASSERT_TRUE(WaitFor([&] { return dlg->CurrentChannel() != nullptr; }, 5000));
        ASSERT_TRUE(WaitFor([&] { return !dlg->Switching(); }, 5000));
        ASSERT_EQ(dlg->SelectedPosition(), 0);
        env.module->ClearRequests();

        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, longest = 0;
        bool answeredWhileTuning = false;
        QTimer beat;
        beat.setInterval(5);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
            if (env.session->Tuning()) answeredWhileTuning = true;
        });
        beat.start();
        // The presses arrive at their times; a window that is busy handles them late.
        int pressed = 0;
        auto press = [&] {
            QTest::keyClick(dlg->List(), Qt::Key_Down);
            ++pressed;
            // Handling the press is one event too.
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        };
        for (int k = 0; k < 3; ++k) QTimer::singleShot(300 * k, dlg.get(), press);
        ASSERT_TRUE(WaitFor(
            [&] {
                return pressed == 3 && !env.session->Tuning() && !dlg->Switching() &&
                       env.session->SignalReadsPending() == 0;
            },
            10000));
        // One tick more: nothing else is switched.
        WaitFor([] { return false; }, 700);
        beat.stop();
        std::printf("%s: longest gap between two handled events %lld ms\n",
                    worker ? "worker" : "user-interface thread", static_cast<long long>(longest));
        RecordProperty(worker ? "gap_ms_worker" : "gap_ms_ui_thread", static_cast<int>(longest));
        const std::size_t switches = env.module->CountRequests(vorn_ioctl::kReadStatusFlag);
        if (!worker) {
            EXPECT_EQ(switches, 1u);
            EXPECT_EQ(dlg->SelectedPosition(), 1);
            EXPECT_FALSE(answeredWhileTuning);
        } else {
            // Down, Down, Down from row 0 of three: switched to row 1, the selection ended on
            // row 0 again, and the guard's end switched there.
            EXPECT_EQ(switches, 2u);
            EXPECT_EQ(dlg->SelectedPosition(), 0);
            EXPECT_EQ(dlg->CurrentChannel()->ServiceName(), "Vorn Eins");
            EXPECT_TRUE(answeredWhileTuning);
        }
        EXPECT_EQ(dlg->List()->GetSelectedRow(), dlg->SelectedPosition());
        env.session->UseWorker(false);
    }
}
