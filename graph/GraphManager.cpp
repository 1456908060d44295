#include "graph/GraphManager.h"

#include <gst/gst.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/LogFile.h"
#include "channels/ChannelCodecs.h"
#include "channels/ChannelRecord.h"
#include "device/FrontEnd.h"
#include "filter/TsSourceControl.h"
#include "filter/streambuffer/StreamBufferControl.h"
#include "filter/streambuffer/StreamBufferKey.h"
#include "graph/CodecElements.h"
#include "graph/GraphHelpers.h"
#include "graph/IVideoWindow.h"
#include "graph/LiveStartAnchor.h"
#include "graph/PadMediaSeeking.h"
#include "graph/RenderChain.h"
#include "graph/SectionFilter.h"
#include "graph/VideoRenderer.h"

using graph::PinKind;
using graph::Role;

namespace {
// The factory a role's element can be replaced by; kCount: none.
CGraphManager::Filter FilterOf(Role role) {
    using Filter = CGraphManager::Filter;
    switch (role) {
        case Role::Source:
            return Filter::Source;
        case Role::Demux:
            return Filter::Demux;
        case Role::VideoDecoder:
            return Filter::VideoDecoder;
        case Role::AudioDecoder:
            return Filter::AudioDecoder;
        case Role::AudioRender:
            return Filter::AudioRender;
        case Role::BufferSink:
            return Filter::StreamBufferSink;
        case Role::BufferSource:
            return Filter::StreamBufferSource;
        case Role::Analyzer:
            return Filter::VideoStreamAnalyzer;
        default:
            return Filter::kCount;
    }
}
}  // namespace

struct CGraphManager::Impl {
    CVideoRenderer renderer;
    graph::CPsiPrefill psi;  // the PAT and PMT of services watched, for the next switch
};

std::size_t CGraphManager::KeptTableCount() const {
    return m_impl->psi.Count();
}

CVideoRenderer& CGraphManager::Renderer() {
    return m_impl->renderer;
}

CGraphManager::CGraphManager(IFrontEnd* device)
    : m_pidProbe(&m_audioPid, &m_videoPid), m_impl(std::make_unique<Impl>()), m_device(device) {
    // The media framework for this process.
    if (!gst_is_initialized()) gst_init_check(nullptr, nullptr, nullptr);
}

CGraphManager::~CGraphManager() {
    // The window may be gone by now: it is not told to clear.
    m_videoWindow = nullptr;
    TearDown();
    // The stream buffer's folder, emptied by the teardown, goes when this run made it.
    m_folder.RemoveEmptyBufferFolder();
}

void CGraphManager::SetEventNotify(EventNotify notify) {
    m_eventNotify = std::move(notify);
    if (m_mediaEvent) m_mediaEvent->SetNotify(m_eventNotify);
}

// Read only when an element is created, so a running graph keeps what it has. An empty text
// restores the default choice.
void CGraphManager::SetFactoryOverride(Filter filter, const std::string& factory) {
    m_overrides[static_cast<int>(filter)] = factory;
}

std::string CGraphManager::FactoryFor(Role role) const {
    const Filter filter = FilterOf(role);
    if (filter != Filter::kCount && !m_overrides[static_cast<int>(filter)].empty())
        return m_overrides[static_cast<int>(filter)];
    switch (role) {
        case Role::Source:
            return kTsSourceFactoryName;
        case Role::Demux:
            return "tsdemux";
        case Role::VideoDecoder:
        case Role::AudioDecoder:
            return DecoderFactory(role);
        case Role::AudioRender: {
            const char* env = std::getenv("VORN_AUDIO_SINK");
            return env && *env ? env : "autoaudiosink";
        }
        case Role::VideoRender:
            return CVideoRenderer::ElementDescription();
        case Role::LiveSection:
        case Role::BufferSection:
            return "appsink";
        case Role::BufferSink:
            return kStreamBufferSinkFactory;
        case Role::BufferSource:
            return kStreamBufferSourceFactory;
        case Role::Analyzer:
            return kVideoStreamAnalyzerFactory;
        case Role::kCount:
            break;
    }
    return {};
}

// --- channel switch ---

