/*
 * Builds the surroundings in which the UI tests run the main window without hardware: a generated
 * multiplex played by an emulated module, with a channel store, mixer, OSD, settings and session
 * gathered in one context. InitGstreamer() and MuxFile() do their work once per process, and the
 * fixtures call them first to decide whether to skip. Env then wires the objects together, and
 * MakeWindow() hands the context to the window. Services() is the one table behind both the
 * generated stream and the channel records, so the two agree on PIDs and names.
 */
#include "tests/ui/UiTestEnv.h"

#include <gst/gst.h>

#include <QFile>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/common/TempFolder.h"
#include "tools/tsgen/TsGenerator.h"

namespace uitest {

namespace {
// At namespace scope because the exit handler captures nothing and still has to find the folder.
std::string g_registry;
}

// The static result is kept for the whole process, so a plugin that failed to load is not tried
// again. A missing registry folder throws instead of returning false.
bool InitGstreamer() {
    static bool ok = [] {
        std::string why;
        g_registry = vorn_test::MakeTempFolder(vorn_test::TestTempRoot(), "vorn-ui-registry", &why);
        if (g_registry.empty()) throw std::runtime_error(why);
        // Has to be set before gst_init(), which reads it; the test's own registry replaces an
        // inherited one.
        setenv("GST_REGISTRY", (g_registry + "/registry.bin").c_str(), 1);
        setenv("GST_REGISTRY_FORK", "no", 0);
        gst_init(nullptr, nullptr);
        std::atexit([] { vorn_test::RemoveTempFolder(g_registry); });
        GError* error = nullptr;
        GstPlugin* plugin = gst_plugin_load_file(VORNTS_PLUGIN_PATH, &error);
        if (!plugin) {
            std::fprintf(stderr, "cannot load %s: %s\n", VORNTS_PLUGIN_PATH,
                         error ? error->message : "?");
            g_clear_error(&error);
            return false;
        }
        gst_object_unref(plugin);
        return true;
    }();
    return ok;
}

// Type 1 is built as TV, any other type as radio with video PID 0. The first entry of the audio
// list repeats the main audio PID. Tests rely on the order: row 1 is "alpha Zwei".
const std::vector<ServiceSpec>& Services() {
    static const std::vector<ServiceSpec> s = {
        {"Vorn Eins", "Vorn", 1, 0x101, 0x100, 0x110, 0x120, {{0x120, "deu"}}},
        {"alpha Zwei",
         "Zeta",
         1,
         0x102,
         0x200,
         0x210,
         0x220,
         {{0x220, "deu"}, {0x221, "eng"}, {0x222, "fra"}}},
        {"Beta Drei", "Alpha", 1, 0x103, 0x300, 0x310, 0x320, {{0x320, "deu"}}},
        {"Radio Vier", "Vorn", 2, 0x104, 0x400, 0, 0x420, {{0x420, "deu"}}},
    };
    return s;
}

// Returns an empty string when generation fails, and that answer is kept too.
std::string MuxFile() {
    static std::string path = [] {
        // The file outlives the run and is reused as it stands, so a change to Services() or to
        // the rates below shows only under a new name or once the old file is deleted.
        const std::string out = std::string(VORN_TEST_TMP) + "/ui-mux-v1.ts";
        if (std::filesystem::exists(out)) return out;
        tsgen::MuxDesc mux;
        mux.duration_s = 4;
        mux.video_kbps = 500;
        mux.audio_kbps = 64;
        for (const ServiceSpec& spec : Services()) {
            tsgen::ServiceDesc sd =
                spec.type == 1
                    ? tsgen::ServiceDesc::Tv(spec.sid, spec.name, spec.pmt, spec.video, spec.audio)
                    : tsgen::ServiceDesc::Radio(spec.sid, spec.name, spec.pmt, spec.audio);
            sd.provider_name = spec.provider;
            // Starts at 1 because Tv() and Radio() already got the main audio; "alpha Zwei" adds
            // 0x221 and 0x222 here.
            for (std::size_t k = 1; k < spec.audios.size(); ++k)
                sd.streams.push_back(
                    tsgen::StreamDesc::Audio(spec.audios[k].first, spec.audios[k].second));
            mux.services.push_back(sd);
        }
        // Written beside its final name, then renamed: parallel tests never see half a file.
        vorn_test::CTempFolder work(VORN_TEST_TMP, "ui-mux");
        const std::string tmp = work.File("mux.ts");
        tsgen::WriteResult r = tsgen::TsGenerator::Write(mux, tmp, work.Path());
        if (!r.ok) {
            std::fprintf(stderr, "mux generation failed: %s\n", r.error.c_str());
            return std::string();
        }
        std::error_code ec;
        std::filesystem::rename(tmp, out, ec);
        // Existence decides, not the rename's error: a file put there by a parallel test serves as
        // well.
        return std::filesystem::exists(out) ? out : std::string();
    }();
    return path;
}

CRecordingSettings::CRecordingSettings(const QString& file)
    : CSettingsStore(std::make_unique<QSettings>(file, QSettings::IniFormat)) {}

// Notes "section/key" before storing, so repeated writes show up repeatedly and in order.
void CRecordingSettings::WriteInt(const char* section, const char* key, int value) {
    writes.push_back(std::string(section) + "/" + key);
    CSettingsStore::WriteInt(section, key, value);
}

void CRecordingSettings::WriteBytes(const char* section, const char* key, const QByteArray& bytes) {
    writes.push_back(std::string(section) + "/" + key);
    CSettingsStore::WriteBytes(section, key, bytes);
}

Env::Env(bool withGraph, bool fill) {
    // These variables are process-wide: a second Env points them at its own folder.
    setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    setenv("VORNTV_DATA_DIR", dir.Path().c_str(), 1);
    EmuConfig config;
    EmuMux mux;
    mux.name = "ui";
    mux.frequencyKHz = kMuxKHz;
    mux.bandwidthMHz = 8;
    mux.file = MuxFile();
    config.muxes.push_back(mux);
    module = MakeEmulatedModule(config);
    device = std::make_unique<CDeviceIo>(module);
    device->Open();
    if (withGraph) {
        graph = std::make_unique<CGraphManager>(device.get());
        graph->SetFactoryOverride(CGraphManager::Filter::AudioRender, "fakesink");
        const std::string videos = dir.File("Videos");
        // Answers every setting with the Videos folder, whichever key is asked for.
        graph->SetSettingsReader(
            [videos](const char*, const char*, const std::string&) { return videos; });
        graph->PrepareStreamBuffer();
    }
    channels = std::make_unique<CChannelStore>(ChannelFile());
    if (fill) {
        for (const ServiceSpec& s : Services()) {
            auto rec = std::make_unique<ChannelRecord>();
            std::memset(rec.get(), 0, sizeof(ChannelRecord));
            rec->frequency_khz = kMuxKHz;
            rec->channel_number = kMuxChannel;
            rec->bandwidth_mhz = 8;
            rec->program_number = s.sid;
            rec->service_id = s.sid;
            rec->service_type = s.type;
            ChannelRecord::SetText(rec->service_name, sizeof rec->service_name, s.name);
            ChannelRecord::SetText(rec->provider_name, sizeof rec->provider_name, s.provider);
            rec->pmt_pid = s.pmt;
            rec->video_pid = s.video;
            rec->audio_pid = s.audio;
            // Radio has no video PID, so its clock comes from the audio: "Radio Vier" gets 0x420.
            rec->pcr_pid = s.video ? s.video : s.audio;
            rec->ca_system_id[0] = rec->ca_system_id[1] = 0xFF;
            rec->audio_count = static_cast<std::int32_t>(s.audios.size());
            for (std::size_t k = 0; k < s.audios.size(); ++k) {
                rec->audio_pids[k] = s.audios[k].first;
                std::memcpy(rec->audio_languages[k], s.audios[k].second.c_str(), 3);
            }
            channels->Combined().push_back(std::move(rec));
        }
        channels->Split();
    }
    // Reads the flag at each call through this Env, which therefore must stay at its address.
    osd = std::make_unique<COsd>([this] { return window.closing.load() != 0; });
    settings =
        std::make_unique<CRecordingSettings>(QString::fromStdString(dir.File("VornTV.conf")));
    mixer = std::make_shared<CFakeMixerBackend>();
    mixer->AddLine("Master");
    mixer->AddLine("PCM");
    window.english = 1;
    // The context holds plain pointers into this Env, so a window made from it has to go first.
    ctx.channels = channels.get();
    ctx.osd = osd.get();
    ctx.window = &window;
    ctx.settings = settings.get();
    session = std::make_unique<CViewerSession>(device.get(), graph.get());
    ctx.session = session.get();
    ctx.mixer = mixer;
    ctx.dataFolder = QString::fromStdString(dir.Path());
    // Stands in for the file dialog; chosenFile is read when asked, so a test can set it later.
    ctx.chooseFile = [this](bool, const QString&) { return chosenFile; };
}

// The graph stops while the session still exists, and the session goes before the graph and device
// it points to.
Env::~Env() {
    if (graph) graph->TearDown();
    session.reset();
}

// The assignment destroys the old session, so the context is pointed at the new one; call this
// before MakeWindow().
void Env::WithoutDevice() {
    session = std::make_unique<CViewerSession>(nullptr, graph.get());
    ctx.session = session.get();
}

std::unique_ptr<CMainDlg> Env::MakeWindow() {
    auto dlg = std::make_unique<CMainDlg>(ctx);
    dlg->show();
    return dlg;
}

// Reads the channel file from disk, not the store in memory. The optional count is the header's
// own figure, or -1 when parsing fails.
std::vector<std::string> Env::FileNames(int* count) const {
    std::vector<std::string> names;
    std::ifstream in(ChannelFile(), std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    ChannelList list;
    if (!CChannelStore::ParseFile(bytes.data(), bytes.size(), list)) {
        if (count) *count = -1;
        return names;
    }
    // Bytes 3 to 6 hold the count, low byte first: 04 00 00 00 gives 4.
    if (count) {
        *count = bytes.size() >= 7 ? int(bytes[3] | bytes[4] << 8 | bytes[5] << 16 | bytes[6] << 24)
                                   : -1;
    }
    for (const auto& r : list) names.push_back(r->ServiceName());
    return names;
}

}  // namespace uitest
