/*
 * Builds the settings page and links its controls to the device, the session and the owner. The
 * constructor only creates the controls; InitDialog fills them on the first show, or before a scan
 * if that comes earlier. While the page is visible, a timer copies the device's status into the
 * tuner controls. The switches act on the clicked signal, which setChecked does not emit, so
 * filling the page triggers none of their handlers. Scans run through a CScanDialogView that
 * reports back to the page and its owner.
 */
#include "ui/SettingsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimerEvent>

#include <algorithm>

#include "base/LogFile.h"
#include "ui/ScanDialogView.h"
#include "app/SettingsStore.h"
#include "app/StringTable.h"
#include "device/FrontEnd.h"
#include "ui/DialogUnits.h"
#include "ui/GradientProgressCtrl.h"

namespace {
// A group's frame: its title on the top line, set in from the left corner, the line broken
// behind it; the frame's top half a line below the box's top, so the controls below the line
// are inside it.
QGroupBox* Group(const CDialogUnits& du, const QString& title, QWidget* parent, int x, int y, int w,
                 int h) {
    auto* box = new QGroupBox(title, parent);
    // The margin is half the font height, so the frame line runs at mid-height of the title: 14
    // pixels of text give a margin of 7.
    box->setStyleSheet(
        QStringLiteral("QGroupBox { margin-top: %1px; border: 1px solid palette(mid);"
                       " border-radius: 2px; }"
                       "QGroupBox::title { subcontrol-origin: margin;"
                       " subcontrol-position: top left; left: %2px;"
                       " padding: 0px 2px; }")
            .arg(box->fontMetrics().height() / 2)
            .arg(du.X(4)));
    box->setGeometry(du.Rect(x, y, w, h));
    return box;
}

// Returns the widget in its own type, so creating, placing and storing it fit in one expression.
// An id of 0 leaves plain labels without an object name.
template <typename W>
W* Place(const CDialogUnits& du, W* widget, int id, int x, int y, int w, int h) {
    if (id != 0) widget->setObjectName(QString::number(id));
    widget->setGeometry(du.Rect(x, y, w, h));
    return widget;
}
}  // namespace

CSettings::CSettings(IFrontEnd& device, ISessionCommands& session, ISettingsOwner& owner,
                     WindowState& window, QWidget* parent)
    : CDockedPage(parent), m_device(device), m_session(session), m_owner(owner), m_window(window) {
    setObjectName(QString::number(kDialogId));
    BuildControls();
}

CSettings::~CSettings() {
    if (m_timerId != 0) killTimer(m_timerId);
}

