#include "ui/MainDlg.h"

#include <QFont>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>
#include <algorithm>
#include <ctime>

#include "app/InstanceChecker.h"
#include "app/StringTable.h"
#include "app/PlacementRecord.h"
#include "app/SessionOptionsSettings.h"
#include "app/SettingsStore.h"
#include "channels/ChannelStore.h"
#include "channels/ChannelViewSort.h"
#include "device/DeviceIo.h"
#include "graph/GraphManager.h"
#include "ui/Artwork.h"
#include "ui/BroadcastText.h"
#include "ui/ColumnFit.h"
#include "ui/EverydayKeys.h"
#include "ui/FirstStartHint.h"
#include "ui/PictureNotes.h"
#include "ui/HoverButton.h"
#include "ui/ListCtrlEx.h"
#include "ui/MixerVolume.h"
#include "ui/MprisMainWindow.h"
#include "ui/Osd.h"
#include "ui/PlacementFit.h"
#include "ui/ResizeCtrl.h"
#include "ui/VideoWindow.h"
#include "ui/WindowPlacement.h"

namespace {

// Dialog units of the window's layout to pixels (a 6 x 13 pixel character cell).
QRect Dlu(int x, int y, int w, int h) {
    // Integer arithmetic that multiplies first and then cuts off the fraction: Dlu(0, 0, 200, 118)
    // gives 300 x 191 pixels, as 118 * 13 / 8 is 191.75.
    return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8);
}

}  // namespace

CMainDlg::CMainDlg(const MainContext& context)
    : CTrayDialog(nullptr), m_ctx(context), m_session(*context.session), m_uiThread(this) {
    setObjectName(QString::number(kDialogId));
    // The session navigates the store's lists that this window shows.
    m_session.SetChannelStore(m_ctx.channels);
    if (!m_ctx.loadString) m_ctx.loadString = [](int id) { return LoadString(id); };
    // The two volume controllers open with the window.
    m_master = std::make_unique<CMixerVolume>(CMixerVolume::Variant::MasterOutput, m_ctx.mixer);
    m_wave = std::make_unique<CMixerVolume>(CMixerVolume::Variant::WaveOutput, m_ctx.mixer);
    m_session.SetVolumeControl(this);
    setWindowIcon(MakeAppIcon());

    m_clockTimer.setInterval(kClockPeriodMs);
    m_recordingTimer.setInterval(CRecordingControl::kCheckPeriodMs);
    m_recordingTimer.setObjectName(QString::number(kRecordingTimerId));
    connect(&m_recordingTimer, &QTimer::timeout, this, [this] { m_session.OnRecordingTick(); });
    m_statusTimer.setInterval(kStatusPeriodMs);
    m_clockTimer.setObjectName(QString::number(kClockTimerId));
    m_statusTimer.setObjectName(QString::number(kStatusTimerId));
    m_eventEndTimer.setObjectName(QString::number(kEventEndTimerId));
    connect(&m_clockTimer, &QTimer::timeout, this, &CMainDlg::OnClockTick);
    connect(&m_statusTimer, &QTimer::timeout, this, &CMainDlg::OnStatusTick);
    connect(&m_eventEndTimer, &QTimer::timeout, this, &CMainDlg::OnEventEndTimer);
    connect(this, &CTrayDialog::TrayCommand, this, [this](int command) {
        if (m_ctx.appCommand)
            m_ctx.appCommand(command);
        else if (command == kCmdExit)
            reject();
    });

    BuildControls();
    SetUpFeedback();
    OnInitDialog();
    // The pages are made with the window and shown on demand, so what they are told before
    // they are first shown is there when they open.
    for (int page = 0; page < 3; ++page) m_pages[page] = CreatePage(page);
}

CMainDlg::~CMainDlg() {
    OnDestroy();
    qApp->removeEventFilter(this);
    for (auto& page : m_pages) delete page.data();
}

