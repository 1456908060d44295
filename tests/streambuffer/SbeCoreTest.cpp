// The stream buffer's core without elements: the picture scanner, the settings the key holds,
// the profile, and the ring of backing files with its index and bounds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/common/TempFolder.h"
#include "filter/streambuffer/MpegPictureScanner.h"
#include "filter/streambuffer/NalPictureScanner.h"
#include "filter/streambuffer/StreamBufferKey.h"
#include "filter/streambuffer/StreamBufferProfile.h"
#include "filter/streambuffer/StreamBufferRing.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder per test; the test fails when it cannot be made.
class TempFolder {
public:
    const std::string& Path() const { return m_folder.Path(); }

private:
    // Tests declare the folder before the ring or key that uses it, so it is destroyed after them.
    vorn_test::CTempFolder m_folder{"vorn-sbe-core"};
};

constexpr std::int64_t kSecond = 10'000'000;

// Sets only the sync byte and the PID; everything else stays 0xFF. PID 0x41 gives 47 00 41. The
// PID is not masked, so it must fit in 13 bits to leave the flags above it clear.
std::vector<std::uint8_t> Packets(int count, std::uint16_t pid) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * 188, 0xFF);
    for (int i = 0; i < count; ++i) {
        bytes[i * 188] = 0x47;
        bytes[i * 188 + 1] = static_cast<std::uint8_t>(pid >> 8);
        bytes[i * 188 + 2] = static_cast<std::uint8_t>(pid);
    }
    return bytes;
}

// Writes `seconds` of stream: ten packets per 100 ms, a key point every 500 ms.
void WriteSeconds(CStreamBufferRing& ring, std::int64_t fromSecond, int seconds) {
    // One packet of PID 0 plays the tables. It is offered before each batch of data, marked as
    // header by the last argument, yet a file is expected to open with it once and go straight on
    // to data.
    const std::vector<std::uint8_t> header = Packets(1, 0);
    const std::vector<std::uint8_t> data = Packets(10, 0x41);
    for (int step = 0; step < seconds * 10; ++step) {
        // Second 30, step 5 gives 305,000,000, that is 30.5 s. The last step of a call lies 100 ms
        // before its end.
        const std::int64_t time = fromSecond * kSecond + step * kSecond / 10;
        ring.Write(header.data(), header.size(), time, false, true);
        // Steps 0 and 5 of each second are key points, the places where a new file may begin.
        ring.Write(data.data(), data.size(), time, step % 5 == 0, false);
    }
    ring.Flush();
}

StreamBufferSettings Settings(std::uint32_t min, std::uint32_t max, std::uint32_t duration) {
    StreamBufferSettings settings;
    settings.minFiles = min;
    settings.maxFiles = max;
    settings.durationSeconds = duration;
    // No reserve, so the free space of the test machine does not end the buffering.
    settings.freeSpaceReserveMiB = 0;
    return settings;
}

}  // namespace

TEST(MpegPictureScanner, MarksIPicturesAfterASequenceHeaderEvenWhenSplit) {
    // sequence header, GOP, I picture; then a P picture; then an I picture without a
    // sequence header (a decoder could not start there).
    const std::vector<std::uint8_t> stream = {
        0x00, 0x00, 0x01, 0xB3, 0x16, 0x01, 0x20, 0x13,  // sequence header
        0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x00,  // GOP
        0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8,  // picture, coding type 1 (I)
        0x00, 0x00, 0x01, 0x00, 0x00, 0x50, 0xFF, 0xF8,  // picture, coding type 2 (P)
        0x00, 0x00, 0x01, 0x00, 0x00, 0x88, 0xFF, 0xF8,  // picture, coding type 1 (I)
    };
    // Sizes 1 to 3 cut through the 4-byte start codes. The first picture's start code is at offset
    // 16 and its coding type in byte 21, so 21 cuts just before that byte and 22 just after it.
    // The last size passes the stream whole.
    for (std::size_t split : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{21},
                              std::size_t{22}, stream.size()}) {
        CMpegPictureScanner scanner;
        int keyBuffers = 0;
        for (std::size_t at = 0; at < stream.size(); at += split) {
            const std::size_t n = std::min(split, stream.size() - at);
            if (scanner.Scan(stream.data() + at, n)) ++keyBuffers;
        }
        EXPECT_EQ(scanner.Pictures(), 3u) << "split " << split;
        EXPECT_EQ(scanner.KeyPictures(), 1u) << "split " << split;
        EXPECT_EQ(keyBuffers, 1) << "split " << split;
    }
}

