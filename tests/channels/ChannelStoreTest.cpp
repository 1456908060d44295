// The channel file and the store: round trip, empty and truncated files, views, moves, sort
// order, atomic save and bounded record texts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>

#include "channels/ChannelCodecs.h"
#include "channels/ChannelStore.h"
#include "tests/channels/TempDir.h"
#include "tests/common/FifoWatchdog.h"

using chtest::CTempDir;

namespace {

// Reads the raw bytes, whitespace included. A file that cannot be opened gives an empty vector,
// not an error, so the tests assert a successful save before they keep the result as a reference.
std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Replaces whatever the file held. The stream closes when the function returns, so the bytes can
// be read back by the next statement.
void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Builds a record that the caller owns until it is moved into a store. The one sid fills both
// service_id and program_number, and ch is narrowed to eight bits.
std::unique_ptr<ChannelRecord> Record(std::uint16_t sid, std::uint8_t type, const std::string& name,
                                      int ch = 21) {
    auto r = std::make_unique<ChannelRecord>();
    // Zeroes the whole record, so reserved fields and the unused tails of the text arrays hold
    // known bytes before the few fields below are set.
    std::memset(r.get(), 0, sizeof *r);
    r->service_id = sid;
    r->program_number = sid;
    r->service_type = type;
    r->channel_number = static_cast<std::uint8_t>(ch);
    r->frequency_khz = 474000;
    ChannelRecord::SetText(r->service_name, sizeof r->service_name, name);
    r->audio_count = 1;
    r->audio_pids[0] = 0x102;
    return r;
}

std::vector<std::string> Names(const ChannelView& v) {
    std::vector<std::string> n;
    for (auto* r : v) n.push_back(r->ServiceName());
    return n;
}

// Appends to what the store already holds, so a second call adds to the first one's records.
// Service ids restart at 1 on each call and may repeat then.
void Fill(CChannelStore& store, std::initializer_list<std::pair<const char*, int>> records) {
    std::uint16_t sid = 1;
    for (auto& [name, type] : records)
        store.Combined().push_back(Record(sid++, static_cast<std::uint8_t>(type), name));
    // The records went into the combined list only; the TV and radio views have to be rebuilt
    // before a test reads them.
    store.Split();
}

}  // namespace

TEST(ChannelStore, RoundTripIsByteForByteAndTvComesFirst) {
    CTempDir dir;
    CChannelStore store(dir.File("channel.dat"));
    Fill(store, {{"Radio A", 2}, {"TV A", 1}, {"Data", 3}, {"TV B", 1}});
    // An odd byte in a reserved field and an audio track choice survive unchanged.
    store.Combined()[1]->reserved4[0] = 0x5A;
    // Index 1 is still "TV A" here, because Split fills the views without reordering the combined
    // list. After Save the same record comes first, which is why it is looked up as TvList()[0]
    // further down.
    store.Combined()[1]->audio_pid = 0x1F0;
    ASSERT_TRUE(store.Save());
    const auto first = ReadAll(dir.File("channel.dat"));
    // A 7-byte header and four records of 740 bytes make 2967 bytes.
    ASSERT_EQ(first.size(), 7u + 4 * 740);
    EXPECT_EQ(first[0], 'V');
    EXPECT_EQ(first[1], '3');
    EXPECT_EQ(first[2], 0);
    // The record count starts at offset 3 with its low byte first, and takes up the rest of the
    // 7-byte header.
    EXPECT_EQ(first[3], 4);
    EXPECT_EQ(Names(store.TvList()), (std::vector<std::string>{"TV A", "Data", "TV B"}));
    // Save also regroups the list in memory: the radio record was added first and now stands last,
    // behind the three of the TV view.
    EXPECT_EQ(store.Combined()[3]->ServiceName(), "Radio A");

    CChannelStore again(dir.File("channel.dat"));
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(Names(again.RadioList()), (std::vector<std::string>{"Radio A"}));
    EXPECT_EQ(Names(again.TvList()),
              (std::vector<std::string>{"TV A", "Data", "TV B"}));  // type 3 is TV
    EXPECT_EQ(again.TvList()[0]->audio_pid, 0x1F0);
    // Saving to another path exports the loaded list. Comparing whole files also covers the
    // reserved byte 0x5A, which has no check of its own.
    ASSERT_TRUE(again.Save(dir.File("export.dat")));
    EXPECT_EQ(ReadAll(dir.File("export.dat")), first);
}

