#pragma once
// SortViewByKeys: the channel list's header sort, run over precomputed sort keys (one per row,
// already lower-cased by the caller) instead of over the list's cells.
//
// A quicksort on keys[lo..hi]: the pivot is the key of the middle row ((lo + hi) / 2); i runs
// up from lo while its key sorts before the pivot, j down from hi while its key sorts after it
// (the comparisons reversed for descending); rows i and j are swapped only when their keys
// differ, and both step on; then lo..j and i..hi are sorted the same way. Keys compare byte by
// byte. Rows with equal keys therefore end up in the same places as a sort that swaps the rows
// of the shown list one pair at a time, which the list has always done.
//
// The view's records are swapped along with their keys when both rows lie inside the view (the
// view normally has one record per key). The answer is the new row order: entry k is the index,
// before the sort, of the row now at k, so a shown list can move its rows into place at once.
#include <string>
#include <vector>

#include "channels/ChannelList.h"

std::vector<int> SortViewByKeys(std::vector<std::string>& keys, ChannelView& view, bool ascending,
                                int lo, int hi);
