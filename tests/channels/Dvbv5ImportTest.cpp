// Import of dvbv5-scan channel files: DVB-T and DVB-T2 services become records with their
// delivery system and PLP; other systems, data services and damaged files add nothing.
#include <gtest/gtest.h>

#include <fstream>

#include "channels/ChannelDelivery.h"
#include "channels/Dvbv5Import.h"
#include "tests/channels/TempDir.h"

using chtest::CTempDir;

namespace {

// The stream is a temporary, so it is flushed and closed at the end of its statement. The file is
// complete before the path is returned, which lets a test nest this call inside the import call.
std::string Write(CTempDir& dir, const char* name, const std::string& text) {
    const std::string path = dir.File(name);
    std::ofstream(path) << text;
    return path;
}

// Looks up by service id so that a check does not depend on the sorted position. The pointer is
// borrowed from the list and is null when no record matches, so callers assert it before reading
// fields.
const ChannelRecord* Find(const ChannelList& list, std::uint16_t sid) {
    for (const auto& r : list)
        if (r->service_id == sid) return r.get();
    return nullptr;
}

// Five entries: two DVB-T services and one DVB-T2 service to import, a cable entry with another
// delivery system, and a DVB-T entry with neither a video nor an audio PID.
constexpr const char* kFile =
    "[Vorn Eins]\n"
    "\tSERVICE_ID = 257\n"
    "\tVIDEO_PID = 256\n"
    "\tAUDIO_PID = 272 273\n"
    "\tFREQUENCY = 482000000\n"
    "\tBANDWIDTH_HZ = 8000000\n"
    "\tDELIVERY_SYSTEM = DVBT\n"
    "\n"
    "[Vorn HD]\n"
    "\tSERVICE_ID = 769\n"
    "\tVIDEO_PID = 1025\n"
    "\tAUDIO_PID = 1026\n"
    "\tFREQUENCY = 610000000\n"
    "\tBANDWIDTH_HZ = 8000000\n"
    "\tSTREAM_ID = 2\n"
    "\tDELIVERY_SYSTEM = DVBT2\n"
    "\n"
    "[Vorn Radio]\n"
    "\tSERVICE_ID = 259\n"
    "\tAUDIO_PID = 800\n"
    "\tFREQUENCY = 177500000\n"
    "\tBANDWIDTH_HZ = 7000000\n"
    "\tDELIVERY_SYSTEM = DVBT\n"
    "\n"
    "[Cable]\n"
    "\tSERVICE_ID = 12\n"
    "\tVIDEO_PID = 100\n"
    "\tAUDIO_PID = 101\n"
    "\tFREQUENCY = 330000000\n"
    "\tSYMBOL_RATE = 6900000\n"
    "\tDELIVERY_SYSTEM = DVBC/ANNEX_A\n"
    "\n"
    "[Data]\n"
    "\tSERVICE_ID = 260\n"
    "\tFREQUENCY = 482000000\n"
    "\tDELIVERY_SYSTEM = DVBT\n";

TEST(Dvbv5Import, DvbTAndDvbT2ServicesBecomeRecords) {
    CTempDir dir;
    ChannelList list;
    const Dvbv5ImportResult r = ImportDvbv5File(Write(dir, "channels.conf", kFile), list);
    EXPECT_TRUE(r.read);
    EXPECT_EQ(r.added, 3);
    // Cable and Data are the two skipped; they are counted, yet the file still reads as valid.
    EXPECT_EQ(r.skipped, 2);
    ASSERT_EQ(list.size(), 3u);
    // Sorted by name, as a scan leaves the list.
    EXPECT_EQ(list[0]->ServiceName(), "Vorn Eins");
    EXPECT_EQ(list[2]->ServiceName(), "Vorn Radio");

    const ChannelRecord* t = Find(list, 257);
    ASSERT_TRUE(t);
    // The file gives Hz and the record holds kHz: 482000000 / 1000 = 482000. UHF channels are 8
    // MHz apart from 474 MHz at channel 21, so 482 MHz is channel 22.
    EXPECT_EQ(t->frequency_khz, 482000u);
    EXPECT_EQ(t->channel_number, 22);
    EXPECT_EQ(t->bandwidth_mhz, 8);
    EXPECT_EQ(t->service_type, 1);
    EXPECT_EQ(t->video_pid, 256);
    // The entry names no PCR PID; the video PID stands in for it, and for the radio service below
    // the first audio PID, 800.
    EXPECT_EQ(t->pcr_pid, 256);
    EXPECT_EQ(t->audio_pid, 272);
    EXPECT_EQ(t->AudioCount(), 2);
    EXPECT_EQ(t->audio_pids[1], 273);
    EXPECT_EQ(vorn_delivery::System(*t), DeliverySystem::DvbT);
    EXPECT_EQ(t->ca_system_id[0], 0xFF);

    const ChannelRecord* t2 = Find(list, 769);
    ASSERT_TRUE(t2);
    // STREAM_ID reaches the tuner as the PLP, so it is checked on the request built from the
    // record. Channel 38 follows from 474 + 17 * 8 = 610 MHz.
    const TuneRequest request = vorn_delivery::Request(*t2);
    EXPECT_EQ(request.system, DeliverySystem::DvbT2);
    EXPECT_EQ(request.streamId, 2);
    EXPECT_EQ(request.frequencyKHz, 610000);
    EXPECT_EQ(request.channel, 38);

    const ChannelRecord* radio = Find(list, 259);
    ASSERT_TRUE(radio);
    // Without a VIDEO_PID the entry becomes radio, type 2.
    EXPECT_EQ(radio->service_type, 2);
    EXPECT_EQ(radio->channel_number, 5);
    EXPECT_EQ(radio->bandwidth_mhz, 7);
    EXPECT_EQ(radio->pcr_pid, 800);

    // A second import of the same file adds nothing.
    const Dvbv5ImportResult again = ImportDvbv5File(dir.File("channels.conf"), list);
    EXPECT_EQ(again.added, 0);
    // Only the three imported services count as already present, not the two skipped entries.
    EXPECT_EQ(again.already, 3);
    EXPECT_EQ(list.size(), 3u);
}

TEST(Dvbv5Import, DamagedOrForeignFilesAddNothing) {
    CTempDir dir;
    struct Case {
        const char* name;
        std::string text;
        bool read;
    };
    // The binary text passes its length because its first byte is zero and would otherwise end the
    // string. NoFrequency is the one case that reads as a valid file and still yields no record.
    const Case cases[] = {
        {"Empty", "", false},
        {"Binary", std::string("\x00\x01\x02\xff\xfe", 5), false},
        {"KeyOutsideAnEntry", "SERVICE_ID = 1\n", false},
        {"UnknownDeliverySystem", "[X]\n\tSERVICE_ID = 1\n\tDELIVERY_SYSTEM = NOPE\n", false},
        {"NoFrequency", "[X]\n\tSERVICE_ID = 1\n\tVIDEO_PID = 256\n\tDELIVERY_SYSTEM = DVBT\n",
         true},
    };
    for (const Case& c : cases) {
        // A fresh list per case, so a record added by one case cannot affect the next.
        ChannelList list;
        const Dvbv5ImportResult r = ImportDvbv5File(Write(dir, c.name, c.text), list);
        EXPECT_EQ(r.read, c.read) << c.name;
        EXPECT_EQ(r.added, 0) << c.name;
        EXPECT_TRUE(list.empty()) << c.name;
    }
    ChannelList list;
    EXPECT_FALSE(ImportDvbv5File(dir.File("missing.conf"), list).read);
}

}  // namespace