// The key pictures of H.264 and HEVC byte streams: an IDR (H.264 NAL type 5) or IRAP (HEVC
// types 16..21) picture with its parameter sets since the previous picture. Each case is a
// stream of NAL units (start code, header byte(s), the first payload byte: 0x80 = first slice
// of a picture, 0x00 = a later slice) and the pictures and key pictures in it; each is also
// fed in pieces of one, two and five bytes (start codes split across buffers).
TEST(NalPictureScanner, MarksIdrAndIrapPicturesAfterTheirParameterSets) {
    using Syntax = CNalPictureScanner::Syntax;
    using Unit = std::vector<std::uint8_t>;
    const Unit h264Sps{0x67, 0x42}, h264Pps{0x68, 0xCE}, h264Aud{0x09, 0xF0}, h264Sei{0x06, 0x05};
    const Unit h264Idr{0x65, 0x88}, h264IdrNext{0x65, 0x00}, h264P{0x41, 0x9A};
    const Unit h264PNext{0x41, 0x00}, h264Slice2{0x01, 0x80};  // type 1, other nal_ref_idc
    auto hevc = [](int type, std::uint8_t first) {
        return Unit{static_cast<std::uint8_t>(type << 1), 0x01, first};
    };
    struct Case {
        const char* what;
        Syntax syntax;
        std::vector<Unit> units;
        std::uint64_t pictures, keys;
    };
    const Case cases[] = {
        {"H.264: AUD SPS PPS SEI IDR, P, P",
         Syntax::H264,
         {h264Aud, h264Sps, h264Pps, h264Sei, h264Idr, h264P, h264Slice2},
         3,
         1},
        {"H.264: an IDR of two slices is one picture",
         Syntax::H264,
         {h264Sps, h264Pps, h264Idr, h264IdrNext, h264P, h264PNext},
         2,
         1},
        {"H.264: an IDR without parameter sets is no key", Syntax::H264, {h264P, h264Idr}, 2, 0},
        {"H.264: an IDR after SPS only is no key", Syntax::H264, {h264Sps, h264Idr}, 1, 0},
        {"H.264: parameter sets count until the next picture only",
         Syntax::H264,
         {h264Sps, h264Pps, h264P, h264Idr, h264Sps, h264Pps, h264Idr},
         3,
         1},
        {"HEVC: VPS SPS PPS IDR_W_RADL, TRAIL_R",
         Syntax::Hevc,
         {hevc(32, 0x0C), hevc(33, 0x01), hevc(34, 0xC1), hevc(19, 0x80), hevc(1, 0x80)},
         2,
         1},
        {"HEVC: each IRAP type 16..21 after its parameter sets",
         Syntax::Hevc,
         {hevc(32, 0),    hevc(33, 0),    hevc(34, 0),    hevc(16, 0x80), hevc(32, 0),
          hevc(33, 0),    hevc(34, 0),    hevc(17, 0x80), hevc(32, 0),    hevc(33, 0),
          hevc(34, 0),    hevc(18, 0x80), hevc(32, 0),    hevc(33, 0),    hevc(34, 0),
          hevc(20, 0x80), hevc(32, 0),    hevc(33, 0),    hevc(34, 0),    hevc(21, 0x80)},
         5,
         5},
        {"HEVC: CRA without VPS is no key; RASL and reserved types are not IRAP",
         Syntax::Hevc,
         {hevc(33, 0), hevc(34, 0), hevc(21, 0x80), hevc(32, 0), hevc(33, 0), hevc(34, 0),
          hevc(8, 0x80), hevc(32, 0), hevc(33, 0), hevc(34, 0), hevc(22, 0x80)},
         2,
         0},
        {"HEVC: a second slice of an IRAP is the same picture",
         Syntax::Hevc,
         {hevc(32, 0), hevc(33, 0), hevc(34, 0), hevc(19, 0x80), hevc(19, 0x00), hevc(0, 0x80)},
         2,
         1},
        // H.264 bytes read as HEVC: type 5 becomes HEVC type 50 (unspecified): nothing.
        {"H.264 read as HEVC finds no key", Syntax::Hevc, {h264Sps, h264Pps, h264Idr}, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> stream;
        bool four = false;
        for (const Unit& u : c.units) {
            // Three- and four-byte start codes alike.
            if (four) stream.push_back(0x00);
            four = !four;
            stream.insert(stream.end(), {0x00, 0x00, 0x01});
            stream.insert(stream.end(), u.begin(), u.end());
            stream.insert(stream.end(), {0x11, 0x22});  // more of the unit
        }
        for (std::size_t split : {std::size_t{1}, std::size_t{2}, std::size_t{5}, stream.size()}) {
            CNalPictureScanner scanner(c.syntax);
            std::uint64_t keyBuffers = 0;
            for (std::size_t at = 0; at < stream.size(); at += split) {
                const std::size_t n = std::min(split, stream.size() - at);
                if (scanner.Scan(stream.data() + at, n)) ++keyBuffers;
            }
            EXPECT_EQ(scanner.Pictures(), c.pictures) << c.what << ", split " << split;
            EXPECT_EQ(scanner.KeyPictures(), c.keys) << c.what << ", split " << split;
            if (split == stream.size()) EXPECT_EQ(keyBuffers, c.keys > 0 ? 1u : 0u) << c.what;
        }
    }
    // After a discontinuity the parameter sets seen before it no longer count.
    CNalPictureScanner scanner(Syntax::H264);
    const std::vector<std::uint8_t> sets{0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE};
    const std::vector<std::uint8_t> idr{0, 0, 1, 0x65, 0x88, 0x12};
    scanner.Scan(sets.data(), sets.size());
    scanner.Reset();
    EXPECT_FALSE(scanner.Scan(idr.data(), idr.size()));
    scanner.Scan(sets.data(), sets.size());
    EXPECT_TRUE(scanner.Scan(idr.data(), idr.size()));
}

TEST(StreamBufferSettings, KeyValuesOutsideTheLimitsKeepTheDefaults) {
    struct Case {
        const char* min;
        const char* max;
        const char* duration;
        std::uint32_t wantMin, wantMax, wantDuration;
    } cases[] = {
        {"4", "6", "900", 4, 6, 900},
        {"7", "6", "14", 4, 6, 300},   // min above max; duration below 15 s
        {"0", "3", "15", 4, 6, 15},    // no files
        {"2", "101", "x", 4, 6, 300},  // too many; not a number
        {"-1", "5", "99999999999", 4, 6, 300},
    };
    // The two file counts are judged as a pair: with 2 and 101, the valid 2 is dropped as well and
    // both defaults apply. The duration is judged on its own: 15 is kept beside a bad pair. A
    // number too large for 32 bits gives the default, not a wrapped value.
    for (const Case& c : cases) {
        CMemoryStreamBufferKey key;
        key.SetValue(kKeyBackingFileMin, c.min);
        key.SetValue(kKeyBackingFileMax, c.max);
        key.SetValue(kKeyBackingFileDuration, c.duration);
        const StreamBufferSettings settings = StreamBufferSettings::FromKey(&key);
        EXPECT_EQ(settings.minFiles, c.wantMin) << c.min << "/" << c.max;
        EXPECT_EQ(settings.maxFiles, c.wantMax) << c.min << "/" << c.max;
        EXPECT_EQ(settings.durationSeconds, c.wantDuration) << c.duration;
    }
}

TEST(StreamBufferKey, CreatedInTheSystemFolderAndReadBackAndNotWritableIsNoKey) {
    TempFolder folder;
    // Puts the test folder ahead of the system one, so the default file is made here and not in
    // /etc/xdg.
    setenv("XDG_CONFIG_DIRS", (folder.Path() + ":/etc/xdg").c_str(), 1);
    const std::string file = CStreamBufferKey::DefaultFile();
    EXPECT_EQ(file, folder.Path() + "/Novaquill/Orvane.conf");
    EXPECT_EQ(CStreamBufferKey::Open(file), nullptr);  // not there yet
    {
        // Closed before the file is opened again, so the value below comes from disk.
        auto key = CStreamBufferKey::Create(file);
        ASSERT_NE(key, nullptr);
        EXPECT_TRUE(key->SetValue(kKeyDirectory, "/srv/videos"));
    }
    auto key = CStreamBufferKey::Open(file);
    ASSERT_NE(key, nullptr);
    std::string value;
    EXPECT_TRUE(key->GetValue(kKeyDirectory, &value));
    EXPECT_EQ(value, "/srv/videos");
    EXPECT_FALSE(key->GetValue(kKeyBackingFileMin, &value));

    if (geteuid() != 0) {  // root writes anywhere
        // The folder loses its write permission too, because saving puts a new file in it and so
        // needs more than a writable file.
        fs::permissions(folder.Path() + "/Novaquill",
                        fs::perms::owner_read | fs::perms::owner_exec);
        fs::permissions(file, fs::perms::owner_read);
        EXPECT_EQ(CStreamBufferKey::Open(file), nullptr);
        EXPECT_EQ(CStreamBufferKey::Create(file), nullptr);
        fs::permissions(folder.Path() + "/Novaquill", fs::perms::owner_all);
    }
    // A plain file where a folder is needed makes creation fail for root as well.
    std::ofstream(folder.Path() + "/file") << "x";
    EXPECT_EQ(CStreamBufferKey::Create(folder.Path() + "/file/Novaquill/Orvane.conf"), nullptr)
        << "a folder that cannot be made";
    // The environment belongs to the whole process; later tests must not find this test's folder
    // in it.
    unsetenv("XDG_CONFIG_DIRS");
}

TEST(StreamBufferKey, AValueAlreadyStoredLeavesTheFileAloneAndANewOneIsSaved) {
    TempFolder folder;
    const std::string file = folder.Path() + "/Novaquill/Orvane.conf";
    auto key = CStreamBufferKey::Create(file);
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->SetValue(kKeyDirectory, "/srv/videos"));
    // Each save replaces the file by a new one: the same inode means it was not written.
    auto inode = [&file] {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    const ino_t saved = inode();
    ASSERT_NE(saved, ino_t{0});
    EXPECT_TRUE(key->SetValue(kKeyDirectory, "/srv/videos"));
    EXPECT_EQ(inode(), saved);
    EXPECT_TRUE(key->SetValue(kKeyDirectory, "/srv/other"));
    EXPECT_NE(inode(), saved);
    auto again = CStreamBufferKey::Open(file);
    ASSERT_NE(again, nullptr);
    std::string value;
    EXPECT_TRUE(again->GetValue(kKeyDirectory, &value));
    EXPECT_EQ(value, "/srv/other");
}

TEST(StreamBufferProfile, RoundTripAndAnythingElseIsNoProfile) {
    TempFolder folder;
    const std::string path = folder.Path() + "/profile.tmp";
    std::string id;
    EXPECT_EQ(streambuffer::ReadProfile(path, &id), E_FILE_NOT_FOUND);
    ASSERT_EQ(streambuffer::WriteProfile(path, "1a2b-3"), S_OK);
    EXPECT_EQ(streambuffer::ReadProfile(path, &id), S_OK);
    EXPECT_EQ(id, "1a2b-3");
    // Only the profile is left: the part file was renamed.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);

    // In turn: an empty file, no buffer line, another format number, an id with path characters, a
    // line cut before its value, and a cut first line.
    const char* bad[] = {"",
                         "VornTV stream buffer profile 1\n",
                         "VornTV stream buffer profile 2\nbuffer=1a-1\n",
                         "VornTV stream buffer profile 1\nbuffer=../x\n",
                         "VornTV stream buffer profile 1\nbuffer",
                         "VornTV stream buffer prof"};
    for (const char* text : bad) {
        std::ofstream(path, std::ios::trunc) << text;
        EXPECT_EQ(streambuffer::ReadProfile(path, &id), E_FAIL) << text;
    }
    EXPECT_EQ(streambuffer::WriteProfile(folder.Path() + "/missing/profile.tmp", "1-1"), E_FAIL);
}

TEST(StreamBufferRing, RotatesAtKeyPointsAndKeepsBetweenMinimumAndMaximum) {
    TempFolder folder;
    auto ring = CStreamBufferRing::Create(folder.Path(), Settings(2, 3, 15));
    EXPECT_EQ(CStreamBufferRing::Find(ring->Id()), ring);
    CStreamBufferRing::Cursor reader;
    ring->Attach(&reader, 0);  // a reader at the start holds the old files up to the maximum

    WriteSeconds(*ring, 0, 75);  // five files' worth
    std::vector<std::string> files = ring->BackingFiles();
    ASSERT_EQ(files.size(), 3u);
    // Files are numbered from 1. Five were begun and the maximum of 3 keeps numbers 3 to 5, so the
    // two oldest, covering 0 to 30 s, are gone.
    EXPECT_NE(files.front().find("-000003.tmp"), std::string::npos) << files.front();
    std::int64_t earliest = 0, latest = 0;
    ASSERT_TRUE(ring->GetAvailable(&earliest, &latest));
    EXPECT_EQ(earliest, 30 * kSecond);
    EXPECT_EQ(latest, 75 * kSecond - kSecond / 10);
    // Each file starts with the tables, then a key point.
    for (const std::string& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> first(188 * 2);
        in.read(first.data(), static_cast<std::streamsize>(first.size()));
        EXPECT_EQ(first[0], 0x47);
        EXPECT_EQ(first[2], 0x00) << "PAT first in " << path;
        EXPECT_EQ(first[188 + 2], 0x41);
    }
    // The reader fell behind the oldest file: it goes on from its first key point.
    std::vector<std::uint8_t> bytes(188);
    std::size_t got = 0;
    std::atomic<bool> cancel{false};
    ASSERT_EQ(ring->Read(&reader, bytes.data(), bytes.size(), &got, cancel),
              CStreamBufferRing::ReadResult::Data);
    // The cursor reports the jump, so a reader knows the data does not join up with what came
    // before.
    EXPECT_TRUE(reader.discontinuity);
    CStreamBufferRing::KeyPoint point;
    ASSERT_TRUE(ring->FindKeyPoint(30 * kSecond, &point));
    EXPECT_EQ(reader.offset, point.offset + 188);

    // With the reader gone, the next file leaves only the minimum.
    ring->Detach(&reader);
    // The sixth file begins at 75 s. Without a reader only files 5 and 6 stay: of the three paths
    // noted earlier, the first two vanish and the third remains.
    WriteSeconds(*ring, 75, 15);
    EXPECT_EQ(ring->BackingFiles().size(), 2u);
    EXPECT_FALSE(fs::exists(files[0]));
    EXPECT_FALSE(fs::exists(files[1]));
    EXPECT_TRUE(fs::exists(files[2]));

    // The paths are copied first because releasing the ring deletes its files.
    const std::vector<std::string> left = ring->BackingFiles();
    ring.reset();
    for (const std::string& path : left) EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::is_empty(folder.Path()));
}

