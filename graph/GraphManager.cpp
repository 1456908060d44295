#include "graph/GraphManager.h"

#include <gst/gst.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/LogFile.h"
#include "channels/ChannelRecord.h"
#include "device/DeviceIo.h"
#include "filter/TsSourceControl.h"
#include "filter/streambuffer/StreamBufferControl.h"
#include "filter/streambuffer/StreamBufferKey.h"
#include "graph/GraphHelpers.h"
#include "graph/IVideoWindow.h"
#include "graph/PadMediaSeeking.h"
#include "graph/RenderChain.h"
#include "graph/SectionFilter.h"
#include "graph/VideoRenderer.h"

namespace {
constexpr std::size_t kMaxPath = 259;  // a path must stay below 260 characters

bool FactoryExists(const char* name) {
    GstElementFactory* f = gst_element_factory_find(name);
    if (!f) return false;
    gst_object_unref(f);
    return true;
}

// Removes `*element` from its graph and drops the manager's reference.
void Release(GstElement** element) {
    if (!*element) return;
    GstObject* parent = gst_element_get_parent(*element);
    if (parent) {
        gst_bin_remove(GST_BIN(parent), *element);
        gst_object_unref(parent);
    }
    gst_object_unref(*element);
    *element = nullptr;
}

}  // namespace

struct CGraphManager::Impl {
    CVideoRenderer renderer;
};

// A new empty graph named `name` (held by the caller); null, with the creation's failure
// reported for the graph `member`, when there is none.
GstElement* CGraphManager::NewGraph(const char* name, const char* member) {
    GstElement* graph = gst_is_initialized() ? gst_pipeline_new(name) : nullptr;
    if (!graph) {
        graph::ReportFailure(std::string("CoCreateInstance(CLSID_FilterGraph, NULL, "
                                         "CLSCTX_INPROC_SERVER, IID_IGraphBuilder, (void**)&") +
                                 member + ")",
                             E_OUTOFMEMORY);
        return nullptr;
    }
    gst_object_ref_sink(graph);
    return graph;
}

CVideoRenderer& CGraphManager::Renderer() {
    return m_impl->renderer;
}

CGraphManager::CGraphManager(CDeviceIo* device)
    : m_pidProbe(&m_audioPid, &m_videoPid), m_impl(std::make_unique<Impl>()), m_device(device) {
    // The media framework for this process.
    if (!gst_is_initialized()) gst_init_check(nullptr, nullptr, nullptr);
}

CGraphManager::~CGraphManager() {
    // The window may be gone by now: it is not told to clear.
    m_hVideoWindow = nullptr;
    TearDown();
}

void CGraphManager::SetEventNotify(EventNotify notify) {
    m_eventNotify = std::move(notify);
    if (m_pMediaEvent) m_pMediaEvent->SetNotify(m_eventNotify);
}

void CGraphManager::SetFactoryOverride(Filter filter, const std::string& factory) {
    m_overrides[static_cast<int>(filter)] = factory;
}

std::string CGraphManager::FactoryFor(Filter filter) const {
    const std::string& over = m_overrides[static_cast<int>(filter)];
    if (!over.empty()) return over;
    switch (filter) {
        case Filter::Source:
            return kTsSourceFactoryName;
        case Filter::Demux:
            return "tsdemux";
        case Filter::VideoDecoder:
            return FactoryExists("avdec_mpeg2video") || !FactoryExists("mpeg2dec")
                       ? "avdec_mpeg2video"
                       : "mpeg2dec";
        case Filter::AudioDecoder:
            return FactoryExists("avdec_mp2float") || !FactoryExists("mpg123audiodec")
                       ? "avdec_mp2float"
                       : "mpg123audiodec";
        case Filter::AudioRender: {
            const char* env = std::getenv("VORN_AUDIO_SINK");
            return env && *env ? env : "autoaudiosink";
        }
        case Filter::StreamBufferSink:
            return kStreamBufferSinkFactory;
        case Filter::StreamBufferSource:
            return kStreamBufferSourceFactory;
        case Filter::VideoStreamAnalyzer:
            return kVideoStreamAnalyzerFactory;
        case Filter::kCount:
            break;
    }
    return {};
}

// --- channel switch ---

void CGraphManager::SetPids(std::uint16_t audioPid, std::uint16_t videoPid) {
    m_requestedAudioPid = audioPid;
    m_requestedVideoPid = videoPid;
    m_programNumber = -1;
}

