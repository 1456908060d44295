#pragma once
// CChannelNavigator: where the viewer is in the channel store: the list shown (TV or radio,
// setting Program/MOD), the selected row (setting Program/POS) and stepping through the shown
// list with wrap-around at both ends. The window's list shows the same view in the same order.
//
// Threads: user-interface thread only.
#include "channels/ChannelList.h"

class CChannelStore;

class CChannelNavigator {
public:
    static constexpr int kTv = 1;
    static constexpr int kRadio = 2;

    // Null: no store (nothing to navigate).
    void SetStore(CChannelStore* store) { m_store = store; }
    CChannelStore* Store() const { return m_store; }

    // The list mode as stored: 1 shows the TV view, anything else the radio view.
    int Mode() const { return m_mode; }
    void SetMode(int mode) { m_mode = mode; }
    // The store's view of the mode; null without a store.
    ChannelView* Shown() const;
    int Count() const;
    ChannelRecord* At(int row) const;
    // `index` wrapped around: past the last row the first, before the first the last; -1 for
    // an empty list.
    int Wrap(int index) const;

    int Selected() const { return m_selected; }
    void SetSelected(int row) { m_selected = row; }

    // The list mode and row where `channel` is shown, TV view first; false when it is in
    // neither.
    bool Find(const ChannelRecord* channel, int* mode, int* row) const;

private:
    CChannelStore* m_store = nullptr;
    int m_mode = kTv;
    int m_selected = 0;
};