TEST(StreamBufferRing, FindKeyPointLandsOnTheLastPointAtOrBefore) {
    TempFolder folder;
    auto ring = CStreamBufferRing::Create(folder.Path(), Settings(4, 6, 15));
    CStreamBufferRing::KeyPoint point;
    EXPECT_FALSE(ring->FindKeyPoint(0, &point));
    WriteSeconds(*ring, 0, 40);
    // A target before the start gives the first point and one past the end the last, here 39.5 s.
    // One unit short of 15 s still gives 14.5 s, in the first file.
    struct Case {
        std::int64_t target, want;
    } cases[] = {{-5 * kSecond, 0},
                 {0, 0},
                 {kSecond * 7 / 10, kSecond / 2},
                 {15 * kSecond, 15 * kSecond},  // the first point of the second file
                 {15 * kSecond - 1, 14 * kSecond + kSecond / 2},
                 {100 * kSecond, 39 * kSecond + kSecond / 2}};
    for (const Case& c : cases) {
        ASSERT_TRUE(ring->FindKeyPoint(c.target, &point)) << c.target;
        EXPECT_EQ(point.time, c.want) << c.target;
        // The offset must lead back to the same time, also across the file boundary.
        EXPECT_EQ(ring->TimeAt(point.offset), c.want) << c.target;
    }
}