void CSettings::BuildControls() {
    // The layout is in dialog units of an 8-point dialog font: 11 pixels at 96 dpi.
    QFont dialogFont = font();
    // A size in pixels instead of points keeps the font, and with it the dialog units measured
    // from it, independent of the screen's dpi.
    dialogFont.setPixelSize(11);
    setFont(dialogFont);
    const CDialogUnits du(dialogFont);
    setFixedSize(du.X(200), du.Y(118));
    setWindowTitle(LoadString(vorn_strings::kSettings));

    // Later siblings are stacked above earlier ones, so each frame is created before its controls;
    // otherwise it would cover them and take their clicks.
    Group(du, tr("Tuner"), this, 0, 0, 199, 77);
    Place(du, new QLabel(tr("Frequency in (kHz)"), this), 0, 5, 9, 61, 8);
    m_frequency = Place(du, new QLineEdit(this), IDC_FREQUENCY, 71, 7, 40, 12);
    m_frequency->setReadOnly(true);
    // The group boxes are not parents of the controls, so this button is a sibling of the two
    // language buttons. Auto-exclusive radio buttons with the same parent clear each other, so a
    // tuner lock would otherwise wipe the language choice.
    m_locked = Place(du, new QRadioButton(tr("Locked"), this), IDC_LOCKED, 116, 8, 73, 10);
    // Not automatic: only the status tick changes it.
    m_locked->setAutoExclusive(false);
    m_locked->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_locked->setFocusPolicy(Qt::NoFocus);

    Place(du, new QLabel(tr("Bandwidth "), this), 0, 5, 23, 61, 8);
    m_bandwidth = Place(du, new QComboBox(this), IDC_BANDWIDTH, 71, 21, 40, 12);
    m_freqOffset =
        Place(du, new QCheckBox(tr("Offset Frequency"), this), IDC_FREQOFFSET, 116, 22, 73, 10);

    Place(du, new QLabel(tr("Channel Number"), this), 0, 5, 38, 61, 8);
    m_channel = Place(du, new QLineEdit(this), IDC_CHANNEL, 71, 36, 40, 12);
    auto* scan = Place(du, new QPushButton(tr("&Scan"), this), IDC_SCAN, 115, 36, 31, 12);
    auto* autoScan =
        Place(du, new QPushButton(tr("&Auto Scan"), this), IDC_AUTOSCAN, 152, 36, 43, 12);
    // Push buttons in a QDialog are auto-default, so Enter in the channel field could otherwise
    // start a scan.
    for (QPushButton* b : {scan, autoScan}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    Place(du, new QLabel(tr("Signal Strength"), this), 0, 5, 52, 61, 8);
    m_strength = Place(du, new CGradientProgressCtrl(this), IDC_STRENGTH, 71, 52, 124, 9);
    Place(du, new QLabel(tr("Signal Quality"), this), 0, 5, 64, 61, 8);
    m_quality = Place(du, new CGradientProgressCtrl(this), IDC_QUALITY, 71, 64, 124, 9);

    Group(du, tr("System"), this, 0, 77, 112, 41);
    m_timeShifting =
        Place(du, new QCheckBox(tr("&Time Shifting"), this), IDC_TIMESHIFT, 5, 88, 100, 10);
    m_timeSync =
        Place(du, new QCheckBox(tr("T&ime Synchronisation"), this), IDC_TIMESYNC, 5, 97, 100, 10);
    m_eventInfo =
        Place(du, new QCheckBox(tr("&Program Information"), this), IDC_EVENTINFO, 5, 106, 100, 10);

    Group(du, tr("Language"), this, 113, 77, 86, 41);
    m_german = Place(du, new QRadioButton(tr("&German"), this), IDC_GERMAN, 119, 91, 71, 10);
    m_english = Place(du, new QRadioButton(tr("E&nglish"), this), IDC_ENGLISH, 119, 102, 71, 10);

    BuildDeviceRow();

    connect(scan, &QPushButton::clicked, this, &CSettings::OnScan);
    connect(autoScan, &QPushButton::clicked, this, &CSettings::OnAutoScan);
    connect(m_timeShifting, &QCheckBox::clicked, this, &CSettings::OnTimeShifting);
    connect(m_eventInfo, &QCheckBox::clicked, this, &CSettings::OnEventInfo);
    connect(m_timeSync, &QCheckBox::clicked, this, &CSettings::OnTimeSync);
    connect(m_freqOffset, &QCheckBox::clicked, this, &CSettings::OnFreqOffset);
    connect(m_german, &QRadioButton::clicked, this, &CSettings::OnLanguage);
    connect(m_english, &QRadioButton::clicked, this, &CSettings::OnLanguage);
}

void CSettings::BuildDeviceRow() {
    const std::vector<DeviceCandidate>* devices = m_owner.Devices();
    // Shown when there is a choice to make or the device is not the module: the page of the
    // module alone stays as it always was.
    const int active = m_owner.ActiveDevice();
    // The bounds are tested before the list is indexed, because the owner may answer -1 or a null
    // list; a null list counts as size 0.
    const bool onLinuxDvb =
        active >= 0 && active < static_cast<int>(devices ? devices->size() : 0) &&
        (*devices)[static_cast<std::size_t>(active)].kind == DeviceKind::LinuxDvb;
    // A single device gets the column only when it is the active one and of kind LinuxDvb; two or
    // more always get it.
    if (!devices || (devices->size() < 2 && !onLinuxDvb)) return;
    // font() is by now the 11-pixel font set in BuildControls, so the column uses the same units
    // as the rest of the page.
    const CDialogUnits du(font());
    // A column beside the page's own controls: a docked page takes the main window's height.
    setFixedSize(du.X(300), du.Y(118));
    Group(du, tr("Device"), this, 201, 0, 98, 118);
    m_deviceBox = Place(du, new QComboBox(this), IDC_DEVICE, 206, 10, 88, 12);
    m_deviceText = Place(du, new QLabel(this), IDC_DEVICE_TEXT, 206, 26, 88, 52);
    m_deviceText->setWordWrap(true);
    m_deviceText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_deviceNote = Place(du, new QLabel(this), IDC_DEVICE_NOTE, 206, 82, 88, 32);
    m_deviceNote->setWordWrap(true);
    m_deviceNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Every device gets a row, usable or not, so a row number is also the index in the owner's
    // list. OnDeviceChosen relies on this.
    for (const DeviceCandidate& device : *devices) {
        m_deviceBox->addItem(DeviceLabel(device), QString::fromStdString(device.key));
        if (!device.usable) {
            // Listed so the user sees it, but not choosable.
            auto* model = m_deviceBox->model();
            // Qt::UserRole - 1 is the role under which the combo box's standard item model keeps
            // an item's flags; 0 clears them all, so the row is neither enabled nor selectable.
            model->setData(model->index(m_deviceBox->count() - 1, 0), 0, Qt::UserRole - 1);
        }
    }
    // An index of -1 leaves nothing selected and the text below empty. The activated signal
    // answers only to the user, so this does not write a choice to the store.
    m_deviceBox->setCurrentIndex(active);
    m_deviceText->setText(m_deviceBox->currentText());
    connect(m_deviceBox, &QComboBox::activated, this, &CSettings::OnDeviceChosen);
}

void CSettings::OnDeviceChosen(int index) {
    const std::vector<DeviceCandidate>* devices = m_owner.Devices();
    if (!devices || index < 0 || index >= static_cast<int>(devices->size())) return;
    const DeviceCandidate& device = (*devices)[static_cast<std::size_t>(index)];
    if (!device.usable) return;
    // Written only when the user chooses; used from the next start.
    m_owner.Settings().WriteText(vorn_device_choice::kSection, vorn_device_choice::kKey,
                                 QString::fromStdString(device.key));
    m_deviceText->setText(m_deviceBox->currentText());
    // Picking the device already in use clears the note, since nothing changes at the next start.
    m_deviceNote->setText(index == m_owner.ActiveDevice()
                              ? QString()
                              : tr("The viewer uses this device from its next start."));
}

void CSettings::InitDialog() {
    m_initialised = true;
    SessionOptions& options = m_session.Options();
    m_eventInfo->setChecked(options.eventInfo != 0);
    m_timeSync->setChecked(options.timeSync != 0);
    m_freqOffset->setChecked(m_owner.Settings().GetInt(vorn_settings::kFreqOffsetOn) != 0);

    // Clears the session's option as well as the box, so the session does not keep a setting the
    // system cannot carry out.
    if (!m_session.TimeShiftingPossible()) {
        options.timeShifting = 0;
        m_timeShifting->setEnabled(false);
    }
    m_timeShifting->setChecked(options.timeShifting != 0);

    // The two buttons are auto-exclusive, so checking one clears the other. Any value but 1
    // selects German.
    if (m_window.english == 1)
        m_english->setChecked(true);
    else
        m_german->setChecked(true);

    setWindowTitle(LoadString(vorn_strings::kSettings));

    // Nothing tuned yet: channel 21 at 8 MHz.
    const CShownTuning::Tuning shown = m_shownTuning.Open(m_device.Status());
    m_channel->setText(QString::number(shown.channel));
    m_frequency->setText(QString::number(shown.frequencyKHz));

    m_bandwidth->clear();
    // The order of the entries is what SelectedBandwidth decodes by index; change both together.
    m_bandwidth->addItems({QStringLiteral("8MHz"), QStringLiteral("7MHz"), QStringLiteral("6MHz")});
    m_bandwidth->setCurrentIndex(0);

    for (CGradientProgressCtrl* bar : {m_strength, m_quality}) {
        bar->SetGradientColors({0x0000FF, 0x00FF00});
        bar->SetPos(0);
    }
    // These ranges match OnTimerTick, which sends 0 to 254 for the strength and at most 25 for the
    // quality.
    m_strength->SetRange(0, 255);
    m_quality->SetRange(0, 25);
    m_locked->setChecked(false);
}

int CSettings::SelectedBandwidth() const {
    switch (m_bandwidth->currentIndex()) {
        case 1:
            return 7;
        case 2:
            return 6;
        default:
            return 8;
    }
}

void CSettings::showEvent(QShowEvent* event) {
    // The controls are filled once, so hiding and showing the page again keeps what the user
    // entered.
    if (!m_initialised) InitDialog();
    if (m_timerId == 0) m_timerId = startTimer(kTimerMs);
    QDialog::showEvent(event);
}

void CSettings::hideEvent(QHideEvent* event) {
    // A hidden page does not poll the device. Resetting the id to 0 lets the next show start a new
    // timer.
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    QDialog::hideEvent(event);
}

void CSettings::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_timerId)
        OnTimerTick();
    else
        QDialog::timerEvent(event);
}