void CGraphManager::SetPids(const ChannelRecord& record) {
    SetPids(record.audio_pid, record.video_pid);
    int program = record.program_number ? record.program_number : record.service_id;
    m_programNumber = program > 0 ? program : -1;
}

HRESULT CGraphManager::CreateRenderingGraph() {
    m_pGraphBuilderSource = NewGraph("Graph", "m_pGraphBuilderSource");
    if (!m_pGraphBuilderSource) return E_OUTOFMEMORY;
    m_impl->renderer.ResetCount();
    return S_OK;
}

namespace {
constexpr const char* kRendering = "m_pGraphBuilderSource";
}  // namespace

// Demux, audio renderer and video renderer, each with its report.
HRESULT CGraphManager::AddRenderers(GstElement* graph) {
    HRESULT hr = graph::AddDemux(graph, kRendering, FactoryFor(Filter::Demux), m_programNumber,
                                 &m_pMpgDemux);
    if (FAILED(hr)) return hr;
    return graph::AddRenderers(graph, kRendering, FactoryFor(Filter::AudioRender), m_impl->renderer,
                               &m_pAudioRender, &m_pVideoRender);
}

// Source -> demux, then the "Audio" and "Video" outputs through their decoders to the
// renderers. A video PID below 0 maps nothing on "Video".
HRESULT CGraphManager::ConnectRenderChain(int videoPid) {
    GstElement* g = m_pGraphBuilderSource;
    HRESULT hr =
        graph::Connect(g, kRendering, m_pMpgSource, "m_pMpgSource", m_pMpgDemux, "m_pMpgDemux");
    if (FAILED(hr)) return hr;
    graph::ConnectDemuxOutput(g, kRendering, m_pMpgDemux, graph::PinKind::Audio, "Audio",
                              m_audioPid, m_pMpgAudio, "m_pMpgAudio", m_pAudioRender,
                              "m_pAudioRender");
    graph::ConnectDemuxOutput(g, kRendering, m_pMpgDemux, graph::PinKind::Video, "Video", videoPid,
                              m_pMpgVideo, "m_pMpgVideo", m_pVideoRender, "m_pVideoRender");
    return S_OK;
}

HRESULT CGraphManager::FinishRenderGraph(IVideoWindow* videoWindow) {
    m_pMediaEvent = graph::FinishRenderGraph(m_pGraphBuilderSource, m_pAudioRender,
                                             m_impl->renderer, videoWindow, m_eventNotify);
    ResizeVideo(videoWindow);
    return S_OK;
}

HRESULT CGraphManager::BuildLiveGraph(IVideoWindow* videoWindow) {
    m_mode = kModeLive;
    m_hVideoWindow = videoWindow;
    m_audioPid = m_requestedAudioPid;
    m_videoPid = m_requestedVideoPid;
    LogPrintf("VPID(0x%04X) APID(0x%04X)\n", static_cast<unsigned>(m_videoPid),
              static_cast<unsigned>(m_audioPid));

    HRESULT hr = CreateRenderingGraph();
    if (FAILED(hr)) return hr;
    GstElement* g = m_pGraphBuilderSource;
    hr = graph::AddRequiredFilter(g, FactoryFor(Filter::VideoDecoder),
                                  graph::Required::VideoDecoder, "VideoDecoder", &m_pMpgVideo);
    if (FAILED(hr)) return hr;
    hr = graph::AddRequiredFilter(g, FactoryFor(Filter::AudioDecoder),
                                  graph::Required::AudioDecoder, "AudioDecoder", &m_pMpgAudio);
    if (FAILED(hr)) return hr;
    hr = graph::AddRequiredFilter(g, FactoryFor(Filter::Source), graph::Required::Source, "Source",
                                  &m_pMpgSource);
    if (FAILED(hr)) return hr;

    hr = AddRenderers(g);
    if (FAILED(hr)) return hr;
    std::shared_ptr<CSectionFilter> sections;
    hr = graph::AddSectionElement(g, kRendering, "SectionFilter", &m_pSectionSink, &sections);
    if (FAILED(hr)) return hr;
    {
        std::lock_guard<std::mutex> guard(m_sectionLock);
        m_pSectionFilter = std::move(sections);
    }

    // Live pictures wait in the demultiplexer no longer than needed (see kLiveLatencyMs).
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(m_pMpgDemux), "latency"))
        g_object_set(m_pMpgDemux, "latency", kLiveLatencyMs, nullptr);
    // A radio channel (video PID 0) maps nothing on "Video".
    hr = ConnectRenderChain(m_videoPid ? m_videoPid : -1);
    if (FAILED(hr)) return hr;
    graph::ConnectDemuxOutput(g, kRendering, m_pMpgDemux, graph::PinKind::Data, "Data", -1,
                              m_pSectionSink, "m_pSectionFilter");

    hr = FinishRenderGraph(videoWindow);
    if (FAILED(hr)) return hr;

    if (ITsSourceControl* control = TsSourceControlOf(m_pMpgSource)) control->SetDevice(m_device);

    SetState(GST_STATE_PLAYING);
    m_active = 1;
    return hr;
}