QString CMainDlg::Str(int id) const {
    return m_ctx.loadString(id);
}

ChannelView& CMainDlg::ShownList() {
    return *m_session.Navigator().Shown();
}

QSlider* CMainDlg::VolumeSlider() const {
    return m_slider;
}

void CMainDlg::BuildControls() {
    // The 8-point dialog font the dialog-unit layout is measured in (as the pages use).
    QFont dialogFont = font();
    dialogFont.setPixelSize(11);
    setFont(dialogFont);
    auto button = [this](int id, const QRect& r) {
        auto* b = new CHoverButton(this);
        b->setObjectName(QString::number(id));
        b->move(r.topLeft());
        return b;
    };
    m_settingsButton = button(IDC_SETTINGS, Dlu(6, 1, 17, 14));
    m_recordButton = button(IDC_RECORD, Dlu(36, 1, 17, 14));
    m_infoButton = button(IDC_PROGINFO, Dlu(66, 2, 17, 14));
    m_aboutButton = button(IDC_ABOUT, Dlu(96, 1, 17, 14));
    m_closeButton = button(IDC_CANCEL, Dlu(183, 3, 17, 14));

    m_list = new CListCtrlEx(this);
    m_list->setObjectName(QString::number(IDC_LIST));
    m_list->setGeometry(Dlu(0, 22, 200, 67));

    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QString::number(IDC_VOLUME));
    m_slider->setGeometry(Dlu(31, 97, 66, 12));

    m_mute = new QCheckBox(tr("&Mute"), this);
    m_mute->setObjectName(QString::number(IDC_MUTE));
    // Wide enough for its caption in either language (the German one is longer).
    QRect muteRect = Dlu(104, 98, 37, 10);
    muteRect.setWidth(std::max(muteRect.width(), m_mute->sizeHint().width()));
    m_mute->setGeometry(muteRect);

    m_speaker = new QLabel(this);
    m_speaker->setObjectName(QString::number(IDC_SPEAKER));
    m_speaker->setGeometry(Dlu(5, 94, 21, 20));
    m_speaker->setPixmap(MakeSpeakerPixmap(24));
    m_speaker->setAlignment(Qt::AlignCenter);

    m_clock = new QLabel(this);
    m_clock->setObjectName(QString::number(IDC_CLOCK));
    m_clock->setGeometry(Dlu(147, 98, 51, 10));
    m_clock->setAlignment(Qt::AlignCenter);

    const QRect full = Dlu(0, 0, 200, 118);
    resize(full.width(), full.height());

    connect(m_closeButton, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_recordButton, &QAbstractButton::clicked, this, [this] { TogglePage(kRecordPage); });
    connect(m_settingsButton, &QAbstractButton::clicked, this,
            [this] { TogglePage(kSettingsPage); });
    connect(m_infoButton, &QAbstractButton::clicked, this, [this] { TogglePage(kInfoPage); });
    connect(m_aboutButton, &QAbstractButton::clicked, this, [this] {
        if (m_ctx.appCommand) m_ctx.appCommand(kCmdAbout);
    });
    // The slider and the mute box ask the session's volume command, as the keys do.
    connect(m_slider, &QSlider::valueChanged, this,
            [this](int value) { m_session.RequestVolume(VolumeRequest::AtValue(value)); });
    connect(m_mute, &QCheckBox::toggled, this,
            [this](bool on) { m_session.RequestVolume(VolumeRequest::Muted(on)); });
    connect(m_list, &CListCtrlEx::RowClicked, this, &CMainDlg::OnListClick);
    connect(m_list, &CListCtrlEx::RowDoubleClicked, this, &CMainDlg::OnListClick);
    connect(m_list, &CListCtrlEx::RowRightClicked, this, [this](int row, const QPoint& globalPos) {
        std::unique_ptr<QMenu> menu(BuildContextMenu(row));
        if (QAction* chosen = menu->exec(globalPos)) OnCommand(chosen->objectName().toInt());
    });
    connect(m_list, &CListCtrlEx::HeaderClicked, this, &CMainDlg::OnHeaderClick);
    connect(m_list, &CListCtrlEx::DragDropped, this,
            [this](int row, const QPoint&) { OnDrop(row); });
}