void CSettings::OnTimerTick() {
    const FrontEndStatus status = m_device.Status();
    const int level = status.level;
    // A level of 255 is shown as an empty bar, not a full one: 254 nearly fills it, 255 drops it
    // to 0.
    m_strength->SetPos(level == 255 ? 0 : level);
    // Higher qualities are capped at the end of the bar's range: 30 shows as 25.
    m_quality->SetPos(std::min<int>(status.quality, 25));
    m_locked->setChecked(status.locked);
    m_frequency->setText(QString::number(m_shownTuning.Frequency(status)));
}

// Goes through a session command, whereas the next two handlers write their option directly.
void CSettings::OnTimeShifting(bool checked) {
    m_session.SetTimeShifting(checked);
}

void CSettings::OnEventInfo(bool checked) {
    m_session.Options().eventInfo = checked ? 1 : 0;
    // The option is stored in any case, but the request goes out only on switching on, with an
    // active graph that is not a playback. Switching off sends nothing.
    if (checked && m_session.IsGraphActive() && !m_session.IsPlayback())
        m_session.RequestEventInfo();
}

void CSettings::OnTimeSync(bool checked) {
    m_session.Options().timeSync = checked ? 1 : 0;
    if (checked && m_session.IsGraphActive() && !m_session.IsPlayback())
        m_session.RequestTimeOffset();
}

