#pragma once
// CChannelStore: the channel list of the viewer. The combined list owns every ChannelRecord;
// the TV and radio views hold pointers into it and define the order shown. After every Load
// and Save the combined list is exactly the TV view followed by the radio view.
//
// channel.dat: 'V' '3' 0x00, u32 little-endian count N, N raw 740-byte records (TV view in
// order, then radio view in order).
//
// Thread use: the user-interface thread; a running scan merges into Combined() from its
// thread while no list command may run (the scan's caller holds them off), and Split runs
// after it ended.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "channels/ChannelList.h"

class CChannelStore {
public:
    static constexpr int kViewTv = 1;
    static constexpr int kViewRadio = 2;

    explicit CChannelStore(std::string defaultPath = {});
    CChannelStore(const CChannelStore&) = delete;
    CChannelStore& operator=(const CChannelStore&) = delete;

    // channel.dat in the data folder: $VORNTV_DATA_DIR, else $XDG_DATA_HOME/VornTV, else
    // ~/.local/share/VornTV.
    static std::string DefaultFilePath();
    void SetDefaultPath(std::string path) { m_defaultPath = std::move(path); }
    const std::string& DefaultPath() const { return m_defaultPath; }

    // Reads the file (the default path when empty) and replaces the whole store. A file that
    // cannot be opened or does not start with "V3\0" leaves the store unchanged (false).
    // A truncated file keeps the complete records before its end.
    bool Load(const std::string& path = {});
    // Rebuilds the views from the combined list: service_type 2 is radio, anything else TV.
    void Split();
    // Rebuilds the combined list from the views and writes it (the default path when empty).
    // The file is replaced atomically: on any failure the old file stays as it was and false
    // is returned (no message). A file the user may not write (no write access, or no write
    // bit in its mode) is not replaced: nothing changes. A symbolic link is followed, and the
    // file it points to is replaced in its own folder.
    bool Save(const std::string& path = {});

    // The TV view for view 1, the radio view for any other.
    ChannelView& CurrentList(int view);
    // Takes the record at `from` out of the view and puts it in front of the record that was
    // at `to` (positions before the move). False when nothing changes (from == to, or a
    // position out of range); the caller saves only on true.
    bool MoveRecord(int from, int to, int view);
    // Takes the record out of the view and destroys it. False for a position out of range.
    bool DeleteRecord(int position, int view);
    // Destroys every record of both views.
    void DeleteAll();
    // Puts the view into the order of its records' texts (e.g. a list column), compared
    // case-insensitively as texts under the user's locale ("21" < "5" < "69").
    void SortView(int view, const std::function<std::string(const ChannelRecord&)>& key,
                  bool ascending);

    ChannelList& Combined() { return m_all; }
    const ChannelList& Combined() const { return m_all; }
    ChannelView& TvList() { return m_tv; }
    ChannelView& RadioList() { return m_radio; }

    // The channel file format, for tests and fuzzing. Parse replaces `out` only on success.
    static bool ParseFile(const std::uint8_t* data, std::size_t size, ChannelList& out);
    static std::vector<std::uint8_t> Serialize(const ChannelView& tv, const ChannelView& radio);

private:
    void RebuildCombined();

    ChannelList m_all;
    ChannelView m_tv;
    ChannelView m_radio;
    std::string m_defaultPath;
};
