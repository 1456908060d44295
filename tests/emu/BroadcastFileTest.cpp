// The broadcast file that configures the emulated module.
#include <gtest/gtest.h>

#include "emu/BroadcastFile.h"
#include "emu/EmulatedModule.h"
#include "tests/common/FifoWatchdog.h"
#include "tests/emu/EmuTestSupport.h"

using emu_test::CTempDir;
using emu_test::WriteText;

namespace {

// The documented example, comments and alignment included.
constexpr const char* kExample =
    "[module]\n"
    "tuner = TDA8275              ; or TDA8274\n"
    "descriptor = VORN DVB-T Module\n"
    "driver_version = 2.0.8\n"
    "\n"
    "[mux ch21]                   ; one section per multiplex, any name after \"mux \"\n"
    "frequency_khz = 474000\n"
    "bandwidth_mhz = 8\n"
    "file = ch21.ts               ; looped\n"
    "bitrate = 0                  ; bits/s; 0 = derive from the stream's PCR\n"
    "signal_level = 200\n"
    "quality = 25\n"
    "bit_errors = 0\n";

// The text passes through the parser without touching the disk, so the base folder is just a
// string: "ch21.ts" becomes "/data/broadcast/ch21.ts". The aligned comments must be cut off
// without leaving trailing blanks in the values, while the blanks inside the descriptor stay.
TEST(BroadcastFileTest, ParsesTheDocumentedFormat) {
    EmuConfig config;
    std::string error;
    ASSERT_TRUE(ParseBroadcastText(kExample, "/data/broadcast", &config, &error)) << error;
    EXPECT_EQ(config.tuner, EmuTunerChip::TDA8275);
    EXPECT_EQ(config.descriptor, "VORN DVB-T Module");
    EXPECT_EQ(config.driverVersion, "2.0.8");
    ASSERT_EQ(config.muxes.size(), 1u);
    const EmuMux& m = config.muxes[0];
    EXPECT_EQ(m.name, "ch21");
    EXPECT_EQ(m.frequencyKHz, 474000);
    EXPECT_EQ(m.bandwidthMHz, 8);
    EXPECT_EQ(m.file, "/data/broadcast/ch21.ts");
    EXPECT_EQ(m.bitrate, 0u);
    EXPECT_EQ(m.signalLevel, 200);
    EXPECT_EQ(m.quality, 25);
    EXPECT_EQ(m.bitErrors, 0u);
}

// Only the sections whose decoded name begins with "mux " become multiplexes, in file order, hence
// two entries from four sections. [General] and the key "extra" are passed over without an error.
TEST(BroadcastFileTest, VariantsOtherWritersProduce) {
    // CRLF line ends, '#' comments, an absolute file, quoted values, a percent-encoded section
    // name (as QSettings writes it), unknown sections and keys, defaults for omitted keys.
    const std::string text =
        "# written by a test\r\n[General]\r\nfoo=bar\r\n"
        "[module]\r\ntuner=tda8274\r\ndescriptor=\"Module; with semicolon\"\r\n"
        "[mux%20ch%2022]\r\nfrequency_khz=482000\r\nfile=/abs/ch22.ts\r\nextra=1\r\n"
        "[mux three]\r\nfrequency_khz = 490000 ; comment\r\nbandwidth_mhz = 7\r\n"
        "file = sub/../three.ts\r\nbitrate = 5000000\r\nsignal_level = 255\r\n";
    EmuConfig config;
    std::string error;
    ASSERT_TRUE(ParseBroadcastText(text, "/base", &config, &error)) << error;
    // The chip name is matched without regard to case.
    EXPECT_EQ(config.tuner, EmuTunerChip::TDA8274);
    // Quotes protect the semicolon, which would otherwise begin a comment as it does after 490000
    // below; the quotes themselves are dropped.
    EXPECT_EQ(config.descriptor, "Module; with semicolon");
    EXPECT_EQ(config.driverVersion, "");  // absent: no driver installed
    ASSERT_EQ(config.muxes.size(), 2u);
    // Each %20 becomes a blank: "mux%20ch%2022" reads "mux ch 22", and what follows "mux " is the
    // name.
    EXPECT_EQ(config.muxes[0].name, "ch 22");
    // An absolute path is kept and not joined to "/base".
    EXPECT_EQ(config.muxes[0].file, "/abs/ch22.ts");
    // This section gives neither bandwidth nor signal level, so 8 and 200 are the defaults.
    EXPECT_EQ(config.muxes[0].bandwidthMHz, 8);
    EXPECT_EQ(config.muxes[0].signalLevel, 200);
    EXPECT_EQ(config.muxes[1].frequencyKHz, 490000);
    EXPECT_EQ(config.muxes[1].bandwidthMHz, 7);
    // "/base/sub/../three.ts" is reduced to its normal form, and no such folder has to exist for
    // that.
    EXPECT_EQ(config.muxes[1].file, "/base/three.ts");
    EXPECT_EQ(config.muxes[1].bitrate, 5000000u);
    // 255 is still accepted; the next test has 300 refused.
    EXPECT_EQ(config.muxes[1].signalLevel, 255);
}

// Editors on other systems start a UTF-8 file with a byte-order mark: it is no part of the first
// line, with either kind of line end, and the section or comment behind it reads as usual.
TEST(BroadcastFileTest, AUtf8ByteOrderMarkIsSkipped) {
    for (const std::string& text : {std::string("\xEF\xBB\xBF") + kExample,
                                    std::string("\xEF\xBB\xBF# comment\r\n") + kExample}) {
        EmuConfig config;
        std::string error;
        ASSERT_TRUE(ParseBroadcastText(text, "/b", &config, &error)) << error;
        EXPECT_EQ(config.tuner, EmuTunerChip::TDA8275);
        ASSERT_EQ(config.muxes.size(), 1u);
        EXPECT_EQ(config.muxes[0].frequencyKHz, 474000);
    }
    // Only at the very start: elsewhere the mark stays part of the text.
    EmuConfig config;
    std::string error;
    EXPECT_FALSE(ParseBroadcastText("[module]\n\xEF\xBB\xBF[mux a]\nfrequency_khz = 1\n", "/b",
                                    &config, &error));
}

// Each text carries one defect, so a refusal can be traced to a single rule: an unknown chip,
// trailing characters in a number, a value beyond 32 bits (99999999999 against 2147483647), a
// required key left out, a value out of range, an unclosed section header or a line without "=".
TEST(BroadcastFileTest, MalformedFilesAreRefused) {
    const char* bad[] = {
        "[module]\ntuner = TDA9999\n",
        "[mux a]\nfrequency_khz = 47x000\n",
        "[mux a]\nfrequency_khz = 99999999999\n",
        "[mux a]\nbandwidth_mhz = 8\n",  // no frequency
        "[mux a]\nfrequency_khz = 474000\nsignal_level = 300\n",
        "[mux a]\nfrequency_khz = 474000\nbit_errors = -1\n",
        "[module\ntuner = TDA8275\n",
        "[module]\njust some words\n",
        "[mux a]\nfrequency_khz = -5\n",
        "[mux a]\nfrequency_khz = 474000\nsi_time_origin = -1\n",
        "[mux a]\nfrequency_khz = 474000\nsi_time_cycle = 1h\n",
    };
    for (const char* text : bad) {
        // Adds the text to a failure message, since all passes of the loop share the same lines.
        SCOPED_TRACE(text);
        // Made anew in each pass, so a message left by the previous text cannot satisfy the check
        // for a non-empty error.
        EmuConfig config;
        std::string error;
        EXPECT_FALSE(ParseBroadcastText(text, "/", &config, &error));
        EXPECT_FALSE(error.empty());
    }
    EmuConfig config;
    std::string error;
    // An overlong descriptor is refused, not shortened. The test does not pin the exact limit,
    // only that 5000 characters exceed it.
    EXPECT_FALSE(ParseBroadcastText("[module]\ndescriptor = " + std::string(5000, 'x') + "\n", "/",
                                    &config, &error));
}

// The two keys belong to the section they stand in: values given for "a" must not carry over to
// "b", which follows it in the same text.
TEST(BroadcastFileTest, RetimingIsAskedForPerMultiplexAndOffWithoutTheKeys) {
    EmuConfig config;
    std::string error;
    ASSERT_TRUE(
        ParseBroadcastText("[mux a]\nfrequency_khz = 474000\n"
                           "si_time_origin = 1700000000\nsi_time_cycle = 3600\n"
                           "[mux b]\nfrequency_khz = 482000\n",
                           "/", &config, &error))
        << error;
    ASSERT_EQ(config.muxes.size(), 2u);
    EXPECT_EQ(config.muxes[0].siTimeOrigin, 1700000000);
    EXPECT_EQ(config.muxes[0].siTimeCycle, 3600);
    EXPECT_EQ(config.muxes[1].siTimeOrigin, 0);  // played as written
    EXPECT_EQ(config.muxes[1].siTimeCycle, 0);
}

// Here the caller passes no base folder; relative names resolve against the folder that holds the
// broadcast file, whatever the working directory is.
TEST(BroadcastFileTest, LoadResolvesPathsAgainstTheFile) {
    CTempDir dir;
    const std::string path = dir.File("broadcast.ini");
    WriteText(path, kExample);
    EmuConfig config;
    std::string error;
    ASSERT_TRUE(LoadBroadcastFile(path, &config, &error)) << error;
    EXPECT_EQ(config.muxes.at(0).file, dir.File("ch21.ts"));

    // A mux file that does not exist: the module still works, that mux carries no packets.
    auto module = LoadEmulatedModule(path);
    // A missing stream file is no load error, in contrast to the missing broadcast file below,
    // which gives a null module and a message.
    ASSERT_NE(module, nullptr);
    EXPECT_FALSE(module->MuxHasPackets(0));

    EXPECT_EQ(LoadEmulatedModule(dir.File("missing.ini"), &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(LoadEmulatedModule(dir.Path().string()), nullptr);  // a folder is no file
}

// Named pipes, as the broadcast file or as a multiplex, are refused at once as unreadable
// files are: nothing waits for a writer.
TEST(BroadcastFileTest, NamedPipesAreRefusedWithoutWaiting) {
    CTempDir dir;
    const std::string pipeIni = dir.File("pipe.ini");
    ASSERT_TRUE(vorn_test::MakeFifo(pipeIni));
    std::string error;
    std::shared_ptr<CEmulatedModule> module;
    EXPECT_TRUE(vorn_test::EndsWithoutWaiting(
        pipeIni, [&] { module = LoadEmulatedModule(pipeIni, &error); }));
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(error, "cannot read " + pipeIni);

    const std::string pipeTs = dir.File("ch21.ts");
    ASSERT_TRUE(vorn_test::MakeFifo(pipeTs));
    const std::string path = dir.File("broadcast.ini");
    WriteText(path, kExample);
    module = LoadEmulatedModule(path, &error);
    ASSERT_NE(module, nullptr) << error;
    bool hasPackets = true;
    EXPECT_TRUE(
        vorn_test::EndsWithoutWaiting(pipeTs, [&] { hasPackets = module->MuxHasPackets(0); }));
    EXPECT_FALSE(hasPackets);
}

// Making the module reads no multiplex: each file is read when its multiplex is first used,
// and the bit rate is then measured from the PCR of what the file holds by then.
TEST(BroadcastFileTest, MultiplexFilesAreReadWhenFirstUsed) {
    CTempDir dir;
    const std::string path = dir.File("broadcast.ini");
    WriteText(path, kExample);
    auto module = LoadEmulatedModule(path);
    ASSERT_NE(module, nullptr);
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i <= 20; ++i)
        emu_test::Append(bytes, i % 10 == 0 ? emu_test::MakePacket(0x100, 0, 2700000u * (i / 10))
                                            : emu_test::MakePacket(0x200));
    emu_test::WriteBytes(dir.File("ch21.ts"), bytes);  // made after the module
    EXPECT_TRUE(module->MuxHasPackets(0));
    EXPECT_EQ(module->MuxBitrate(0), 150400u);
}

// The viewer's way in: a malformed broadcast file leaves no module, and why (with the line)
// reaches the viewer's log once, when the driver is first asked, after start-up opened the log.
TEST(BroadcastFileTest, AMalformedFileFromTheEnvironmentIsReportedInTheLog) {
    // The order matters: the mark is taken before the variable is set, the port is made next, and
    // only then is the driver asked. The checks in between do not abort the test, so the variable
    // is removed again even when one fails.
    CTempDir dir;
    const std::string path = dir.File("broadcast.ini");
    WriteText(path, "[module]\ndriver_version = 2.0.8\n[mux a]\nfrequency_khz = 47x\n");
    auto& log = emu_test::CLogCapture::Instance();
    // The log is shared by the whole process, so only text written after this point counts.
    const auto mark = log.Mark();
    ::setenv("VORN_EMULATOR", path.c_str(), 1);
    std::shared_ptr<IDriverPort> port = EmulatorPortFromEnvironment();
    EXPECT_EQ(log.Since(mark), "") << "nothing is loaded before the first request";
    EXPECT_EQ(port->DriverVersion(), "");
    EXPECT_TRUE(port->EnumerateDevices().empty());
    EXPECT_EQ(port->OpenDevice(CEmulatedModule::kDevicePath), nullptr);
    EXPECT_EQ(EmulatedModuleFromEnvironment(), nullptr);
    ::unsetenv("VORN_EMULATOR");
    // Comparing the full text also proves that the message came only once, although the port was
    // asked three times and the module once more directly. The bad value stands on the fourth
    // line, after [module], driver_version and [mux a].
    EXPECT_EQ(log.Since(mark),
              "VORN_EMULATOR: " + path + ": line 4: bad value for frequency_khz: '47x'\n");
}

}  // namespace