void CMainDlg::OnInitDialog() {
    // Single-instance registration: this window is the one a second start raises.
    if (m_ctx.instance && !m_ctx.instance->IsRunning())
        m_ctx.instance->Register(RestoreActivator(this));

    // Tray: icon 100, caption and tip "Orvane", menu 202.
    SetTrayIcon(windowIcon());  // drawn once, for the window
    setWindowTitle(tr("Orvane"));
    SetTrayTip(tr("Orvane"));
    SetTrayMenu(kTrayMenuId);

    // Buttons; between them the session's options are read from the settings store.
    m_closeButton->SetBitmap(203);
    m_closeButton->SetToolTip(Str(vorn_strings::kCloseApplication));
    m_recordButton->SetBitmap(204);
    m_recordButton->SetToolTip(Str(vorn_strings::kRecordingAndPlayback));
    CSettingsStore& settings = *m_ctx.settings;
    vorn_settings::LoadSessionOptions(settings, m_session.Options());
    m_settingsButton->SetBitmap(205);
    m_settingsButton->SetToolTip(Str(vorn_strings::kSettings));
    m_infoButton->SetBitmap(217);
    m_infoButton->SetToolTip(Str(vorn_strings::kProgramInformation));
    m_aboutButton->SetBitmap(218);
    m_aboutButton->SetToolTip(Str(vorn_strings::kAbout));

    // Layout: shares of the window's growth, size grip, present size as the minimum.
    m_layout = std::make_unique<CResizeCtrl>();
    m_layout->Create(this, true, 100);
    m_layout->SetGripEnabled(true);
    m_layout->Add(m_speaker, 0, 100, 0, 0);
    m_layout->Add(m_slider, 0, 100, 0, 0);
    m_layout->Add(m_mute, 0, 100, 0, 0);
    m_layout->Add(m_clock, 100, 100, 0, 0);
    m_layout->Add(m_closeButton, 100, 0, 0, 0);
    m_layout->Add(m_list, 0, 0, 100, 100);
    m_layout->SetMinimumTrackingSize(size());

    // Stored placement; without one the window opens beside the video window's place.
    bool placed = false;
    if (auto bytes = settings.GetBytes("MainFrame", "WP")) {
        if (auto p = PlacementRecord::FromBytes(*bytes)) {
            const QRect r = vorn_placement::FitRecord(*p, *this);
            if (r.width() > 0 && r.height() > 0) {
                setGeometry(r);
                // A hidden window gets its resize event only when shown: lay the controls out
                // now, so the list's width below is the placed one.
                m_layout->OnSize(width(), height());
                placed = true;
            }
        }
    }
    if (!placed) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect avail = screen ? screen->availableGeometry() : QRect();
        if (avail.width() >= 100 + 640 + 16 + width()) move(100 + 640 + 16, 10);
        setGeometry(vorn_placement::FitCurrent(*this));
    }

    // The list's settings: selected row, sorting, TV or radio.
    m_session.SetSelectedPosition(settings.GetInt(vorn_settings::kProgramPos));
    m_sortColumn = settings.GetInt(vorn_settings::kProgramCol);
    m_sortAscending = settings.GetInt(vorn_settings::kProgramAsc);
    m_session.Navigator().SetMode(settings.GetInt(vorn_settings::kProgramMod));
    if (ListMode() == 2) setWindowTitle(tr("Orvane - Radio"));

    // Volume: both lines unmuted, volumes remembered, master at its maximum.
    m_volumeKeeper = std::make_unique<CVolumeKeeper>(*m_master, *m_wave);
    {
        QSignalBlocker block(m_mute);
        m_mute->setChecked(false);
    }
    {
        QSignalBlocker block(m_slider);
        m_slider->setRange(static_cast<int>(m_wave->GetMin()), static_cast<int>(m_wave->GetMax()));
        m_slider->setValue(static_cast<int>(m_wave->GetVolume()));
    }
    m_volumeControlsUsable = m_wave->GetVolume() != -1;
    UpdateVolumeControls();
    m_wave->WatchForLine([this] { UpdateVolumeControls(); });

    // Columns, full-row selection, rows.
    InsertColumns();
    FillChannelList();

    // The video window, shown without activation.
    m_video = std::make_unique<CVideoWindow>(m_ctx.osd, &m_ctx.window->closing,
                                             &m_ctx.window->fullScreen);
    m_video->setWindowTitle(Str(vorn_strings::kApplicationTitle));
    m_video->setWindowIcon(windowIcon());
    CVideoWindow::Hooks hooks;
    hooks.graphRunning = [this] { return m_session.IsGraphActive(); };
    hooks.mainInTray = [this] { return IsInTray(); };
    hooks.bringMainBack = [this] { BringBackFromVideoWindow(); };
    hooks.resizeVideo = [this] { m_session.ResizeVideo(); };
    hooks.quit = [this] {
        m_videoClosedByUser = true;
        // The program ends: the modal window returns.
        if (!m_destroyed) reject();
    };
    m_video->SetHooks(std::move(hooks));
    m_video->SetNotes(m_notes.get());
    QByteArray stored;
    if (auto bytes = settings.GetBytes("VideoWindow", "WP")) stored = *bytes;
    m_video->Create(true, stored);
    if (m_ctx.videoWindowCreated) m_ctx.videoWindowCreated(m_video.get());

    // The session plays into the video window and tells this window what changed, on its own
    // thread (graph events arrive as message 1025).
    m_session.SetVideoWindow(m_video.get());
    m_session.SetListener(this, &m_uiThread);
    if (m_ctx.player) {
        m_playerWindow = std::make_unique<CMprisMainWindow>(*this);
        m_ctx.player->SetWindow(m_playerWindow.get());
    }
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive) OnApplicationActivated();
    });

    // On top, clock running, painted.
    raise();
    m_clockTimer.start();
    update();
}

