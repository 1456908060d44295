#include "channels/ChannelViewSort.h"

#include <numeric>
#include <utility>

std::vector<int> SortViewByKeys(std::vector<std::string>& keys, ChannelView& view, bool ascending,
                                int lo, int hi) {
    const int count = static_cast<int>(keys.size());
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    if (lo < 0) lo = 0;
    if (hi > count - 1) hi = count - 1;
    const int viewSize = static_cast<int>(view.size());
    // The two parts of a partition never overlap, so the order in which they are sorted does
    // not change the result; a list of pending ranges keeps deep partitions off the call stack.
    std::vector<std::pair<int, int>> pending;
    if (lo < hi) pending.emplace_back(lo, hi);
    while (!pending.empty()) {
        const auto [first, last] = pending.back();
        pending.pop_back();
        // A copy: the middle row may be swapped away while the partition runs.
        const std::string pivot = keys[(first + last) / 2];
        int i = first;
        int j = last;
        while (i <= j) {
            if (ascending) {
                while (i < last && keys[i] < pivot) ++i;
                while (j > first && keys[j] > pivot) --j;
            } else {
                while (i < last && keys[i] > pivot) ++i;
                while (j > first && keys[j] < pivot) --j;
            }
            if (i <= j) {
                if (keys[i] != keys[j]) {
                    std::swap(keys[i], keys[j]);
                    std::swap(order[i], order[j]);
                    if (i < viewSize && j < viewSize) std::swap(view[i], view[j]);
                }
                ++i;
                --j;
            }
        }
        if (i < last) pending.emplace_back(i, last);
        if (first < j) pending.emplace_back(first, j);
    }
    return order;
}
