#pragma once
// What the main window works with, handed in by the application object (or by a test): the
// viewer session (device, graph manager, options), the windows' state, the channel store, the
// on-screen display, the settings store and the application's commands. The main window owns
// none of these.
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "app/DeviceChoice.h"

class CChannelStore;
class CInstanceChecker;
class CPlayerControl;
class COsd;
class CSettingsStore;
class CViewerSession;
class CVideoWindow;
struct WindowState;
class IMixerBackend;
class IRecordingChooser;

struct MainContext {
    CViewerSession* session = nullptr;     // required; its device may be null (nothing tuned)
    CChannelStore* channels = nullptr;     // required
    COsd* osd = nullptr;                   // required
    WindowState* window = nullptr;         // required
    CSettingsStore* settings = nullptr;    // required
    CInstanceChecker* instance = nullptr;  // single-instance registration; null: none
    // The desktop player controls (MPRIS) the window lends itself to; null: none.
    CPlayerControl* player = nullptr;
    // Mixer backend of the two volume controllers (null: the ALSA default).
    std::shared_ptr<IMixerBackend> mixer;
    // String table (ids 250..266); default: the application's catalog.
    std::function<QString(int id)> loadString;
    // Commands for the application object: 57664 about, 57665 exit. Default: about does
    // nothing, exit closes the main window.
    std::function<void(int command)> appCommand;
    // File chooser of export (save = true) and import; answers the chosen path or empty. It
    // gets the proposed file of an export (documents folder, dated name) or the folder an
    // import starts in (`dataFolder`). Default: QFileDialog.
    std::function<QString(bool save, const QString& folder)> chooseFile;
    QString dataFolder;
    // The recording page's choosers of a recording and of the folder (borrowed); null: the
    // file dialogs.
    IRecordingChooser* recordingChooser = nullptr;
    // The devices found at start-up and the index of the one in use, for the settings page
    // (empty: the page shows no device choice).
    std::vector<DeviceCandidate> devices;
    int activeDevice = -1;
    // The video window's handle is recorded in the application object.
    std::function<void(CVideoWindow*)> videoWindowCreated;
};