void CMainDlg::InsertColumns() {
    // The list's client width once the stored placement is applied (the viewport is laid out
    // only when the window is shown).
    const int w = m_list->contentsRect().width();
    // Program, number, provider, current and next event share the width, so the event
    // headings are in view without scrolling.
    // Every heading of the shown language fits its column.
    const int titles[5] = {vorn_strings::kProgram, vorn_strings::kChannel, vorn_strings::kProvider,
                           vorn_strings::kCurrent, vorn_strings::kNext};
    std::vector<int> headings;
    for (int title : titles) headings.push_back(CColumnFit::HeadingWidth(m_list, Str(title)));
    const std::vector<int> defaults = CColumnFit::Widths(w, {26, 11, 15, 24, 24}, headings);
    for (int c = 0; c < 5; ++c) {
        const QByteArray section = "Col" + QByteArray::number(c);
        const int width = m_ctx.settings->GetInt(section.constData(), "W", defaults[c]);
        m_list->InsertColumn(c, Str(titles[c]), width);
    }
    if (m_columnFit) m_columnFit->TakeShares(w);
}

// ---------------------------------------------------------------------------------------------
// Channel list

void CMainDlg::ShowWaitCursor(bool on) {
    // Qt keeps override cursors on a stack, so each call with true needs exactly one with false.
    // During a channel switch the pair is split between OnSwitchStarted and OnSwitchFinished.
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void CMainDlg::FillChannelList() {
    ShowWaitCursor(true);
    m_list->DeleteAllItems();
    ChannelView& view = ShownList();
    for (ChannelRecord* rec : view) {
        const int row = m_list->InsertItem(m_list->GetItemCount(), ShownServiceName(*rec), rec);
        m_list->SetItemText(row, 1, QString::number(rec->channel_number));
        m_list->SetItemText(row, 2, ShownProviderName(*rec));
    }
    if (m_list->GetItemCount() > 0) {
        m_list->SelectRow(0);
        m_list->EnsureVisible(0);
    }
    UpdateFirstStartHint();
    ShowWaitCursor(false);
}

int CMainDlg::SwitchChannel(int index) {
    return m_session.SwitchToRow(index);
}

// ---------------------------------------------------------------------------------------------
// Timers and messages

void CMainDlg::OnClockTick() {
    m_clock->setText(Str(vorn_strings::kTime) +
                     QDateTime::currentDateTime().toString(QStringLiteral(" HH:mm")));
    if (m_firstTick) {
        // Cleared before the switch, so a tick that arrives while the switch is running cannot
        // start a second one.
        m_firstTick = 0;
        SwitchChannel(m_session.SelectedPosition());
    }
}

void CMainDlg::OnStatusTick() {
    m_session.OnStatusTick();
}

void CMainDlg::OnEventEndTimer() {
    // The timer would otherwise repeat; stopping it here makes each start give a single call.
    m_eventEndTimer.stop();
    m_session.OnEventEndTimer();
}

void CMainDlg::OnMessage1025(int wParam, int lParam) {
    // While a switch builds the graph on the session's worker, its events wait for the switch.
    CGraphManager* graph = m_session.Tuning() ? nullptr : Graph();
    if (graph) {
        GraphEvent ev;
        while (CMediaEvent* events = graph->GetMediaEvent()) {
            if (!events->GetEvent(&ev, 0)) break;
            OnGraphEvent(ev);
            m_ctx.osd->Redraw();
        }
    }
    CTrayDialog::OnTrayCallbackMessage(wParam, lParam);
}

void CMainDlg::OnTrayCallbackMessage(int wParam, int lParam) {
    OnMessage1025(wParam, lParam);
}

bool CMainDlg::IsTimerActive(int id) const {
    switch (id) {
        case kClockTimerId:
            return m_clockTimer.isActive();
        case kRecordingTimerId:
            return m_recordingTimer.isActive();
        case kStatusTimerId:
            return m_statusTimer.isActive();
        case kEventEndTimerId:
            return m_eventEndTimer.isActive();
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Keys, volume, pages, tray

bool CMainDlg::PreTranslateKey(int key) {
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            return true;
        case Qt::Key_Up:
            m_session.Previous();
            return false;
        case Qt::Key_Down:
            m_session.Next();
            return false;
        case Qt::Key_Right:
            m_session.RequestVolume(VolumeRequest::Step(true));
            return false;
        case Qt::Key_Left:
            m_session.RequestVolume(VolumeRequest::Step(false));
            return false;
        default:
            return false;
    }
}

bool CMainDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        QWidget* top = w->window();
        const bool mine = top == this || (m_video && top == m_video.get());
        // A key press travels up the parents; act on its first receiver only.
        QWidget* focus = QApplication::focusWidget();
        const bool first = focus ? w == focus : w->isWindow();
        auto* key = static_cast<QKeyEvent*>(event);
        if (mine && first && HandleEverydayKey(key->key(), key->modifiers())) return true;
        if (mine && first && PreTranslateKey(key->key())) return true;
    }
    return CTrayDialog::eventFilter(watched, event);
}

