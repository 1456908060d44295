// The time-shift graphs of CGraphManager: the stream buffer's configuration in the recording
// folder, the sink graph that writes the buffer, the rendering graph that plays from it, and the
// fall-back to live viewing when the buffer cannot be written.
#include <gst/gst.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "base/LogFile.h"
#include "device/FrontEnd.h"
#include "filter/TsSourceControl.h"
#include "filter/streambuffer/StreamBufferControl.h"
#include "filter/streambuffer/StreamBufferKey.h"
#include "graph/GraphHelpers.h"
#include "graph/GraphManager.h"
#include "graph/IVideoWindow.h"
#include "graph/RenderChain.h"
#include "graph/SectionFilter.h"

// What the sink graph's bus tells the user-interface thread.
struct CGraphManager::SinkWatch {
    EventNotify notify;
    std::atomic<bool> bufferEnded{false};

    // A warning or error of the stream buffer sink "Sink" (or of an element inside it) ends
    // buffering; the other elements of the sink graph (the recording source) do not.
    void Seen(GstMessage* message) {
        bool fromBuffer = false;
        GstObject* object = GST_MESSAGE_SRC(message)
                                ? GST_OBJECT(gst_object_ref(GST_MESSAGE_SRC(message)))
                                : nullptr;
        while (object && !fromBuffer) {
            GstObject* parent = gst_object_get_parent(object);
            fromBuffer = parent && GST_IS_PIPELINE(parent) && GST_OBJECT_NAME(object) &&
                         std::strcmp(GST_OBJECT_NAME(object), "Sink") == 0;
            gst_object_unref(object);
            object = parent;
        }
        if (object) gst_object_unref(object);
        if (fromBuffer && !bufferEnded.exchange(true) && notify) notify();
    }
};

using graph::GraphRole;
using graph::PinKind;
using graph::Role;

namespace {
// The sink graph has nobody draining its bus: what it reports goes to the log, and a warning
// of the stream buffer (a write error, the disk's reserve reached) ends the buffering with its
// reason there. True for a warning or an error.
bool LogSinkGraphMessage(GstMessage* message) {
    const GstMessageType type = GST_MESSAGE_TYPE(message);
    if (type != GST_MESSAGE_WARNING && type != GST_MESSAGE_ERROR) return false;
    GError* error = nullptr;
    if (type == GST_MESSAGE_WARNING)
        gst_message_parse_warning(message, &error, nullptr);
    else
        gst_message_parse_error(message, &error, nullptr);
    LogPrintf("Time shift %s from %s: %s\n", type == GST_MESSAGE_WARNING ? "warning" : "error",
              GST_MESSAGE_SRC_NAME(message) ? GST_MESSAGE_SRC_NAME(message) : "?",
              error && error->message ? error->message : "");
    if (error) g_error_free(error);
    return true;
}

// The reserve the stream buffer keeps free on the recording folder's volume, in MiB: the key's
// value, else the engine's default.
std::int64_t FreeSpaceReserveMiB(const CStreamBufferKey* key) {
    std::string text;
    std::int64_t value = 0;
    if (key && key->GetValue(kKeyFreeSpaceReserveMiB, &text) && !text.empty()) {
        const char* end = text.data() + text.size();
        const auto parsed = std::from_chars(text.data(), end, value);
        if (parsed.ec == std::errc() && parsed.ptr == end && value >= 0) return value;
    }
    return kDefaultFreeSpaceReserveMiB;
}

// The stream buffer interface I of `element`, reported as "<what>" when it cannot be had.
template <class I>
HRESULT QueryReported(GstElement* element, I** out, const char* what) {
    HRESULT hr = QueryStreamBufferInterface(element, out);
    if (FAILED(hr)) graph::ReportFailure(what, hr);
    return hr;
}
}  // namespace

HRESULT CGraphManager::BuildTimeShiftGraph(IVideoWindow* videoWindow) {
    // Less free space than the stream buffer keeps in reserve would end the buffer at its first
    // file (a picture that never comes): the channel plays live instead.
    const std::int64_t freeSpace = RefreshFreeSpace();
    if (freeSpace >= 0 && freeSpace < FreeSpaceReserveMiB(m_hStreamBufferKey.get()) * 1000)
        return FallBackToLive(videoWindow);

    m_mode = kModeTimeShift;
    m_hVideoWindow = videoWindow;
    m_seekWindow.SetLengthMs(m_bufferLengthMs);
    m_audioPid = m_requestedAudioPid;
    m_videoPid = m_requestedVideoPid;
    LogPrintf("VPID(0x%04X) APID(0x%04X)\n", static_cast<unsigned>(m_videoPid),
              static_cast<unsigned>(m_audioPid));
    m_audioCodec = m_requestedAudioCodec;
    m_videoCodec = m_requestedVideoCodec;
    ChooseDecoders(m_videoPid != 0);

    HRESULT hr = BuildSinkGraph();
    if (FAILED(hr)) return hr;
    hr = BuildBufferRenderingGraph(videoWindow);
    if (FAILED(hr)) return hr;

    if (ITsSourceControl* control = TsSourceControlOf(Element(Role::Source)))
        control->SetDevice(m_device);

    SetSinkState(GST_STATE_PLAYING);
    SetState(GST_STATE_PLAYING);
    m_active = 1;
    m_timeShiftBuilt = 1;
    return hr;
}