void CGraphManager::SetPids(std::uint16_t audioPid, std::uint16_t videoPid) {
    m_requestedAudioPid = audioPid;
    m_requestedVideoPid = videoPid;
    m_requestedVideoCodec = VideoCodec::Mpeg2;
    m_requestedAudioCodec = AudioCodec::Mpeg;
    m_programNumber = -1;
    m_psiKey = {};
}

void CGraphManager::SetCodecs(VideoCodec video, AudioCodec audio) {
    m_requestedVideoCodec = video;
    m_requestedAudioCodec = audio;
}

void CGraphManager::SetPids(const ChannelRecord& record) {
    SetPids(record.audio_pid, record.video_pid);
    SetCodecs(channel_codecs::VideoCodecOf(record), channel_codecs::CurrentAudioCodec(record));
    int program = record.program_number ? record.program_number : record.service_id;
    m_programNumber = program > 0 ? program : -1;
    if (program > 0 && program <= 0xFFFF)
        m_psiKey = {record.frequency_khz, static_cast<std::uint16_t>(program)};
}

HRESULT CGraphManager::CreateRenderingGraph() {
    m_renderingGraph = graph::NewGraph(graph::GraphRole::Rendering);
    if (!m_renderingGraph) return E_OUTOFMEMORY;
    m_impl->renderer.ResetCount();
    return S_OK;
}

HRESULT CGraphManager::AddElements(graph::CGraphBuild& build,
                                   std::initializer_list<graph::Role> roles) {
    for (Role role : roles) {
        const HRESULT hr = AddElement(build, role);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// The element of `role` from its factory, and what the role needs of it once added: the
// demultiplexer its programme, the video renderer its pictures' consumer, a section element
// its section source.
HRESULT CGraphManager::AddElement(graph::CGraphBuild& build, Role role) {
    HRESULT hr = build.Add(role, FactoryFor(role));
    if (FAILED(hr)) return hr;
    switch (role) {
        case Role::Demux:
            graph::SetProgram(build[Role::Demux], m_programNumber);
            break;
        case Role::VideoDecoder:
            ConfigureVideoDecoder(build[Role::VideoDecoder]);
            break;
        case Role::VideoRender:
            m_impl->renderer.Attach(build[Role::VideoRender]);
            break;
        case Role::LiveSection:
        case Role::BufferSection: {
            std::shared_ptr<CSectionFilter> sections = graph::AttachSectionFilter(build[role]);
            std::lock_guard<std::mutex> guard(m_sectionLock);
            m_sectionFilter = std::move(sections);
            break;
        }
        default:
            break;
    }
    return S_OK;
}

// Source -> Demux, then the "Audio" and "Video" outputs through their decoders to the
// renderers. A video PID below 0 maps nothing on "Video".
HRESULT CGraphManager::ConnectRenderChain(int videoPid) {
    graph::CGraphBuild build(m_renderingGraph, graph::GraphRole::Rendering, m_elements);
    HRESULT hr = build.Connect(Role::Source, Role::Demux);
    if (FAILED(hr)) return hr;
    build.MapOutput(PinKind::Audio, MappedAudioPid(), Role::AudioDecoder, Role::AudioRender,
                    AudioElements());
    build.MapOutput(PinKind::Video, MappedVideoPid(videoPid), Role::VideoDecoder, Role::VideoRender,
                    VideoElements());
    return S_OK;
}

HRESULT CGraphManager::FinishRenderGraph(IVideoWindow* videoWindow) {
    // Without sound the audio renderer ends at once and its clock would stand still: the
    // pictures then go by the system clock.
    if (m_audioLeftOut) {
        GstClock* clock = gst_system_clock_obtain();
        gst_pipeline_use_clock(GST_PIPELINE(m_renderingGraph), clock);
        gst_object_unref(clock);
    }
    m_mediaEvent = graph::FinishRenderGraph(m_renderingGraph,
                                            m_audioLeftOut ? nullptr : Element(Role::AudioRender),
                                            m_impl->renderer, videoWindow, m_eventNotify);
    ResizeVideo(videoWindow);
    return S_OK;
}

// Source -> Demux -Audio-> AudioDecoder -> AudioRender, -Video-> VideoDecoder -> VideoRender,
// -Data-> SectionFilter.
HRESULT CGraphManager::BuildLiveGraph(IVideoWindow* videoWindow) {
    m_mode = kModeLive;
    m_videoWindow = videoWindow;
    m_audioPid = m_requestedAudioPid;
    m_videoPid = m_requestedVideoPid;
    m_audioCodec = m_requestedAudioCodec;
    m_videoCodec = m_requestedVideoCodec;
    LogPrintf("VPID(0x%04X) APID(0x%04X)\n", static_cast<unsigned>(m_videoPid),
              static_cast<unsigned>(m_audioPid));
    ChooseDecoders(m_videoPid != 0);

    HRESULT hr = CreateRenderingGraph();
    if (FAILED(hr)) return hr;
    graph::CGraphBuild build(m_renderingGraph, graph::GraphRole::Rendering, m_elements);
    hr = AddElements(build, {Role::VideoDecoder, Role::AudioDecoder, Role::Source, Role::Demux,
                             Role::AudioRender, Role::VideoRender, Role::LiveSection});
    if (FAILED(hr)) return hr;

    // Live pictures wait in the demultiplexer no longer than needed (see kLiveLatencyMs).
    GstElement* demux = Element(Role::Demux);
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(demux), "latency"))
        g_object_set(
            demux, "latency",
            m_videoCodec == VideoCodec::Mpeg2 ? kLiveLatencyMs : kLiveLatencyFrameThreadedMs,
            nullptr);
    // A radio channel (video PID 0) maps nothing on "Video".
    hr = ConnectRenderChain(m_videoPid ? m_videoPid : -1);
    if (FAILED(hr)) return hr;
    build.MapOutput(PinKind::Data, -1, Role::LiveSection);
    // The service's tables seen before go in front of its stream.
    if (GstPad* demuxSink = gst_element_get_static_pad(demux, "sink")) {
        m_impl->psi.Attach(demuxSink, m_psiKey);
        gst_object_unref(demuxSink);
    }

    hr = FinishRenderGraph(videoWindow);
    if (FAILED(hr)) return hr;
    // The first picture shown once decoded, the rest at their distances from it.
    if (m_videoPid != 0) {
        if (GstElement* sink =
                gst_bin_get_by_name(GST_BIN(Element(Role::VideoRender)), "VideoSink")) {
            graph::AnchorLiveStart(m_renderingGraph, sink,
                                   m_audioLeftOut ? nullptr : Element(Role::AudioRender));
            gst_object_unref(sink);
        }
    }

    if (ITsSourceControl* control = TsSourceControlOf(Element(Role::Source)))
        control->SetDevice(m_device);

    SetState(GST_STATE_PLAYING);
    m_active = 1;
    return hr;
}