void CMainDlg::keyPressEvent(QKeyEvent* event) {
    // Enter and Escape never close the window.
    const int k = event->key();
    // QDialog would reject on Escape and press a default button on Enter; this catches such keys
    // when they get here without being swallowed by the event filter.
    if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape) return;
    CTrayDialog::keyPressEvent(event);
}

void CMainDlg::OnVolumeChanged() {
    if (m_ctx.player) m_ctx.player->OnVolumeChanged();
}

void CMainDlg::UpdateVolumeControls() {
    const bool usable = m_wave->GetVolume() != -1;
    // Runs only on the change from no line to a line. The keeper is told first, then the slider
    // takes over the new line's range and volume, with signals blocked so that nothing is written
    // back to the mixer.
    if (usable && !m_volumeControlsUsable && m_volumeKeeper) {
        // The line came after the window opened: it is treated as the one found at opening.
        m_volumeKeeper->WaveLineAppeared();
        QSignalBlocker blockMute(m_mute);
        m_mute->setChecked(false);
        QSignalBlocker blockSlider(m_slider);
        m_slider->setRange(static_cast<int>(m_wave->GetMin()), static_cast<int>(m_wave->GetMax()));
        m_slider->setValue(static_cast<int>(m_wave->GetVolume()));
    }
    m_volumeControlsUsable = usable;
    const QString tip = usable ? QString() : tr("No mixer control was found");
    for (QWidget* w : {static_cast<QWidget*>(m_slider), static_cast<QWidget*>(m_mute)}) {
        w->setEnabled(usable);
        w->setToolTip(tip);
    }
    OnVolumeChanged();
}

