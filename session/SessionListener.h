#pragma once
// What the viewer session tells the windows. Every call arrives on the user-interface thread,
// in the order the session made it (calls made on another thread are posted there).
#include <string>

#include "base/HResult.h"
#include "session/RecordingControl.h"
#include "si/EventDisplay.h"

struct ChannelRecord;

// The signal messages of the on-screen display's item 5.
enum class SignalMessage { NoSignal, TooWeak };

// The recording calls (IRecordingListener: started, ended, counting down) come from the
// session's recording control; a window without a recording view leaves them empty.
class ISessionListener : public IRecordingListener {
public:
    virtual ~ISessionListener() = default;

    // A channel switch begins: the window shows the wait cursor and stops the timers the
    // switch restarts (status tick, event end).
    virtual void OnSwitchStarted() = 0;
    // The old graph is gone: the window clears the display and selects row `index` of the
    // shown list.
    virtual void OnOldChannelGone(int index) = 0;
    // The new channel's graph runs: the window starts the status tick, shows the channel's
    // name and the arrow cursor.
    virtual void OnSwitchFinished(const ChannelRecord& channel) = 0;
    // The new channel's graph could not be built (`result`, the build's failure code); comes
    // before OnSwitchFinished. The build has already shown its message and written its log
    // line, so a window needs to do nothing; a remote control or a later retry can tell.
    virtual void OnSwitchFailed(HRESULT result) { (void)result; }

    // Signal supervision: show the message as item 5, or hide item 5.
    virtual void ShowSignalMessage(SignalMessage message) = 0;
    virtual void HideSignalMessage() = 0;

    // The shown list changed to the TV list (1) or the radio list (2, or any other value as
    // stored): the window fills its list from it.
    virtual void OnListShown(int mode) { (void)mode; }
    // A key moved the selection to row `row` while the switch guard held; the switch to it
    // comes when the guard clears.
    virtual void OnSelectionMoved(int row) { (void)row; }

    // Packets of the watched channel arrive with a good signal, but its programme's tables
    // (PAT or PMT) cannot be read, so no picture or sound comes: the window says so on the
    // picture. Once a switch, a few seconds after it.
    virtual void OnProgrammeTablesUnread() {}

    // The graph has events waiting (the window drains them and redraws the display).
    virtual void OnGraphEvents() = 0;

    // The watched service's present and following events were decoded: the window shows the
    // headings in the list row and (with showOnScreen) on the picture, hands the texts to the
    // information page and restarts its event-end timer with refreshIntervalMs. Displays of a
    // channel no longer watched are not passed on; the watched one's are passed on again when
    // the broadcast's local time offset changes their times.
    virtual void OnEventDisplay(const EventDisplay& display) { (void)display; }
};