// Source (the file) -> Demux -Audio-> AudioDecoder -> AudioRender, -Video-> VideoDecoder ->
// VideoRender, with the seek window on the source's pad.
HRESULT CGraphManager::BuildPlaybackGraph(IVideoWindow* videoWindow, const std::string& path) {
    m_mode = kModePlayback;
    m_videoWindow = videoWindow;
    if (!m_pidProbe.ProbeFile(path)) {
        LogPrintf("*** PID scan failed ***\n");
        return E_FAIL;
    }
    m_programNumber = m_pidProbe.ProgramNumber();
    m_audioCodec = m_pidProbe.FoundAudioCodec();
    m_videoCodec = m_pidProbe.FoundVideoCodec();
    ChooseDecoders(m_videoPid != m_audioPid);

    HRESULT hr = CreateRenderingGraph();
    if (FAILED(hr)) return hr;
    graph::CGraphBuild build(m_renderingGraph, graph::GraphRole::Rendering, m_elements);
    hr = AddElements(build, {Role::Source, Role::VideoDecoder, Role::AudioDecoder, Role::Demux,
                             Role::AudioRender, Role::VideoRender});
    if (FAILED(hr)) return hr;

    GstElement* source = Element(Role::Source);
    if (ITsSourceControl* control = TsSourceControlOf(source)) {
        control->SetDevice(nullptr);
        control->SetPlaybackFile(path.c_str());
    }

    // Seeking goes through the source's pad, in packets.
    GstPad* pin = nullptr;
    if (SUCCEEDED(graph::FindFreeOutputPin(source, &pin)) && pin) {
        m_padSeeking = std::make_unique<CPadMediaSeeking>(pin);
        gst_object_unref(pin);
        m_seekWindow.Use(m_padSeeking.get());
        std::int64_t earliest = 0, latest = 0;
        if (FAILED(m_padSeeking->GetAvailable(&earliest, &latest))) {
            // Not started yet: the pad answers only once active; the source counts the
            // file's whole packets, which is what it will report.
            struct stat st;
            if (stat(path.c_str(), &st) == 0) latest = st.st_size / kTsPacketSize;
        }
        // Steps of 10,000 packets; a short recording takes finer ones.
        m_seekWindow.SetStepUnits(CSeekWindow::PlaybackStepUnits(latest));
        m_seekWindow.SetLengthMs(latest / m_seekWindow.StepUnits());
    }

    hr = ConnectRenderChain(m_videoPid);
    if (FAILED(hr)) return hr;

    hr = FinishRenderGraph(videoWindow);
    if (FAILED(hr)) return hr;
    SetState(GST_STATE_PLAYING);
    m_active = 1;
    return hr;
}

