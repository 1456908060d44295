// The header sort on precomputed keys against the list's row-by-row sort (written out here as
// the reference): the same order of rows and records, ties and equal texts included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "channels/ChannelViewSort.h"

namespace {

std::string Lower(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The row sort as the list ran it: texts lowered at every comparison, rows (text and item
// data) swapped pair by pair in the table, the view swapped alongside when both rows are in it.
struct RowTable {
    std::vector<std::string> texts;
    std::vector<int> data;  // item data: the row's index before the sort
    ChannelView* view = nullptr;

    void Sort(int lo, int hi, bool asc) {
        if (lo >= hi) return;
        auto text = [&](int r) { return Lower(texts[r]); };
        const std::string pivot = text((lo + hi) / 2);
        int i = lo;
        int j = hi;
        while (i <= j) {
            if (asc) {
                while (i < hi && text(i) < pivot) ++i;
                while (j > lo && text(j) > pivot) --j;
            } else {
                while (i < hi && text(i) > pivot) ++i;
                while (j > lo && text(j) < pivot) --j;
            }
            if (i <= j) {
                if (text(i) != text(j)) {
                    std::swap(texts[i], texts[j]);
                    std::swap(data[i], data[j]);
                    if (i < static_cast<int>(view->size()) && j < static_cast<int>(view->size()))
                        std::swap((*view)[i], (*view)[j]);
                }
                ++i;
                --j;
            }
        }
        if (lo < j) Sort(lo, j, asc);
        if (i < hi) Sort(i, hi, asc);
    }
};

// Sorts `texts` both ways (and each way again on the result, as repeated header clicks do) and
// compares row order and view with the reference. The view may be shorter than the rows.
void ExpectSameAsRowSort(const std::vector<std::string>& texts, std::size_t viewSize,
                         const std::string& label) {
    std::vector<ChannelRecord> records(texts.size());
    ChannelView oldView;
    for (std::size_t r = 0; r < viewSize; ++r) oldView.push_back(&records[r]);
    ChannelView newView = oldView;
    RowTable table{texts, {}, &oldView};
    for (std::size_t r = 0; r < texts.size(); ++r) table.data.push_back(static_cast<int>(r));
    std::vector<std::string> rows = texts;  // the rows as the new sort leaves them

    for (bool asc : {true, true, false, false, true}) {
        const int hi = static_cast<int>(texts.size()) - 1;
        const std::vector<int> before = table.data;
        table.Sort(0, hi, asc);

        std::vector<std::string> keys;
        for (const std::string& t : rows) keys.push_back(Lower(t));
        const std::vector<int> order = SortViewByKeys(keys, newView, asc, 0, hi);
        std::vector<std::string> moved;
        for (int from : order) moved.push_back(rows[from]);
        rows = moved;

        SCOPED_TRACE(label + (asc ? " ascending" : " descending"));
        ASSERT_EQ(rows, table.texts);
        ASSERT_EQ(newView, oldView);
        for (std::size_t k = 0; k < order.size(); ++k)
            ASSERT_EQ(before[order[k]], table.data[k]) << "row " << k;
        for (std::size_t k = 0; k < keys.size(); ++k) ASSERT_EQ(keys[k], Lower(rows[k]));
    }
}

TEST(ChannelViewSort, GivesTheOrderOfTheRowByRowSort) {
    struct Case {
        const char* label;
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"one row", {"Vorn Eins"}},
        {"two equal", {"ARD", "ard"}},
        {"names", {"Vorn Eins", "alpha Zwei", "Beta Drei", "Radio Vier"}},
        {"case-only ties", {"b", "A", "a", "B", "a", "A", "b"}},
        {"all equal", {"x", "X", "x", "x", "X", "x", "X", "x", "x"}},
        {"empty texts", {"", "b", "", "a", "", ""}},
        {"channels as text", {"21", "5", "60", "21", "34", "5", "21", "100"}},
        {"providers with ties", {"ZDF", "ard", "ARD", "zdf", "RTL", "ard", "rtl", "ProSieben"}},
        {"sorted", {"a", "b", "c", "d", "e", "f", "g"}},
        {"reversed", {"g", "f", "e", "d", "c", "b", "a"}},
        {"bytes above 127", {"\xc3\xa9t\xc3\xa9", "ete", "\xc3\x89T\xc3\x89", "zed", "\xff"}},
        {"prefixes", {"abc", "ab", "a", "abcd", "", "AB"}},
    };
    for (const Case& c : cases) ExpectSameAsRowSort(c.texts, c.texts.size(), c.label);
    // The view one row short of the list: its records move only between rows it holds.
    ExpectSameAsRowSort(cases[4].texts, cases[4].texts.size() - 1, "view one short");
}

TEST(ChannelViewSort, MatchesTheRowByRowSortOnManyTies) {
    std::mt19937 rng(16);
    for (int round = 0; round < 200; ++round) {
        const int n = 1 + static_cast<int>(rng() % 60);
        const int alphabet = 1 + static_cast<int>(rng() % 6);
        std::vector<std::string> texts;
        for (int r = 0; r < n; ++r) {
            std::string t;
            const int len = static_cast<int>(rng() % 3);
            for (int k = 0; k < len; ++k) {
                const char base = (rng() % 2) ? 'a' : 'A';
                t += static_cast<char>(base + rng() % alphabet);
            }
            texts.push_back(t);
        }
        ExpectSameAsRowSort(texts, texts.size(), "round " + std::to_string(round));
    }
}

TEST(ChannelViewSort, SortsOnlyTheGivenRange) {
    std::vector<std::string> keys{"d", "c", "b", "a", "0"};
    std::vector<ChannelRecord> records(keys.size());
    ChannelView view{&records[0], &records[1], &records[2], &records[3], &records[4]};
    EXPECT_EQ(SortViewByKeys(keys, view, true, 1, 3), (std::vector<int>{0, 3, 2, 1, 4}));
    EXPECT_EQ(keys, (std::vector<std::string>{"d", "a", "b", "c", "0"}));
    EXPECT_EQ(view, (ChannelView{&records[0], &records[3], &records[2], &records[1], &records[4]}));
    // A range past the rows is held to them.
    EXPECT_EQ(SortViewByKeys(keys, view, true, -5, 50), (std::vector<int>{4, 1, 2, 3, 0}));
}

}  // namespace