TEST(ChannelStore, NamesWrittenNowAreMarkedUtf8AndOlderNamesShowAsBefore) {
    CTempDir dir;
    CChannelStore store(dir.File("channel.dat"));
    // A record of a file written before: the broadcast's ISO/IEC 6937 bytes, marker 0.
    store.Combined().push_back(Record(1, 1, "Radio \xC8Osterreich"));
    store.Combined().push_back(Record(2, 1,
                                      "Gr\xC3\xBC\xC3\x9F"
                                      "e"));  // bytes that were UTF-8
    // A record made now: UTF-8 names, each cut to its field on a character boundary.
    auto now = Record(3, 1, "");
    std::string longName;
    for (int i = 0; i < 150; ++i) longName += "\u00F6";  // 300 bytes
    now->SetNamesUtf8("\u20AC Provider", longName);
    store.Combined().push_back(std::move(now));
    store.Split();
    ASSERT_TRUE(store.Save());
    const auto bytes = ReadAll(dir.File("channel.dat"));
    ASSERT_EQ(bytes.size(), 7u + 3 * 740);
    EXPECT_EQ(bytes[7 + 0 * 740 + 529], 0);
    EXPECT_EQ(bytes[7 + 2 * 740 + 529], ChannelRecord::kNamesUtf8);

    CChannelStore again(dir.File("channel.dat"));
    ASSERT_TRUE(again.Load());
    const auto& list = again.Combined();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_FALSE(list[0]->NamesAreUtf8());
    EXPECT_EQ(list[0]->ServiceName(), "Radio \xC8Osterreich");        // stored as it was
    EXPECT_EQ(list[0]->ServiceNameUtf8(), "Radio \u00C8Osterreich");  // shown as before
    EXPECT_EQ(list[1]->ServiceNameUtf8(), "Gr\u00FC\u00DFe");
    ASSERT_TRUE(list[2]->NamesAreUtf8());
    EXPECT_EQ(list[2]->ServiceName(),
              longName.substr(0, 254));  // 127 whole characters of 255 bytes
    EXPECT_EQ(list[2]->ServiceNameUtf8(), list[2]->ServiceName());
    EXPECT_EQ(list[2]->ProviderNameUtf8(), "\u20AC Provider");
}

TEST(ChannelStore, SevenByteFileIsAnEmptyList) {
    CTempDir dir;
    WriteAll(dir.File("c.dat"), {'V', '3', 0, 0, 0, 0, 0});
    CChannelStore store(dir.File("none.dat"));
    // Starts with a record so that the empty lists below show that Load replaced the old content,
    // rather than that nothing was ever there.
    Fill(store, {{"Old", 1}});
    ASSERT_TRUE(store.Load(dir.File("c.dat")));
    EXPECT_TRUE(store.Combined().empty());
    EXPECT_TRUE(store.TvList().empty());
    EXPECT_TRUE(store.RadioList().empty());
}

TEST(ChannelStore, ForeignOrMissingFileLeavesTheStoreUnchanged) {
    CTempDir dir;
    // Only the second byte differs from a valid header, and the count claims one record. Load has
    // to refuse it before it clears anything.
    WriteAll(dir.File("v2.dat"), {'V', '2', 0, 1, 0, 0, 0});
    CChannelStore store(dir.File("channel.dat"));
    Fill(store, {{"Kept", 1}});
    EXPECT_FALSE(store.Load(dir.File("v2.dat")));
    EXPECT_FALSE(store.Load(dir.File("missing.dat")));
    EXPECT_EQ(Names(store.TvList()), (std::vector<std::string>{"Kept"}));
}