PositionTimes CGraphManager::GetPositionTimes() const {
    PositionTimes t;
    t.playback = m_active && IsPlayback();
    t.timeShifting = m_active && IsTimeShifting();
    std::int64_t current = 0, earliest = 0, latest = 0;
    if (!(t.playback || t.timeShifting) || !m_seekWindow.Positions(&current, &earliest, &latest))
        return t;
    if (t.timeShifting) {
        // The stream buffer counts 100-ns units.
        t.behindLiveMs = latest > current ? (latest - current) / 10000 : 0;
        return t;
    }
    // Playback counts packets: the pipeline tells the time, and the length follows from the
    // share of the file's packets read so far where it cannot tell the length itself.
    gint64 position = -1, duration = -1;
    if (m_renderingGraph &&
        gst_element_query_position(m_renderingGraph, GST_FORMAT_TIME, &position) && position >= 0)
        t.positionMs = position / GST_MSECOND;
    if (m_renderingGraph &&
        gst_element_query_duration(m_renderingGraph, GST_FORMAT_TIME, &duration) && duration > 0)
        t.lengthMs = duration / GST_MSECOND;
    else if (t.positionMs > 0 && current > 0 && latest >= current)
        t.lengthMs = t.positionMs * latest / current;
    return t;
}

void CGraphManager::TearDown() {
    // A closed module has no stream to stop; a request would open it (after a refused start
    // the module must stay closed).
    if (m_device && m_device->IsOpen()) {
        m_device->StopStream();
        m_device->FlushStream();
    }
    {
        std::lock_guard<std::mutex> guard(m_sectionLock);
        if (m_sectionFilter) m_sectionFilter->Close();  // a waiting request fails at once
        m_sectionFilter.reset();
    }
    // Stopping: every streaming thread ends before anything is released; the rendering graph
    // first, so nothing reads from the buffer any more when its writer stops.
    if (m_renderingGraph) gst_element_set_state(m_renderingGraph, GST_STATE_NULL);
    if (m_sinkGraph) gst_element_set_state(m_sinkGraph, GST_STATE_NULL);
    if (m_mediaEvent) m_mediaEvent->SetNotify(nullptr);
    m_impl->renderer.SetWindow(nullptr);
    m_impl->renderer.Detach();
    const bool hadPicture = Element(Role::VideoRender) != nullptr;

    // The demultiplexer's pins go with it; the buffer's writer ends with its element and
    // deletes its backing files.
    m_elements.ReleaseAll();

    m_seekWindow.Use(nullptr);
    m_padSeeking.reset();
    m_sinkWatch.reset();
    m_mediaEvent.reset();
    for (GstElement** graph : {&m_renderingGraph, &m_sinkGraph}) {
        if (*graph) {
            gst_object_unref(*graph);
            *graph = nullptr;
        }
    }
    m_timeShiftBuilt = 0;
    m_active = 0;
    m_mode = 0;
    if (hadPicture && m_videoWindow) m_videoWindow->Clear();
    // The stream buffer's temporary files: the profile, and backing files a crash left behind.
    m_folder.DeleteTempFiles();
}

