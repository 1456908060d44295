/*
 * Translates between rows of the shown list and channel records, asking the store for the view on
 * each call, so a row holds only for the list as it is at that moment.
 */
#include "session/ChannelNavigator.h"

#include <algorithm>

#include "channels/ChannelStore.h"

ChannelView* CChannelNavigator::Shown() const {
    if (!m_store) return nullptr;
    return &m_store->CurrentList(m_mode == kTv ? CChannelStore::kViewTv
                                               : CChannelStore::kViewRadio);
}

int CChannelNavigator::Count() const {
    const ChannelView* view = Shown();
    return view ? static_cast<int>(view->size()) : 0;
}

ChannelRecord* CChannelNavigator::At(int row) const {
    const ChannelView* view = Shown();
    if (!view || row < 0 || row >= static_cast<int>(view->size())) return nullptr;
    return (*view)[row];
}

int CChannelNavigator::Wrap(int index) const {
    const int count = Count();
    if (count == 0) return -1;
    // An overshoot of any size lands on the opposite end, not on a remainder: with 5 rows, 5 and 7
    // both give 0, and -1 gives 4.
    if (index > count - 1) return 0;
    if (index < 0) return count - 1;
    return index;
}

bool CChannelNavigator::Find(const ChannelRecord* channel, int* mode, int* row) const {
    if (!m_store || !channel) return false;
    for (int m : {kTv, kRadio}) {
        const ChannelView& view =
            m_store->CurrentList(m == kTv ? CChannelStore::kViewTv : CChannelStore::kViewRadio);
        // Compares pointers, so a copy of a record is not found; mode and row are written only on
        // a match.
        const auto it = std::find(view.begin(), view.end(), channel);
        if (it == view.end()) continue;
        *mode = m;
        *row = static_cast<int>(it - view.begin());
        return true;
    }
    return false;
}