// A named pipe as the channel file is refused at once, as an unreadable file is: the load
// does not wait for a writer.
TEST(ChannelStore, ANamedPipeIsRefusedWithoutWaiting) {
    CTempDir dir;
    const std::string fifo = dir.File("channel.dat");
    ASSERT_TRUE(vorn_test::MakeFifo(fifo));
    CChannelStore store(fifo);
    Fill(store, {{"Kept", 1}});
    bool loaded = true;
    EXPECT_TRUE(vorn_test::EndsWithoutWaiting(fifo, [&] { loaded = store.Load(); }));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(Names(store.TvList()), (std::vector<std::string>{"Kept"}));
    // Nor is the pipe replaced by an export onto it.
    EXPECT_FALSE(store.Save());
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(ChannelStore, TruncatedFileKeepsCompleteRecords) {
    CTempDir dir;
    CChannelStore store(dir.File("channel.dat"));
    Fill(store, {{"A", 1}, {"B", 1}, {"C", 2}});
    ASSERT_TRUE(store.Save());
    auto bytes = ReadAll(dir.File("channel.dat"));
    // The cuts fall 100 bytes into the third record, exactly behind the second, one byte short of
    // the first, and inside the header. They leave 2, 2, 0 and 0 records, and Load still succeeds
    // for all of them.
    for (std::size_t cut : {std::size_t(7 + 740 * 2 + 100), std::size_t(7 + 740 * 2),
                            std::size_t(7 + 739), std::size_t(5)}) {
        WriteAll(dir.File("cut.dat"),
                 std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
        CChannelStore loaded(dir.File("x.dat"));
        ASSERT_TRUE(loaded.Load(dir.File("cut.dat")));
        // The sizes are unsigned, so a cut of 5 must be caught before the subtraction, which would
        // wrap to a huge number. For 1587 bytes the result is 1580 / 740 = 2.
        const std::size_t expected = cut < 7 ? 0 : (cut - 7) / 740;
        EXPECT_EQ(loaded.Combined().size(), expected) << cut;
    }
    // A count far beyond the data reads what is there.
    bytes[6] = 0x7F;
    // With its top byte set the count reads 0x7F000003, over two billion, while the data holds
    // three records. The end of the data has to stop the loader, not the count.
    WriteAll(dir.File("big.dat"), bytes);
    CChannelStore loaded(dir.File("x.dat"));
    ASSERT_TRUE(loaded.Load(dir.File("big.dat")));
    EXPECT_EQ(loaded.Combined().size(), 3u);
}

TEST(ChannelStore, RecordTextsWithoutTerminatorAreBounded) {
    ChannelRecord r;
    // No byte is zero now, so a text getter that looked only for a terminator would run on into
    // the next field.
    std::memset(&r, 'x', sizeof r);
    EXPECT_EQ(r.ServiceName().size(), 256u);
    EXPECT_EQ(r.ProviderName().size(), 256u);
    EXPECT_EQ(r.AudioLanguage(0).size(), 4u);
    // Index 32 is one past the last audio entry and gives an empty text instead of reading beyond
    // the array.
    EXPECT_EQ(r.AudioLanguage(32), "");
    r.audio_count = 1000;
    // The stored count comes from a file and can be any number; the getter holds it to 0..32, so
    // loops over the audio entries stay inside the arrays.
    EXPECT_EQ(r.AudioCount(), 32);
    r.audio_count = -5;
    EXPECT_EQ(r.AudioCount(), 0);
}

TEST(ChannelStore, MoveRecordPutsInFrontOfTheTarget) {
    struct Case {
        int from, to;
        bool changes;
        std::vector<std::string> order;
    };
    // Both positions count rows before the move. For 0 to 2, A is taken out and put in front of C,
    // which has moved up to row 1, so A ends at row 1 and not at 2.
    const std::vector<Case> cases = {
        {2, 0, true, {"C", "A", "B", "D"}},  // third onto first: first
        {0, 2, true, {"B", "A", "C", "D"}},  // first onto third: second
        {3, 1, true, {"A", "D", "B", "C"}},
        {1, 1, false, {"A", "B", "C", "D"}},  // onto itself: nothing
        {0, 4, false, {"A", "B", "C", "D"}},  // out of range: nothing
    };
    for (const auto& c : cases) {
        CChannelStore store("/nonexistent/channel.dat");
        // The radio record makes five in the combined list but only four TV rows. Target 4 is
        // therefore a valid combined index, yet out of range for the view, and it is the view that
        // counts.
        Fill(store, {{"A", 1}, {"B", 1}, {"C", 1}, {"D", 1}, {"R", 2}});
        EXPECT_EQ(store.MoveRecord(c.from, c.to, CChannelStore::kViewTv), c.changes);
        EXPECT_EQ(Names(store.CurrentList(1)), c.order) << c.from << "->" << c.to;
        EXPECT_EQ(Names(store.CurrentList(2)), (std::vector<std::string>{"R"}));
    }
}

TEST(ChannelStore, SortByChannelTextPuts21Before5Before69) {
    CChannelStore store("/nonexistent/channel.dat");
    store.Combined().push_back(Record(1, 1, "x", 69));
    store.Combined().push_back(Record(2, 1, "y", 5));
    store.Combined().push_back(Record(3, 1, "z", 21));
    store.Split();
    store.SortView(
        1, [](const ChannelRecord& r) { return std::to_string(r.channel_number); }, true);
    std::vector<int> order;
    for (auto* r : store.TvList()) order.push_back(r->channel_number);
    // The keys compare as text, character by character: "21" is before "5" because '2' is below
    // '5'. By number, 5 would come first.
    EXPECT_EQ(order, (std::vector<int>{21, 5, 69}));
    store.SortView(
        1, [](const ChannelRecord& r) { return r.ServiceName(); }, false);
    EXPECT_EQ(Names(store.TvList()), (std::vector<std::string>{"z", "y", "x"}));
}

TEST(ChannelStore, DeleteAndDeleteAllWriteWhatIsLeft) {
    CTempDir dir;
    CChannelStore store(dir.File("channel.dat"));
    Fill(store, {{"A", 1}, {"B", 1}, {"R", 2}});
    // The index counts within the given view: row 0 of view 2 is R, although A is first in the
    // combined list.
    EXPECT_TRUE(store.DeleteRecord(0, 2));
    EXPECT_FALSE(store.DeleteRecord(5, 1));
    EXPECT_EQ(store.Combined().size(), 2u);
    store.DeleteAll();
    ASSERT_TRUE(store.Save());
    // An emptied store still writes a header with count zero, the same seven bytes that load as an
    // empty list.
    EXPECT_EQ(ReadAll(dir.File("channel.dat")),
              (std::vector<std::uint8_t>{'V', '3', 0, 0, 0, 0, 0}));
}

// A save that cannot complete leaves the old file exactly as it was and no temporary behind.
TEST(ChannelStore, FailedSaveKeepsTheOldFile) {
    if (geteuid() == 0) {
        // root ignores folder permissions; use a path whose folder does not exist instead.
        CChannelStore store("/nonexistent-folder/channel.dat");
        Fill(store, {{"A", 1}});
        EXPECT_FALSE(store.Save());
    }
    CTempDir dir;
    CChannelStore store(dir.File("channel.dat"));
    Fill(store, {{"Old", 1}});
    ASSERT_TRUE(store.Save());
    const auto before = ReadAll(dir.File("channel.dat"));
    // Makes the list in memory differ from the file, so a failed save that had touched channel.dat
    // would show in the comparison.
    Fill(store, {{"New", 1}});
    // The target is a folder: the rename cannot replace it.
    std::filesystem::create_directory(dir.File("blocked.dat"));
    EXPECT_FALSE(store.Save(dir.File("blocked.dat")));
    EXPECT_EQ(ReadAll(dir.File("channel.dat")), before);
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.Path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 2);  // channel.dat and the folder, no temporary left
    if (geteuid() != 0) {
        // Without write permission on the folder no file can be created or renamed in it, though
        // channel.dat itself stays writable. A save that wrote in place would succeed here, so the
        // expected failure shows that it goes through a temporary file.
        std::filesystem::permissions(
            dir.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_FALSE(store.Save());
        // Write permission has to come back before the test ends, or the temporary folder could
        // not be emptied and removed.
        std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_all);
        EXPECT_EQ(ReadAll(dir.File("channel.dat")), before);
    }
}

// Every entry of a folder, to see that a save leaves no temporary behind.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // A directory iterator gives its entries in no particular order, so they are sorted to be
    // comparable with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// A channel.dat without any write bit is the user's "do not touch": Save leaves it byte for byte
// (and keeps its inode), also for root, who passes every access check.
TEST(ChannelStore, ReadOnlyFileIsLeftAsItWas) {
    namespace fs = std::filesystem;
    for (const fs::perms mode :
         {fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
          fs::perms::owner_read, fs::perms::none}) {
        // The mode shows in decimal in a failure message: 0444 as 292, 0400 as 256.
        SCOPED_TRACE(static_cast<int>(mode));
        CTempDir dir;
        const std::string file = dir.File("channel.dat");
        CChannelStore store(file);
        Fill(store, {{"Old", 1}});
        ASSERT_TRUE(store.Save());
        const auto before = ReadAll(file);
        fs::permissions(file, mode);
        struct stat old {};
        // stat needs no permission on the file itself, so it works even for the mode without any
        // bits.
        ASSERT_EQ(::stat(file.c_str(), &old), 0);

        Fill(store, {{"New", 1}, {"Radio", 2}});
        EXPECT_FALSE(store.Save());
        struct stat now {};
        ASSERT_EQ(::stat(file.c_str(), &now), 0);
        // A rename over the file would bring a new inode even if the bytes and the mode were the
        // same.
        EXPECT_EQ(now.st_ino, old.st_ino) << "replaced";
        EXPECT_EQ(now.st_mode, old.st_mode);
        // Must come after the mode check and before the read: without read permission ReadAll
        // would return nothing for an ordinary user.
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(ReadAll(file), before);
        EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"channel.dat"});
        // The refused save costs nothing in memory: the new record is still in the list, and
        // "Radio" is in the other view.
        EXPECT_EQ(Names(store.TvList()), (std::vector<std::string>{"Old", "New"}));
    }
}