// --- transport ---

void CGraphManager::SetState(int state) {
    if (m_renderingGraph) gst_element_set_state(m_renderingGraph, static_cast<GstState>(state));
}

// The sink graph's source is live: GStreamer stops a live source in PAUSED, while a paused
// capture graph goes on filling its buffer. So the sink graph pauses by staying in PLAYING.
void CGraphManager::SetSinkState(int state) {
    if (!m_sinkGraph) return;
    gst_element_set_state(
        m_sinkGraph, state == GST_STATE_PAUSED ? GST_STATE_PLAYING : static_cast<GstState>(state));
}

// A paused picture pauses the recording with it. The live graph's source stops by itself; the
// sink graph's source goes on feeding the buffer, so its recording is held instead.
void CGraphManager::HoldRecording(bool held) {
    if (ITsSourceControl* control = TsSourceControlOf(Element(Role::Source)))
        control->SetRecordingHeld(held);
}

void CGraphManager::Run() {
    m_mode &= ~kModePausedByUser;
    HoldRecording(false);
    SetSinkState(GST_STATE_PLAYING);
    SetState(GST_STATE_PLAYING);
}

void CGraphManager::Pause(bool byUser) {
    if (byUser) m_mode |= kModePausedByUser;
    HoldRecording(true);
    SetSinkState(GST_STATE_PAUSED);
    SetState(GST_STATE_PAUSED);
}

void CGraphManager::Stop() {
    if (m_mode & kModeRecording) {
        if (ITsSourceControl* control = TsSourceControlOf(Element(Role::Source)))
            control->SetRecordFile(nullptr);
        m_mode &= ~kModeRecording;
    }
    // Stopped keeps the position (and the last picture): Run goes on from there. The sink
    // graph is left alone.
    SetState(GST_STATE_PAUSED);
}

HRESULT CGraphManager::ResizeVideo(IVideoWindow* videoWindow) {
    if (!m_renderingGraph) return E_FAIL;
    // The renderer scales pictures larger than the client area down to it; the window fits
    // and centres what it gets.
    if (videoWindow) {
        int w = 0, h = 0;
        videoWindow->ClientSize(&w, &h);
        m_impl->renderer.SetTargetSize(w, h);
    }
    return S_OK;
}

bool CGraphManager::IsRecording() const {
    if (!(m_mode & kModeRecording)) return false;
    GstElement* source = Element(Role::Source);
    if (source && g_object_class_find_property(G_OBJECT_GET_CLASS(source), "recording")) {
        gboolean writing = FALSE;
        g_object_get(source, "recording", &writing, nullptr);
        return writing != FALSE;
    }
    return true;
}

std::uint64_t CGraphManager::FramesPresented() const {
    return m_impl->renderer.FramesPresented();
}

std::uint64_t CGraphManager::FramesDropped() const {
    return m_impl->renderer.FramesDropped();
}

// --- sections ---

std::shared_ptr<CSectionFilter> CGraphManager::GetSectionFilter() const {
    std::lock_guard<std::mutex> guard(m_sectionLock);
    return m_sectionFilter;
}

// --- recording ---

HRESULT CGraphManager::StartRecording() {
    if (m_mode & kModePlayback) return E_FAIL;
    const std::string path = m_folder.NextRecordingPath();
    m_mode |= kModeRecording;
    HRESULT hr = E_FAIL;
    if (path.empty()) {
        // Nothing may show the previous recording's file as the one being written.
        m_recordingPath.clear();
        LogPrintf("Recording path cannot be formed in %s\n", m_folder.Path().c_str());
    } else {
        m_recordingPath = path;
        ITsSourceControl* control = TsSourceControlOf(Element(Role::Source));
        hr = control ? control->SetRecordFile(path.c_str()) : E_NOINTERFACE;
    }
    Run();
    return hr;
}

bool CGraphManager::ProgrammeTablesUnread() const {
    if (!m_active || IsPlayback() || !m_renderingGraph) return false;
    const graph::DemuxFlow flow = graph::DemuxFlowOf(Element(graph::Role::Demux));
    return flow.packets && flow.mappedPins && !flow.streamPads;
}