// Source -> Demux -Audio-> Sink, -Video-> Analyzer -> Sink, -Data-> Section; the profile that
// ties the buffer to its reader.
HRESULT CGraphManager::BuildSinkGraph() {
    m_pGraphBuilderSink = graph::NewGraph(GraphRole::Sink);
    if (!m_pGraphBuilderSink) return E_OUTOFMEMORY;
    GstElement* g = m_pGraphBuilderSink;
    // The bus tells the user-interface thread when the stream buffer stops taking the
    // programme (CheckTimeShiftBuffer then falls back to live viewing).
    m_sinkWatch = std::make_shared<SinkWatch>();
    m_sinkWatch->notify = m_eventNotify;
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(g));
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* message, gpointer data) -> GstBusSyncReply {
            if (LogSinkGraphMessage(message))
                static_cast<std::shared_ptr<SinkWatch>*>(data)->get()->Seen(message);
            return GST_BUS_DROP;
        },
        new std::shared_ptr<SinkWatch>(m_sinkWatch),
        [](gpointer data) { delete static_cast<std::shared_ptr<SinkWatch>*>(data); });
    gst_object_unref(bus);

    PrepareStreamBuffer();

    graph::CGraphBuild build(g, GraphRole::Sink, m_elements);
    HRESULT hr = AddElement(build, Role::BufferSink);
    if (FAILED(hr)) return hr;
    GstElement* sink = Element(Role::BufferSink);
    IStreamBufferInitialize* init = nullptr;
    hr = QueryReported(sink, &init, "m_pSink->QueryInterface(&pInit)");
    if (FAILED(hr)) return hr;
    hr = init->SetHKEY(m_hStreamBufferKey.get());
    if (FAILED(hr)) {
        graph::ReportFailure("pInit->SetHKEY(m_hStreamBufferKey)", hr);
        return hr;
    }

    hr = AddElements(build, {Role::Source, Role::Analyzer, Role::Demux, Role::BufferSection});
    if (FAILED(hr)) return hr;

    hr = build.Connect(Role::Source, Role::Demux);
    if (FAILED(hr)) return hr;
    // Each stream in its codec's parser; one the rendering graph cannot decode is not buffered.
    build.MapOutput(PinKind::Audio, MappedAudioPid(), Role::BufferSink, std::nullopt,
                    AudioElements());
    // A radio channel (video PID 0) maps nothing on "Video".
    build.MapOutput(PinKind::Video, MappedVideoPid(m_videoPid ? m_videoPid : -1), Role::Analyzer,
                    Role::BufferSink, VideoElements());
    build.MapOutput(PinKind::Data, -1, Role::BufferSection);

    const std::string profile = m_folder.ProfilePath();
    std::remove(profile.c_str());
    IStreamBufferSink* bufferSink = nullptr;
    hr = QueryReported(sink, &bufferSink,
                       "m_pSink->QueryInterface(IID_IStreamBufferSink, (void**)&pBufferSink)");
    if (FAILED(hr)) return hr;
    hr = bufferSink->LockProfile(profile.c_str());
    if (FAILED(hr))
        graph::ReportFailure("pBufferSink->LockProfile(CHARtoWCHAR(szProfile, wszT))", hr);
    return hr;
}