// A channel.dat that is a symbolic link (relative or absolute, or a chain of them) is written
// through the link: the file it points to is replaced in its own folder, the link stays a link.
TEST(ChannelStore, SymlinkedFileIsWrittenThroughTheLink) {
    namespace fs = std::filesystem;
    CTempDir dir;
    fs::create_directory(dir.File("real"));
    fs::create_directory(dir.File("data"));
    const std::string target = dir.File("real/channel.dat");
    struct Case {
        const char* name;
        std::function<void(const std::string& link)> make;
    };
    // A relative link is resolved from the folder that holds it, here data, and not from the
    // working directory. The chain needs two steps: channel.dat to hop, then hop to the real file.
    const Case cases[] = {
        {"relative",
         [](const std::string& link) { fs::create_symlink("../real/channel.dat", link); }},
        {"absolute", [&](const std::string& link) { fs::create_symlink(target, link); }},
        {"chain",
         [&](const std::string& link) {
             fs::create_symlink(target, dir.File("data/hop"));
             fs::create_symlink("hop", link);
         }},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir.File("data/hop"));
        // Resets the target to an empty list, so the name read back below can only come from this
        // round's save.
        WriteAll(target, {'V', '3', 0, 0, 0, 0, 0});
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
        const std::string link = dir.File("data/channel.dat");
        // Removes the link itself and not the file behind it. It has to go first, since creating a
        // link over an existing name fails.
        fs::remove(link);
        c.make(link);

        CChannelStore store(link);
        const std::string name = "Round " + std::to_string(++round);
        Fill(store, {{name.c_str(), 1}});
        ASSERT_TRUE(store.Save());
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask,
                  fs::perms::owner_read | fs::perms::owner_write);
        // Reads the real path and not the link, to show that the data arrived in the folder the
        // link points to.
        CChannelStore back(target);
        ASSERT_TRUE(back.Load());
        EXPECT_EQ(Names(back.TvList()), std::vector<std::string>{name});
        EXPECT_EQ(Entries(dir.File("real")), std::vector<std::string>{"channel.dat"});
    }

    // A link to a read-only file keeps both; a link to nothing yet makes the file it names; a
    // loop of links is no file at all.
    CChannelStore store(dir.File("data/channel.dat"));
    // The link left by the last round is the chain, so the checks from here on pass through two
    // links.
    Fill(store, {{"Late", 1}});
    const auto before = ReadAll(target);
    fs::permissions(target, fs::perms::owner_read);
    EXPECT_FALSE(store.Save());
    fs::permissions(target, fs::perms::owner_all);
    EXPECT_EQ(ReadAll(target), before);

    // Now the chain ends at a name that does not exist. Save has to create that file and not put a
    // regular file in place of the link.
    fs::remove(target);
    ASSERT_TRUE(store.Save());
    EXPECT_TRUE(fs::is_regular_file(target));
    EXPECT_TRUE(fs::is_symlink(dir.File("data/channel.dat")));

    fs::create_symlink("loop-b", dir.File("data/loop-a"));
    fs::create_symlink("loop-a", dir.File("data/loop-b"));
    // Neither link ever reaches a file, so following them has to end in a failed save rather than
    // go on forever.
    EXPECT_FALSE(store.Save(dir.File("data/loop-a")));
    EXPECT_TRUE(fs::is_symlink(dir.File("data/loop-a")));
}

