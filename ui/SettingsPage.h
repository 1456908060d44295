#pragma once
// CSettings: the settings page (dialog 207), docked beside the main window. Shows the tuner's
// frequency, lock state, signal strength and quality; holds the scan controls and the system
// switches (time shifting, program information, time synchronisation, language).
//
// Everything the page needs from the rest of the viewer comes through ISettingsOwner (the main
// window implements it), so the page runs offscreen in tests without the main window.
// The page only reads the device's status snapshot; the main window's status timer refreshes
// it.
#include "ui/DockedPage.h"
#include <QPoint>
#include <memory>

#include "app/DeviceChoice.h"
#include "channels/ScanProcedures.h"
#include "ui/ShownTuning.h"
#include "session/SessionCommands.h"
#include "ui/WindowState.h"

class IFrontEnd;
class CSettingsStore;
class CGradientProgressCtrl;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

// The page's owner: the settings store and the window's part of the scans. The session's
// options and commands come from ISessionCommands, the language from the windows' state.
// Hooks with a body may be left alone by an owner that has no such thing yet.
class ISettingsOwner {
public:
    virtual ~ISettingsOwner() = default;

    // --- the settings store: "FreqOffset"/"ON" is read on opening and written at once ---
    virtual CSettingsStore& Settings() = 0;

    // --- what the scan buttons need around the session's scan commands ---
    // Refills the main window's channel list after a scan.
    virtual void FillChannelList() {}
    // The window the scan dialog is centred over and that moves with the page.
    virtual QWidget* OwnerWindow() { return nullptr; }
    // --- the device choice ---
    // The devices found at start-up; null or empty: the page shows no device choice.
    virtual const std::vector<DeviceCandidate>* Devices() const { return nullptr; }
    // The index of the device in use, -1: none.
    virtual int ActiveDevice() const { return -1; }
};

class CSettings : public CDockedPage {
    Q_OBJECT
public:
    static constexpr int kDialogId = 207;
    static constexpr int kTimerId = 1;
    static constexpr int kTimerMs = 500;

    // Control ids (also the widgets' object names).
    enum : int {
        IDC_FREQUENCY = 1002,
        IDC_STRENGTH = 1003,
        IDC_QUALITY = 1004,
        IDC_SCAN = 1005,
        IDC_LOCKED = 1006,
        IDC_AUTOSCAN = 1007,
        IDC_CHANNEL = 1008,
        IDC_BANDWIDTH = 1023,
        IDC_TIMESHIFT = 1028,
        IDC_EVENTINFO = 1029,
        IDC_GERMAN = 1102,
        IDC_ENGLISH = 1103,
        IDC_TIMESYNC = 1104,
        IDC_FREQOFFSET = 1118,
        IDC_DEVICE = 1120,
        IDC_DEVICE_NOTE = 1121,
        IDC_DEVICE_TEXT = 1122,
    };

    // The option boxes set the session's options and the scan buttons call its commands (the
    // scans are shown by the scan dialog); the language is the windows' (`window.english`, 1:
    // English, 0: German, taking effect at the next start); the rest comes from `owner`. A
    // system that cannot do time shifting gets the box forced off and disabled.
    CSettings(IFrontEnd& device, ISessionCommands& session, ISettingsOwner& owner,
              WindowState& window, QWidget* parent = nullptr);
    ~CSettings() override;

    // One refresh of the status controls from the device (what timer 1 does every 500 ms).
    void OnTimerTick();
    bool IsTimerRunning() const { return m_timerId != 0; }
    // The controls are filled the first time the page is shown.
    bool IsInitialised() const { return m_initialised; }

    // Command handlers (the buttons call these; tests may call them directly).
    void OnScan();
    void OnAutoScan();

    // Bandwidth in MHz of the combo box's selection: 8, 7 or 6 (8 for anything else).
    int SelectedBandwidth() const;

    // What the last "&Scan" / "&Auto Scan" came to.
    ScanOutcome LastScanOutcome() const { return m_lastScan; }

protected:
    QWidget* DragCompanion() const override { return m_owner.OwnerWindow(); }
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void BuildControls();
    void InitDialog();
    void OnTimeShifting(bool checked);
    void OnEventInfo(bool checked);
    void OnTimeSync(bool checked);
    void OnLanguage();
    void OnFreqOffset(bool checked);
    void RunScan(bool bandScan);
    // The device column beside the page, when the owner lists more than the module.
    void BuildDeviceRow();
    void OnDeviceChosen(int index);

    IFrontEnd& m_device;
    CShownTuning m_shownTuning;
    ISessionCommands& m_session;
    ISettingsOwner& m_owner;
    WindowState& m_window;

    CGradientProgressCtrl* m_strength = nullptr;  // 1003
    CGradientProgressCtrl* m_quality = nullptr;   // 1004
    QRadioButton* m_locked = nullptr;             // 1006
    QComboBox* m_bandwidth = nullptr;             // 1023
    int m_timerId = 0;
    ScanOutcome m_lastScan = ScanOutcome::NoSignal;

    QLineEdit* m_frequency = nullptr;     // 1002
    QLineEdit* m_channel = nullptr;       // 1008
    QCheckBox* m_freqOffset = nullptr;    // 1118
    QCheckBox* m_timeShifting = nullptr;  // 1028
    QCheckBox* m_timeSync = nullptr;      // 1104
    QCheckBox* m_eventInfo = nullptr;     // 1029
    QRadioButton* m_german = nullptr;     // 1102
    QRadioButton* m_english = nullptr;    // 1103
    QComboBox* m_deviceBox = nullptr;     // 1120
    QLabel* m_deviceNote = nullptr;       // 1121
    QLabel* m_deviceText = nullptr;       // 1122: the chosen device's whole name

    // Dragging the page by its background moves the owner window by the same distance.
    bool m_initialised = false;
};