void CMainDlg::StepVolume(bool up) {
    // The global function needs the leading colons, because this method has the same name and
    // would hide it.
    const VolumeStepResult r = ::StepVolume(*m_wave, up);
    if (!r.changed) return;
    {
        // The mixer already has the new volume, so the slider follows silently. As OnVolumeSlider
        // is not called, the player has to be notified separately below.
        QSignalBlocker block(m_slider);
        m_slider->setValue(static_cast<int>(m_wave->GetVolume()));
    }
    OnVolumeChanged();
    m_ctx.osd->ShowItem(
        4,
        QString::fromStdString(VolumeOsdText(Str(vorn_strings::kVolume).toStdString(), r.percent)),
        2);
}

QWidget* CMainDlg::CreatePage(int page) {
    QWidget* w = nullptr;
    switch (page) {
        case kRecordPage:
            w = new CRecordPlay(m_session, *this, m_ctx.recordingChooser, nullptr);
            break;
        case kSettingsPage:
            if (Device()) w = new CSettings(*Device(), m_session, *this, *m_ctx.window, nullptr);
            break;
        case kInfoPage:
            w = new CExtEvent(*this, nullptr);
            break;
        default:
            break;
    }
    if (w) {
        w->setWindowFlag(Qt::Tool, true);
        w->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    return w;
}

void CMainDlg::TogglePage(int page) {
    if (page < 0 || page > 2) return;
    auto hideOthers = [this, page] {
        for (int k = 0; k < 3; ++k)
            if (k != page && m_pages[k]) m_pages[k]->hide();
    };
    if (!m_pages[page]) {
        m_pages[page] = CreatePage(page);
        if (!m_pages[page]) return;  // tried again on the next press
        hideOthers();
        m_pages[page]->show();
        DockPages();
        DockPagesOnceFramed();
    } else if (m_pages[page]->isVisible()) {
        m_pages[page]->hide();
    } else {
        hideOthers();
        m_pages[page]->show();
        DockPages();
        DockPagesOnceFramed();
    }
}

void CMainDlg::DockPages() {
    const QRect main = frameGeometry();
    for (auto& page : m_pages) {
        if (!page) continue;
        // Own width, the main window's top and height, right edge at the main window's left.
        const int frameExtra = page->frameGeometry().width() - page->width();
        // The frame's extra width is counted so that the outer edges meet: with the main window at
        // 500, a page 300 wide and 8 pixels of frame, the page goes to 192 and its frame ends at
        // 500.
        const int w = page->width();
        // Also a page laid out with a fixed size follows the main window's height.
        page->setFixedHeight(height());
        page->move(main.left() - w - frameExtra, main.top());
    }
}

void CMainDlg::moveEvent(QMoveEvent* event) {
    CTrayDialog::moveEvent(event);
    DockPages();
}

void CMainDlg::resizeEvent(QResizeEvent* event) {
    CTrayDialog::resizeEvent(event);
    DockPages();
}

void CMainDlg::OnMinimizeToTray() {
    for (auto& page : m_pages)
        if (page) page->hide();
    // Keeps the video in front while the main window is in the tray; OnApplicationActivated takes
    // this back.
    if (m_video) m_video->SetTopmost(true);
}

void CMainDlg::BringBackFromVideoWindow() {
    // The tray state is ended before the window is shown. Showing without activation leaves the
    // video window the active one.
    if (IsInTray()) RemoveTrayIcon();
    setAttribute(Qt::WA_ShowWithoutActivating);
    show();
    raise();
    m_list->setFocus();
}

void CMainDlg::OnApplicationActivated() {
    // The application also becomes active through the video window, and a main window in the tray
    // or already shut down must not reappear because of that.
    if (IsInTray() || m_destroyed) return;
    if (m_video) m_video->SetTopmost(false);
    if (!isVisible()) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        show();
    }
    m_list->setFocus();
    if (m_video) m_video->ShowCursor();
}