TEST(ChannelStore, DefaultPathFollowsTheDataFolder) {
    // The program's own variable names the data folder directly, while XDG_DATA_HOME below gets a
    // VornTV subfolder appended. The first is unset in between so that the second lookup is the
    // one tested.
    setenv("VORNTV_DATA_DIR", "/some/where", 1);
    EXPECT_EQ(CChannelStore::DefaultFilePath(), "/some/where/channel.dat");
    unsetenv("VORNTV_DATA_DIR");
    setenv("XDG_DATA_HOME", "/xdg", 1);
    EXPECT_EQ(CChannelStore::DefaultFilePath(), "/xdg/VornTV/channel.dat");
}

// The codecs live in the reserved bytes 4..6, 538..539 and 734..735 of a record, and only
// there; a record of a file written before (zeros) reads as MPEG-2 video with MPEG audio, and
// values this viewer does not know read the same way.
TEST(ChannelStore, CodecBytesRoundTripAtTheirOffsetsAndZeroMeansMpeg) {
    using namespace channel_codecs;
    CTempDir dir;
    CChannelStore store(dir.File("channel.dat"));
    Fill(store, {{"HD", 1}, {"Old", 1}});
    ChannelRecord& hd = *store.Combined()[0];
    const ChannelRecord before = hd;
    hd.audio_count = 12;
    SetVideoCodec(hd, VideoCodec::Hevc);
    const AudioCodec tracks[12] = {AudioCodec::Mpeg,  AudioCodec::Ac3,   AudioCodec::Eac3,
                                   AudioCodec::Aac,   AudioCodec::HeAac, AudioCodec::Mpeg,
                                   AudioCodec::Eac3,  AudioCodec::Aac,   AudioCodec::Ac3,
                                   AudioCodec::HeAac, AudioCodec::Mpeg,  AudioCodec::Eac3};
    for (int k = 0; k < 12; ++k) {
        EXPECT_TRUE(SetAudioCodec(hd, k, tracks[k]));
        hd.audio_pids[k] = static_cast<std::uint16_t>(0x200 + k);
    }
    EXPECT_FALSE(SetAudioCodec(hd, 12, AudioCodec::Ac3));  // no byte for it
    EXPECT_TRUE(SetAudioCodec(hd, 12, AudioCodec::Mpeg));
    hd.audio_pid = 0x202;
    ASSERT_TRUE(store.Save());

    const auto bytes = ReadAll(dir.File("channel.dat"));
    ASSERT_EQ(bytes.size(), 7u + 2 * 740);
    const std::uint8_t* r = bytes.data() + 7;
    const std::pair<int, int> expected[] = {{4, 0x02},   {5, 0x30},   {6, 0x14},  {538, 0x02},
                                            {539, 0x14}, {734, 0x23}, {735, 0x40}};
    for (auto [offset, value] : expected) EXPECT_EQ(r[offset], value) << offset;
    // Everything else is what the record held without codecs.
    ChannelRecord plain;
    std::memcpy(&plain, r, sizeof plain);
    for (auto [offset, value] : expected) reinterpret_cast<std::uint8_t*>(&plain)[offset] = 0;
    plain.audio_count = before.audio_count;
    plain.audio_pid = before.audio_pid;
    std::memcpy(plain.audio_pids, before.audio_pids, sizeof plain.audio_pids);
    EXPECT_EQ(std::memcmp(&plain, &before, sizeof plain), 0);

    CChannelStore again(dir.File("channel.dat"));
    ASSERT_TRUE(again.Load());
    const ChannelRecord* loaded = nullptr;
    const ChannelRecord* old = nullptr;
    for (const auto& rec : again.Combined())
        (rec->ServiceName() == "HD" ? loaded : old) = rec.get();
    ASSERT_TRUE(loaded && old);
    EXPECT_EQ(VideoCodecOf(*loaded), VideoCodec::Hevc);
    for (int k = 0; k < 12; ++k) EXPECT_EQ(AudioCodecOfTrack(*loaded, k), tracks[k]) << k;
    EXPECT_EQ(AudioCodecOfTrack(*loaded, 12), AudioCodec::Mpeg);
    EXPECT_EQ(CurrentAudioCodec(*loaded), AudioCodec::Eac3);

    EXPECT_EQ(VideoCodecOf(*old), VideoCodec::Mpeg2);
    EXPECT_EQ(CurrentAudioCodec(*old), AudioCodec::Mpeg);
    for (int k = 0; k < ChannelRecord::kMaxAudio; ++k)
        EXPECT_EQ(AudioCodecOfTrack(*old, k), AudioCodec::Mpeg);

    ChannelRecord odd = *old;
    odd.reserved0[0] = 0x07;
    odd.reserved0[1] = 0xF9;
    EXPECT_EQ(VideoCodecOf(odd), VideoCodec::Mpeg2);
    EXPECT_EQ(AudioCodecOfTrack(odd, 0), AudioCodec::Mpeg);
    EXPECT_EQ(AudioCodecOfTrack(odd, 1), AudioCodec::Mpeg);
    EXPECT_EQ(AudioCodecOfTrack(odd, -1), AudioCodec::Mpeg);
}