HRESULT CGraphManager::BuildPlaybackGraph(IVideoWindow* videoWindow, const std::string& path) {
    m_mode = kModePlayback;
    m_hVideoWindow = videoWindow;
    if (!m_pidProbe.ProbeFile(path)) {
        LogPrintf("*** PID scan failed ***\n");
        return E_FAIL;
    }
    m_programNumber = m_pidProbe.ProgramNumber();

    HRESULT hr = CreateRenderingGraph();
    if (FAILED(hr)) return hr;
    GstElement* g = m_pGraphBuilderSource;
    hr = graph::AddRequiredFilter(g, FactoryFor(Filter::Source), graph::Required::Source, "Source",
                                  &m_pMpgSource);
    if (FAILED(hr)) return hr;
    hr = graph::AddRequiredFilter(g, FactoryFor(Filter::VideoDecoder),
                                  graph::Required::VideoDecoder, "VideoDecoder", &m_pMpgVideo);
    if (FAILED(hr)) return hr;
    hr = graph::AddRequiredFilter(g, FactoryFor(Filter::AudioDecoder),
                                  graph::Required::AudioDecoder, "AudioDecoder", &m_pMpgAudio);
    if (FAILED(hr)) return hr;
    hr = AddRenderers(g);
    if (FAILED(hr)) return hr;

    if (ITsSourceControl* control = TsSourceControlOf(m_pMpgSource)) {
        control->SetDevice(nullptr);
        control->SetPlaybackFile(path.c_str());
    }

    // Seeking goes through the source's pad, in packets.
    GstPad* pin = nullptr;
    if (SUCCEEDED(graph::FindFreeOutputPin(m_pMpgSource, &pin)) && pin) {
        m_padSeeking = std::make_unique<CPadMediaSeeking>(pin);
        gst_object_unref(pin);
        m_pIStreamBufferMediaSeeking = m_padSeeking.get();
        std::int64_t earliest = 0, latest = 0;
        if (FAILED(m_pIStreamBufferMediaSeeking->GetAvailable(&earliest, &latest))) {
            // Not started yet: the pad answers only once active; the source counts the
            // file's whole packets, which is what it will report.
            struct stat st;
            if (stat(path.c_str(), &st) == 0) latest = st.st_size / kTsPacketSize;
        }
        m_windowLengthMs = latest / 10000;
    }

    hr = ConnectRenderChain(m_videoPid);
    if (FAILED(hr)) return hr;

    hr = FinishRenderGraph(videoWindow);
    if (FAILED(hr)) return hr;
    SetState(GST_STATE_PLAYING);
    m_active = 1;
    return hr;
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
        if (m_pSectionFilter) m_pSectionFilter->Close();  // a waiting request fails at once
        m_pSectionFilter.reset();
    }
    // Stopping: every streaming thread ends before anything is released; the rendering graph
    // first, so nothing reads from the buffer any more when its writer stops.
    if (m_pGraphBuilderSource) gst_element_set_state(m_pGraphBuilderSource, GST_STATE_NULL);
    if (m_pGraphBuilderSink) gst_element_set_state(m_pGraphBuilderSink, GST_STATE_NULL);
    if (m_pMediaEvent) m_pMediaEvent->SetNotify(nullptr);
    m_impl->renderer.SetWindow(nullptr);
    m_impl->renderer.Detach();
    const bool hadPicture = m_pVideoRender != nullptr;

    Release(&m_pAudioRender);
    Release(&m_pVideoRender);
    Release(&m_pMpgAudio);
    Release(&m_pMpgVideo);
    Release(&m_pSectionSink);
    Release(&m_pVideoStreamAnalyzer);
    Release(&m_pMpgDemux);  // its pins go with it
    Release(&m_pMpgSource);
    Release(&m_pSource);
    Release(&m_pSink);  // the buffer's writer ends with it and deletes its backing files

    m_pIStreamBufferMediaSeeking = nullptr;
    m_padSeeking.reset();
    m_sinkWatch.reset();
    m_pMediaEvent.reset();
    for (GstElement** graph : {&m_pGraphBuilderSource, &m_pGraphBuilderSink}) {
        if (*graph) {
            gst_object_unref(*graph);
            *graph = nullptr;
        }
    }
    m_timeShiftBuilt = 0;
    m_active = 0;
    m_mode = 0;
    if (hadPicture && m_hVideoWindow) m_hVideoWindow->Clear();
    // The stream buffer's temporary files: the profile, and backing files a crash left behind.
    if (!m_recordingFolder.empty())
        graph::DeleteTempFiles(m_recordingFolder + "/" + kStreamBufferTempFolder);
}