TEST(StreamBufferRing, ReaderFollowsTheLiveEdgeUntilWritingEnds) {
    TempFolder folder;
    auto ring = CStreamBufferRing::Create(folder.Path(), Settings(4, 6, 15));
    CStreamBufferRing::Cursor reader;
    ring->Attach(&reader, 0);
    std::atomic<bool> cancel{false};
    std::int64_t total = 0;
    // Read has to wait at the live edge: any result but Data ends the loop, and the total would
    // come out short. The total is read only after the join, so it needs no lock.
    std::thread consumer([&] {
        std::vector<std::uint8_t> bytes(4096);
        std::size_t got = 0;
        while (ring->Read(&reader, bytes.data(), bytes.size(), &got, cancel) ==
               CStreamBufferRing::ReadResult::Data)
            total += static_cast<std::int64_t>(got);
    });
    for (int second = 0; second < 20; ++second) WriteSeconds(*ring, second, 1);
    // Must come before the join, since the consumer leaves its loop only when writing has ended.
    ring->EndWriting("");
    consumer.join();
    // 20 s at 15 s per file make two files, so the reader gets 376 bytes more than BytesWritten
    // counts.
    EXPECT_EQ(total, ring->BytesWritten() +
                         188 * (static_cast<std::int64_t>(ring->BackingFiles().size()) - 0))
        << "every byte written, plus the tables each file opens with";
    // The cursor is declared after the ring and goes first, so it is detached while it still
    // exists.
    ring->Detach(&reader);
}