// Serves both language buttons. A click on the button already checked arrives here too, so the old
// value is compared to keep the restart message for real changes.
void CSettings::OnLanguage() {
    const int english = m_english->isChecked() ? 1 : 0;
    const int previous = m_window.english;
    m_window.english = english;
    if (english == previous) return;
    // Held in a named variable because both constData() pointers must stay valid during the
    // ReportError call.
    const QByteArray app = LoadString(vorn_strings::kApplicationTitle).toUtf8();
    // The two escaped bytes are the UTF-8 form of the capital A umlaut. The text is in both
    // languages and takes the title once for each.
    ReportError(
        "Die \xC3\x84nderung der Spracheinstellung\nwird erst nach einem Neustart von %s "
        "aktiv.\n\nThe change of the language settings\nbecomes active after a restart of %s.",
        app.constData(), app.constData());
}

void CSettings::OnFreqOffset(bool checked) {
    CSettingsStore& settings = m_owner.Settings();
    // Only the store is updated here; RunScan reads the offset from the box itself.
    settings.WriteInt(vorn_settings::kFreqOffsetOn, checked ? 1 : 0);
    settings.Sync();
}

void CSettings::OnScan() {
    RunScan(false);
}

void CSettings::OnAutoScan() {
    RunScan(true);
}

// Both scan buttons end here; bandScan is false for the one-channel scan and true for the
// automatic one.
void CSettings::RunScan(bool bandScan) {
    if (!m_session.CanScan()) return;
    // The handlers may be called before the page was ever shown; the channel field and the
    // bandwidth list would then still be empty.
    if (!m_initialised) InitDialog();

    ScanSettings settings;
    settings.bandwidthMHz = SelectedBandwidth();
    settings.channelText = m_channel->text().toStdString();
    settings.offset = m_freqOffset->isChecked();

    QWidget* over = m_owner.OwnerWindow();
    // The view is a local passed by reference, and its callbacks use this page, so both must last
    // until Scan returns. Without an owner window the scan dialog is centred over the page.
    CScanDialogView view(
        over ? over : this,
        [this](std::int32_t frequencyKHz, int channel) {
            m_frequency->setText(QString::number(frequencyKHz));
            m_channel->setText(QString::number(channel));
        },
        [this] { m_owner.FillChannelList(); });
    // An empty result leaves the outcome of the previous scan in place.
    if (std::optional<ScanOutcome> outcome = m_session.Scan(bandScan, settings, view))
        m_lastScan = *outcome;
}
