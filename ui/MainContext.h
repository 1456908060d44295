#pragma once
// What the main window works with, handed in by the application object (or by a test): the
// device, the graph manager, the channel store, the on-screen display, the settings, the
// option flags and the application's commands. The main window owns none of these.
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class CChannelStore;
class CDeviceIo;
class CGraphManager;
class CInstanceChecker;
class COsd;
class IMixerBackend;
class IProfile;

// The application object's option and state flags.
struct ViewerFlags {
    std::atomic<int> timeShifting{0};
    std::atomic<int> eventInfo{1};
    std::atomic<int> timeSync{0};
    std::atomic<int> english{1};
    std::atomic<int> closing{0};
    std::atomic<int> fullScreen{0};
    std::atomic<int> scanning{0};
    std::atomic<int> aboutOpen{0};
    bool timeShiftingPossible = false;
    // A local time offset has been received from the broadcast.
    std::atomic<int> localTimeOffsetReceived{0};
};

struct MainContext {
    CDeviceIo* device = nullptr;           // may be null: no module, nothing is tuned
    CGraphManager* graph = nullptr;        // may be null in tests of the list alone
    CChannelStore* channels = nullptr;     // required
    COsd* osd = nullptr;                   // required
    IProfile* profile = nullptr;           // required
    ViewerFlags* flags = nullptr;          // required
    CInstanceChecker* instance = nullptr;  // single-instance registration; null: none
    // Mixer backend of the two volume controllers (null: the ALSA default).
    std::shared_ptr<IMixerBackend> mixer;
    // String table (ids 250..266); default: the application's catalog.
    std::function<QString(int id)> loadString;
    // Commands for the application object: 57664 about, 57665 exit. Default: about does
    // nothing, exit closes the main window.
    std::function<void(int command)> appCommand;
    // File chooser of export (save = true) and import; answers the chosen path or empty.
    // Default: QFileDialog starting in `dataFolder`.
    std::function<QString(bool save, const QString& folder)> chooseFile;
    QString dataFolder;
    // The video window's handle is recorded in the application object.
    std::function<void(class CVideoWindow*)> videoWindowCreated;
};