// The stream buffer source "Source" -> "AudioDecoder" -> "AudioRender" and -> "VideoDecoder"
// -> "VideoRender", with the seek window on the source.
HRESULT CGraphManager::BuildBufferRenderingGraph(IVideoWindow* videoWindow) {
    HRESULT hr = CreateRenderingGraph();
    if (FAILED(hr)) return hr;
    graph::CGraphBuild build(m_pGraphBuilderSource, GraphRole::Rendering, m_elements);
    hr = AddElement(build, Role::BufferSource);
    if (FAILED(hr)) return hr;
    GstElement* source = Element(Role::BufferSource);
    IStreamBufferInitialize* init = nullptr;
    hr = QueryReported(source, &init, "m_pSource->QueryInterface(&pInit)");
    if (FAILED(hr)) return hr;
    hr = init->SetHKEY(m_hStreamBufferKey.get());
    if (FAILED(hr)) {
        graph::ReportFailure("pInit->SetHKEY(m_hStreamBufferKey)", hr);
        return hr;
    }
    IFileSourceFilter* fileSource = nullptr;
    hr = QueryReported(source, &fileSource,
                       "m_pSource->QueryInterface(IID_IFileSourceFilter, (void**)&pFileSource)");
    if (FAILED(hr)) return hr;
    hr = fileSource->Load(m_folder.ProfilePath().c_str(), nullptr);
    if (FAILED(hr)) {
        graph::ReportFailure("pFileSource->Load(CHARtoWCHAR(szProfile, wszT), NULL)", hr);
        return hr;
    }
    IStreamBufferMediaSeeking* seeking = nullptr;
    hr = QueryReported(source, &seeking,
                       "m_pSource->QueryInterface(IID_IStreamBufferMediaSeeking, "
                       "(void**)&m_pIStreamBufferMediaSeeking)");
    if (FAILED(hr)) return hr;
    m_seekWindow.Use(seeking);
    hr = seeking->SetTimeFormat(TIME_FORMAT_MEDIA_TIME);
    if (FAILED(hr)) {
        graph::ReportFailure("m_pIStreamBufferMediaSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME)",
                             hr);
        return hr;
    }

    hr = AddElements(
        build, {Role::AudioDecoder, Role::VideoDecoder, Role::AudioRender, Role::VideoRender});
    if (FAILED(hr)) return hr;

    // The source's first free pad each time: "Audio", then "Video".
    for (auto [up, down] : {std::pair{Role::BufferSource, Role::AudioDecoder},
                            {Role::AudioDecoder, Role::AudioRender},
                            {Role::BufferSource, Role::VideoDecoder},
                            {Role::VideoDecoder, Role::VideoRender}}) {
        hr = build.Connect(up, down);
        if (FAILED(hr)) return hr;
    }

    hr = graph::CheckVideoWindow(m_pGraphBuilderSource,
                                 "m_pGraphBuilderSource->QueryInterface(IID_IVideoWindow, "
                                 "(void**)&pVW)");
    if (FAILED(hr)) return hr;
    return FinishRenderGraph(videoWindow);
}

bool CGraphManager::TimeShiftBufferEnded() const {
    return m_timeShiftBuilt && m_sinkWatch && m_sinkWatch->bufferEnded.load();
}

bool CGraphManager::CheckTimeShiftBuffer() {
    if (!TimeShiftBufferEnded()) return false;
    FallBackToLive(m_hVideoWindow);
    return true;
}

HRESULT CGraphManager::FallBackToLive(IVideoWindow* videoWindow) {
    const std::int64_t freeSpace = RefreshFreeSpace();
    // Live first: the picture is back while the message waits for its answer.
    TearDown();
    const HRESULT hr = BuildLiveGraph(videoWindow);
    char space[48];
    if (freeSpace < 0)
        std::snprintf(space, sizeof space, "free space unknown");
    else
        std::snprintf(space, sizeof space, "%lld MiB free",
                      static_cast<long long>(freeSpace / 1000));
    ReportError(
        "Time shifting stopped: the time-shift buffer cannot be written in %s (%s).\n"
        "The channel plays on without time shifting.\n",
        m_folder.Path().c_str(), space);
    return hr;
}

// --- recording folder and stream buffer ---

bool CGraphManager::PrepareStreamBuffer() {
    std::string folder = graph::ChooseVideoDrive(nullptr);
    if (m_settings) folder = m_settings("Video", "Path", folder);
    m_folder.Set(folder);
    if (m_noTimeShiftingPlatform) return true;

    // The machine-wide key; without one the stream buffer keeps its settings in its own.
    m_hStreamBufferKey.reset();
    const std::string keyFile = CStreamBufferKey::DefaultFile();
    m_hStreamBufferKey = CStreamBufferKey::Open(keyFile);
    if (!m_hStreamBufferKey) m_hStreamBufferKey = CStreamBufferKey::Create(keyFile);
    m_bufferLengthMs = 1;
    m_seekWindow.SetLengthMs(1);

    GObject* object = nullptr;
    if (FAILED(CreateStreamBufferConfig(&object))) return false;
    std::uint32_t seconds =
        static_cast<std::uint32_t>(CRecordingFolder::BackingFileDuration(m_folder.FreeSpace()));
    IStreamBufferInitialize* init = nullptr;
    IStreamBufferConfigure* config = nullptr;
    HRESULT hr = QueryStreamBufferInterface(object, &init);
    if (SUCCEEDED(hr)) hr = init->SetHKEY(m_hStreamBufferKey.get());
    if (SUCCEEDED(hr)) hr = QueryStreamBufferInterface(object, &config);
    if (SUCCEEDED(hr)) hr = config->SetDirectory(m_folder.Path().c_str());
    if (SUCCEEDED(hr)) hr = config->SetBackingFileCount(4, 6);
    std::uint32_t minFiles = 0, maxFiles = 0;
    if (SUCCEEDED(hr)) hr = config->GetBackingFileCount(&minFiles, &maxFiles);
    if (SUCCEEDED(hr)) hr = config->SetBackingFileDuration(seconds);
    if (SUCCEEDED(hr)) hr = config->GetBackingFileDuration(&seconds);
    if (SUCCEEDED(hr)) {
        m_bufferLengthMs = static_cast<std::int64_t>(static_cast<std::uint64_t>(seconds) * 1000u);
        m_seekWindow.SetLengthMs(m_bufferLengthMs);
    }
    g_object_unref(object);
    return hr == S_OK;
}