// --- transport ---

void CGraphManager::SetState(int state) {
    if (m_pGraphBuilderSource)
        gst_element_set_state(m_pGraphBuilderSource, static_cast<GstState>(state));
}

// The sink graph's source is live: GStreamer stops a live source in PAUSED, while a paused
// capture graph goes on filling its buffer. So the sink graph pauses by staying in PLAYING.
void CGraphManager::SetSinkState(int state) {
    if (!m_pGraphBuilderSink) return;
    gst_element_set_state(m_pGraphBuilderSink, state == GST_STATE_PAUSED
                                                   ? GST_STATE_PLAYING
                                                   : static_cast<GstState>(state));
}

// A paused picture pauses the recording with it. The live graph's source stops by itself; the
// sink graph's source goes on feeding the buffer, so its recording is held instead.
void CGraphManager::HoldRecording(bool held) {
    if (ITsSourceControl* control = TsSourceControlOf(m_pMpgSource))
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
        if (ITsSourceControl* control = TsSourceControlOf(m_pMpgSource))
            control->SetRecordFile(nullptr);
        m_mode &= ~kModeRecording;
    }
    // Stopped keeps the position (and the last picture): Run goes on from there. The sink
    // graph is left alone.
    SetState(GST_STATE_PAUSED);
}

HRESULT CGraphManager::ResizeVideo(IVideoWindow* videoWindow) {
    if (!m_pGraphBuilderSource) return E_FAIL;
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
    if (m_pMpgSource &&
        g_object_class_find_property(G_OBJECT_GET_CLASS(m_pMpgSource), "recording")) {
        gboolean writing = FALSE;
        g_object_get(m_pMpgSource, "recording", &writing, nullptr);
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
    return m_pSectionFilter;
}

// --- recording folder and recording ---

std::int64_t CGraphManager::MeasureFreeSpace(const std::string& path) const {
    return m_freeSpace ? m_freeSpace(path) : graph::GetFreeSpace(path);
}

std::int64_t CGraphManager::RefreshFreeSpace() {
    m_recordingFreeSpace = MeasureFreeSpace(m_recordingFolder);
    return m_recordingFreeSpace;
}

void CGraphManager::SetRecordingFolder(const std::string& folder) {
    m_recordingFolder = folder.size() > kMaxPath ? folder.substr(0, kMaxPath) : folder;
    if (!m_recordingFolder.empty()) mkdir(m_recordingFolder.c_str(), 0755);
    RefreshFreeSpace();
}

std::string CGraphManager::ComposeRecordingFileName(const std::string& serviceName,
                                                    const std::tm& localTime) {
    char stamp[64];
    if (std::strftime(stamp, sizeof stamp, "%d-%m-%Y_%H_%M_%S", &localTime) == 0) stamp[0] = 0;
    std::string name = serviceName;
    for (char& c : name) {
        if (static_cast<signed char>(c) < 0x20 || std::strchr("<>:\"\\/|", c) != nullptr) c = '_';
    }
    return name + "_" + stamp + ".ts";
}

namespace {
// The recording path for folder and file name, kept below 260 characters by shortening the
// service-name part (everything before "_<time stamp>.ts"), with `suffix` before ".ts".
// Empty when even an empty service name does not fit.
std::string FitRecordingPath(const std::string& folder, const std::string& fileName,
                             const std::string& suffix) {
    if (folder.empty() || fileName.empty()) return {};  // no folder prepared: nowhere to write
    std::string stem = fileName;
    if (stem.size() >= 3 && stem.compare(stem.size() - 3, 3, ".ts") == 0)
        stem.resize(stem.size() - 3);
    // "_dd-mm-yyyy_hh_mm_ss": the part that is never shortened.
    const std::size_t kTail = 20;
    std::string tail = stem.size() > kTail ? stem.substr(stem.size() - kTail) : stem;
    std::string head = stem.size() > kTail ? stem.substr(0, stem.size() - kTail) : std::string();
    const std::size_t fixed = folder.size() + 1 + tail.size() + suffix.size() + 3;
    if (fixed + (head.empty() ? 0 : 1) > kMaxPath) return {};
    if (fixed + head.size() > kMaxPath) head.resize(kMaxPath - fixed);
    return folder + "/" + head + tail + suffix + ".ts";
}
}  // namespace

HRESULT CGraphManager::StartRecording() {
    if (m_mode & kModePlayback) return E_FAIL;
    // Never replace an earlier recording: a taken name gets a counter before ".ts".
    std::string path;
    for (int n = 1; n < 10000; ++n) {
        std::string candidate = FitRecordingPath(m_recordingFolder, m_recordingFileName,
                                                 n == 1 ? "" : "_" + std::to_string(n));
        if (candidate.empty()) break;
        std::error_code ec;
        if (!std::filesystem::exists(candidate, ec) && !ec) {
            path = candidate;
            break;
        }
    }
    m_mode |= kModeRecording;
    HRESULT hr = E_FAIL;
    if (path.empty()) {
        // Nothing may show the previous recording's file as the one being written.
        m_recordingPath.clear();
        LogPrintf("Recording path cannot be formed in %s\n", m_recordingFolder.c_str());
    } else {
        m_recordingPath = path;
        ITsSourceControl* control = TsSourceControlOf(m_pMpgSource);
        hr = control ? control->SetRecordFile(path.c_str()) : E_NOINTERFACE;
    }
    Run();
    return hr;
}

// --- seek window ---

namespace {
// Window start in milliseconds: the last window's length before the latest position, or the
// earliest position when less is available.
std::int64_t WindowStart(std::int64_t earliestMs, std::int64_t latestMs, std::int64_t windowMs) {
    return latestMs > windowMs ? latestMs - windowMs : earliestMs;
}
}  // namespace

void CGraphManager::SeekTo(std::int64_t position) {
    std::int64_t current = position;
    m_pIStreamBufferMediaSeeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr,
                                               AM_SEEKING_NoPositioning);
}