TEST(StreamBufferRing, LowFreeSpaceDropsOldFilesFirstThenEndsBuffering) {
    TempFolder folder;
    StreamBufferSettings settings = Settings(4, 6, 15);
    settings.freeSpaceReserveMiB = 100;
    auto ring = CStreamBufferRing::Create(folder.Path(), settings);
    std::atomic<std::int64_t> freeBytes{1LL << 40};
    // The probe replaces the real disk figure, so the test sets the free space: 1 TiB at first,
    // then 50 MiB against a reserve of 100.
    ring->SetFreeSpaceProbe([&](const std::string&) { return freeBytes.load(); });
    WriteSeconds(*ring, 0, 60);
    EXPECT_EQ(ring->BackingFiles().size(), 4u);

    freeBytes = 50LL << 20;  // below the reserve: only the file being written survives
    WriteSeconds(*ring, 60, 15);
    EXPECT_TRUE(ring->Ended());
    EXPECT_NE(ring->EndReason().find("less than 100 MiB free"), std::string::npos)
        << ring->EndReason();
    EXPECT_LE(ring->BackingFiles().size(), 1u);
    const std::vector<std::uint8_t> more = Packets(1, 0x41);
    // Once ended, the ring refuses even a key point.
    EXPECT_FALSE(ring->Write(more.data(), more.size(), 90 * kSecond, true, false));
}