void CMainDlg::closeEvent(QCloseEvent* event) {
    CTrayDialog::closeEvent(event);
}

int CMainDlg::exec() {
    // A modal dialog would block every other top-level window of the program; this one runs
    // its own loop instead and ends it when it finishes (or when the application exits).
    QEventLoop loop;
    // Connected before the window is shown, so a close that comes early still ends the loop. The
    // base class emits finished from done, after OnDestroy has run.
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    setResult(0);
    show();
    loop.exec(QEventLoop::DialogExec);
    return result();
}

void CMainDlg::done(int result) {
    // Runs before the base call hides the window, so the placement is recorded from a window still
    // in its working state.
    OnDestroy();
    CTrayDialog::done(result);
}

void CMainDlg::OnDestroy() {
    if (m_destroyed) return;
    m_destroyed = true;
    m_ctx.window->closing = 1;
    m_eventEndTimer.stop();
    m_clockTimer.stop();
    m_statusTimer.stop();
    CSettingsStore& p = *m_ctx.settings;
    vorn_settings::StoreSessionOptions(p, m_session.Options());
    p.WriteInt(vorn_settings::kLanguageEN, m_ctx.window->english);
    PlacementRecord mainPlacement = PlacementOfWindow(*this);
    p.WriteBytes("MainFrame", "WP", mainPlacement.ToBytes());
    for (int c = 0; c < 5; ++c) {
        const QByteArray section = "Col" + QByteArray::number(c);
        p.WriteInt(section.constData(), "W", m_list->ColumnWidth(c));
    }
    if (m_video && !m_videoClosedByUser) {
        PlacementRecord vp = PlacementOfWindow(*m_video);
        vp.showCmd = PlacementRecord::kShow;
        p.WriteBytes("VideoWindow", "WP", vp.ToBytes());
    }
    p.WriteInt(vorn_settings::kProgramPos, m_session.SelectedPosition());
    p.WriteInt(vorn_settings::kProgramCol, m_sortColumn);
    p.WriteInt(vorn_settings::kProgramAsc, m_sortAscending);
    p.WriteInt(vorn_settings::kProgramMod, ListMode());
    if (m_volumeKeeper) m_volumeKeeper->Restore();
    if (m_ctx.player) m_ctx.player->SetWindow(nullptr);
    m_session.SetVolumeControl(nullptr);
    // A recording still running ends as its stop command ends it, while the page still hears
    // of it.
    m_session.StopRecording();
    // The graphs go before the window they draw into; nothing more is told to this window.
    m_session.SetListener(nullptr, nullptr);
    m_session.TearDownGraphs();
    m_session.SetVideoWindow(nullptr);
    for (auto& page : m_pages)
        if (page) page->hide();
    if (m_video) {
        m_video->hide();
        m_ctx.osd->SetSurface(nullptr);
    }
    RemoveTrayIcon();
}