void CGraphManager::SeekToStart() {
    if (!m_pIStreamBufferMediaSeeking) return;
    std::int64_t earliest = 0, latest = 0;
    if (FAILED(m_pIStreamBufferMediaSeeking->GetAvailable(&earliest, &latest))) return;
    SeekTo(WindowStart(earliest / 10000, latest / 10000, m_windowLengthMs) * 10000);
}

void CGraphManager::SeekToEnd() {
    if (!m_pIStreamBufferMediaSeeking) return;
    std::int64_t earliest = 0, latest = 0;
    if (FAILED(m_pIStreamBufferMediaSeeking->GetAvailable(&earliest, &latest))) return;
    SeekTo(latest);
}

void CGraphManager::SeekToPercent(int percent) {
    if (!m_pIStreamBufferMediaSeeking) return;
    std::int64_t earliest = 0, latest = 0, current = 0, stop = 0;
    if (FAILED(m_pIStreamBufferMediaSeeking->GetAvailable(&earliest, &latest)) ||
        FAILED(m_pIStreamBufferMediaSeeking->GetPositions(&current, &stop)))
        return;
    const std::int64_t latestMs = latest / 10000;
    std::int64_t target = static_cast<std::int64_t>(percent) * m_windowLengthMs / 100 +
                          WindowStart(earliest / 10000, latestMs, m_windowLengthMs);
    if (target > latestMs) target = latestMs;
    SeekTo(target * 10000);
}

HRESULT CGraphManager::GetPositionPercent(std::int64_t* position, std::int64_t* available) {
    if (!m_pIStreamBufferMediaSeeking || m_windowLengthMs == 0) {
        *position = 0;
        *available = 0;
        return S_OK;
    }
    std::int64_t current = 0, stop = 0, earliest = 0, latest = 0;
    HRESULT hr = m_pIStreamBufferMediaSeeking->GetPositions(&current, &stop);
    if (FAILED(hr)) return hr;
    hr = m_pIStreamBufferMediaSeeking->GetAvailable(&earliest, &latest);
    if (FAILED(hr)) return hr;
    const std::int64_t start = WindowStart(earliest / 10000, latest / 10000, m_windowLengthMs);
    auto clamp = [](std::int64_t v) { return v < 0 ? 0 : (v > 100 ? 100 : v); };
    *position = clamp((current / 10000 - start) * 100 / m_windowLengthMs);
    *available = clamp((latest / 10000 - start) * 100 / m_windowLengthMs);
    return S_OK;
}