// The default reserve is a margin, not half a gigabyte: a volume with a few hundred MiB free
// (where the backing files are 15 s each) keeps a buffer of 15 s files going; one with less
// than the margin left ends it at once.
TEST(StreamBufferRing, TheDefaultReserveKeepsAShortBufferOnALowVolume) {
    const struct {
        std::int64_t freeMiB;
        bool buffers;
    } cases[] = {{300, true}, {kDefaultFreeSpaceReserveMiB, true}, {20, false}};
    ASSERT_EQ(StreamBufferSettings().freeSpaceReserveMiB, kDefaultFreeSpaceReserveMiB);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.freeMiB);
        TempFolder folder;
        StreamBufferSettings settings;
        settings.durationSeconds = 15;
        auto ring = CStreamBufferRing::Create(folder.Path(), settings);
        ring->SetFreeSpaceProbe([&](const std::string&) { return c.freeMiB << 20; });
        WriteSeconds(*ring, 0, 60);
        EXPECT_EQ(ring->Ended(), !c.buffers) << ring->EndReason();
        EXPECT_EQ(ring->BackingFiles().size(), c.buffers ? 4u : 0u);
        if (!c.buffers) {
            EXPECT_NE(ring->EndReason().find("less than 32 MiB free"), std::string::npos)
                << ring->EndReason();
        }
    }
}

TEST(StreamBufferRing, AWriteErrorEndsBufferingWithTheReason) {
    // On Linux, writing to /dev/full fails as if the disk were full.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TempFolder folder;
    auto ring = CStreamBufferRing::Create(folder.Path(), Settings(4, 6, 15));
    WriteSeconds(*ring, 0, 1);
    // The next file cannot be written: make its name a link to a full device.
    const std::string next = folder.Path() + "/sbe-" + ring->Id() + "-000002.tmp";
    fs::create_symlink("/dev/full", next);
    // Crosses 15 s, where the second file begins and the link is hit.
    WriteSeconds(*ring, 1, 20);
    EXPECT_TRUE(ring->Ended());
    EXPECT_NE(ring->EndReason().find("cannot write"), std::string::npos) << ring->EndReason();
    fs::remove(next);
}
