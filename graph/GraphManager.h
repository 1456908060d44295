#pragma once
// CGraphManager: owner of every media graph of the viewer (one instance, a member of the
// application object). Builds the live graph, the two time-shift graphs, the playback graph of
// a recording, and drives recording through the source element; tears them down on every
// channel switch.
//
// A graph is a GstPipeline; its elements carry fixed names: "Source" (vornmpeg2), "Demux"
// (tsdemux), "VideoDecoder", "AudioDecoder", "AudioRender", "VideoRender" (a bin handing BGRx
// frames fitted to the window to the IVideoWindow, graph/VideoRenderer.h) and, in the live graph,
// "SectionFilter" (the project's own section source, fed from the source's stream). The graphs'
// diagrams and the element roles they are built from are in graph/ElementRoles.h.
//
// Time shifting (vornsbe.so loaded) uses two graphs that meet in the stream buffer: the sink
// graph "Source" -> "Demux" -> "Sink" (audio) and "Analyzer" -> "Sink" (video), with the
// stream teed into "Section"; the rendering graph plays from the buffer: "Source" (vornsbesrc)
// -> "AudioDecoder" -> "AudioRender" and -> "VideoDecoder" -> "VideoRender".
//
// Threads: one thread at a time: the user-interface thread, or the session's worker while it
// runs a channel switch's build (the session keeps the user-interface thread off the graph
// manager until the switch has ended). GetSectionFilter may be called on any thread (the
// session's section worker calls it when a request starts). No operation waits for a graph
// state change. A build off the user-interface thread is given a video window that may be
// called there (the session's stand-in: IVideoWindow::Clear and ClientSize stay on that thread).
//
// How the viewer drives it:
//   once:   CGraphManager(&device); SetSettingsReader(...); PrepareStreamBuffer();
//           SetEventNotify(queue "graph events" onto the UI thread);
//   switch: TearDown(); tune; SetRecordingFileName(ComposeRecordingFileName(name, localNow));
//           load the device's PID filter; SetPids(record);
//           BuildTimeShiftGraph(videoWindow) when time shifting is on, else BuildLiveGraph;
//   file:   TearDown(); BuildPlaybackGraph(videoWindow, path); Seek*/GetPositionPercent;
//   record: StartRecording(); ... Stop() ends it (and stops the picture; Run() resumes).
//   time shifting: CheckTimeShiftBuffer() on every "graph events" (falls back to live).
//   events: on "graph events", while (GetMediaEvent() && GetMediaEvent()->GetEvent(&ev, 0)) ...
//   sections (the session's section worker): GetSectionFilter()->ReadSections(...); the
//           session ends its requests before each TearDown.
//
// Graph events: the rendering pipeline's bus is watched from its posting threads; whenever
// events are waiting the event notifier (SetEventNotify) is called, on any thread. The session
// turns that into a queued call onto the user-interface thread and there drains
// GetMediaEvent()->GetEvent(..., 0) until it answers false. No event changes this object.
#include <cstdint>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>

#include "base/HResult.h"
#include "graph/ElementRoles.h"
#include "graph/MediaEvent.h"
#include "graph/PidProbe.h"
#include "graph/PositionTimes.h"
#include "graph/PsiPrefill.h"
#include "graph/RecordingFolder.h"
#include "graph/SeekWindow.h"
#include "si/StreamCodec.h"

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

class IFrontEnd;
class CPadMediaSeeking;
class CStreamBufferKey;
class CVideoRenderer;
class IStreamBufferMediaSeeking;
class IVideoWindow;
class CSectionFilter;
struct ChannelRecord;
namespace graph {
class CGraphBuild;
struct CodecElements;
}  // namespace graph

class CGraphManager {
public:
    // Mode bits of m_mode.
    static constexpr std::uint32_t kModeLive = 0x01;
    static constexpr std::uint32_t kModeTimeShift = 0x02;
    static constexpr std::uint32_t kModePlayback = 0x04;
    static constexpr std::uint32_t kModeRecording = 0x08;
    static constexpr std::uint32_t kModePausedByUser = 0x10;
    // Latency of the live graph's demultiplexer, in ms (tsdemux's default is 700). Measured on
    // the demo broadcast's MPEG-2 services: at 0 nearly every picture comes late and is
    // dropped, at 100 a few per second, at 150 a few in 6 s, from 200 on none; the graph's
    // whole latency is then about 320 ms. H.264 and HEVC decode on frame threads, which hold
    // pictures longer and unevenly: their services keep 300 (at 200 a 1080p50 service drops
    // about twice as many pictures). A switch does not wait for it: the first picture sets
    // the sinks' schedule (graph/LiveStartAnchor.h).
    static constexpr int kLiveLatencyMs = 200;
    static constexpr int kLiveLatencyFrameThreadedMs = 300;
    // The most frame threads an H.264 or HEVC decoder gets (MPEG-2 decodes on one thread).
    static constexpr int kMaxFrameThreads = 4;

    // Reads one setting ("Video", "Path", default) - the settings store stays outside, so the
    // graph code is testable without it.
    using SettingsReader =
        std::function<std::string(const char* section, const char* key, const std::string& def)>;
    // Called (on any thread) when graph events are waiting.
    using EventNotify = std::function<void()>;

    // Filters whose GStreamer factory can be replaced (tests: a missing decoder, a file sink
    // for the audio).
    enum class Filter {
        Source,
        Demux,
        VideoDecoder,
        AudioDecoder,
        AudioRender,
        StreamBufferSink,
        StreamBufferSource,
        VideoStreamAnalyzer,
        kCount
    };
    // Free-space measure of a folder (free MiB x 1000, -1 when unknown).
    using FreeSpaceMeasure = CRecordingFolder::FreeSpaceMeasure;

    explicit CGraphManager(IFrontEnd* device = nullptr);
    virtual ~CGraphManager();
    CGraphManager(const CGraphManager&) = delete;
    CGraphManager& operator=(const CGraphManager&) = delete;

    // --- wiring (set once by the application) ---
    // The application's device object, handed to the source element of every live graph.
    void SetDevice(IFrontEnd* device) { m_device = device; }
    void SetSettingsReader(SettingsReader reader) { m_settings = std::move(reader); }
    void SetEventNotify(EventNotify notify);
    // Whether this system can host the stream buffer (start-up decides; until then it cannot):
    // without it PrepareStreamBuffer only sets up the recording folder.
    void SetTimeShiftingPlatform(bool possible) { m_noTimeShiftingPlatform = !possible; }
    // Replaces the free-space measure of the recording folder (null: the file system's).
    void SetFreeSpaceMeasure(FreeSpaceMeasure measure) {
        m_folder.SetFreeSpaceMeasure(std::move(measure));
    }
    // Factory name (or, for AudioRender, a gst-launch description such as
    // "audioconvert ! audio/x-raw,format=S16LE ! wavenc ! filesink location=/tmp/a.wav") used
    // instead of the default. Empty restores the default. The audio renderer also follows
    // $VORN_AUDIO_SINK when no override is set.
    void SetFactoryOverride(Filter filter, const std::string& factoryOrDescription);

    // --- channel switch ---
    // Stores the PID pair the next live build maps: audio on "Audio", video on "Video", as
    // MPEG audio and MPEG-2 video. A video PID of 0 (radio) gets no video mapping.
    void SetPids(std::uint16_t audioPid, std::uint16_t videoPid);
    // The same from a channel record: its audio_pid and its video_pid (never its pcr_pid), with
    // the codecs the record stores for them (channels/ChannelCodecs.h).
    void SetPids(const ChannelRecord& record);
    // The codecs of the next build's PIDs (after SetPids, which resets them).
    void SetCodecs(VideoCodec video, AudioCodec audio);
    // Each build plays the codecs of its PIDs through their parser and decoder
    // (graph/CodecElements.h). A codec without an installed decoder is told once per run (a
    // message and a log line naming it); that stream is then left out and the rest plays.
    // Builds and runs the live graph. Precondition: torn down. The PAT and PMT of a service
    // (a record's frequency and programme) are kept from its stream and handed to its next
    // live graph in front of the first packet (graph/PsiPrefill.h); its first picture sets
    // the schedule of picture and sound (graph/LiveStartAnchor.h).
    HRESULT BuildLiveGraph(IVideoWindow* videoWindow);
    // Builds and runs the sink graph, which writes the programme into the stream buffer, and
    // the rendering graph, which plays from it. Precondition: torn down.
    HRESULT BuildTimeShiftGraph(IVideoWindow* videoWindow);
    // Probes the file, builds the playback graph and runs it. E_FAIL when the probe finds no
    // audio stream ("*** PID scan failed ***" in the log, no message).
    HRESULT BuildPlaybackGraph(IVideoWindow* videoWindow, const std::string& path);
    // Stops and releases everything. Safe in every state, any number of times. The module's
    // stream is stopped and flushed while the module is open; a closed one is left closed.
    void TearDown();
    // Time shifting needs the stream buffer to take the programme: a recording folder whose
    // volume has less than the buffer's free-space reserve left (kDefaultFreeSpaceReserveMiB
    // unless the key says otherwise), or one that cannot be written, makes BuildTimeShiftGraph
    // build the live graph instead,
    // and a buffer that stops during time shifting (a write error, the reserve reached) is
    // noticed here: called on the user-interface thread whenever graph events are signalled,
    // it then tears the time-shift graphs down, builds the live graph of the same channel and
    // returns true. Each time the user gets one message (ReportError) naming the folder and
    // its free space; the stream buffer's own reason is in the log.
    bool CheckTimeShiftBuffer();
    // The time-shift buffer stopped taking the programme: the next CheckTimeShiftBuffer falls
    // back to live viewing (and tears the time-shift graphs down).
    bool TimeShiftBufferEnded() const;

    // --- transport ---
    // Both graphs, the sink graph first. The sink graph's live source goes on filling the
    // buffer while the picture is paused. A running recording takes in nothing of a pause,
    // in both modes; a pause released within a second (the one around a seek) loses nothing.
    void Run();
    void Pause(bool byUser);
    // Ends a running recording (closes the file), then stops the rendering graph; the sink
    // graph of time shifting goes on filling the buffer.
    void Stop();
    // E_FAIL without a rendering graph; otherwise fits the video to the window's client area
    // (pictures larger than it are scaled down to it in the graph).
    HRESULT ResizeVideo(IVideoWindow* videoWindow);

    // --- state ---
    bool IsActive() const { return m_active != 0; }
    bool IsPlayback() const { return (m_mode & kModePlayback) != 0; }
    bool IsPausedByUser() const { return (m_mode & kModePausedByUser) != 0; }
    bool IsTimeShifting() const { return m_timeShiftBuilt != 0; }
    // A recording was started and not ended; false again as soon as the source stopped writing
    // (a write error ends the recording: the source closes the file and logs the reason).
    bool IsRecording() const;
    // Packets reach the live picture's demultiplexer, but it has made no stream of its
    // programme: the PAT or the PMT could not be read (damaged tables). Any thread.
    bool ProgrammeTablesUnread() const;
    std::uint32_t Mode() const { return m_mode; }
    // The graph's event queue (nullptr without a rendering graph).
    CMediaEvent* GetMediaEvent() const { return m_mediaEvent.get(); }

    // --- sections (live graph, time-shift sink graph) ---
    // The section source of the graph that takes the module's stream, or nullptr. Any thread.
    // The caller's reference keeps it usable after a teardown (it then answers every request
    // with a failure at once; a request waiting in it fails when the graph goes).
    std::shared_ptr<CSectionFilter> GetSectionFilter() const;

    // --- recording folder, stream buffer and recording ---
    // The recording folder's calls below are thin calls into CRecordingFolder, and the seek
    // window's into CSeekWindow, for the session and the pages that reach them through here.
    //
    // Sets up the recording folder: the setting Video/Path (default: the user's videos folder),
    // created when missing; measures its free space. Where time shifting is possible it then
    // opens the stream buffer key and configures the buffer in the recording folder: 4 to 6
    // backing files of CRecordingFolder::BackingFileDuration(free space) each; the window
    // lengths follow. True when the stream buffer took every setting (or is not used). Nothing
    // is shown.
    bool PrepareStreamBuffer();
    const std::string& RecordingFolder() const { return m_folder.Path(); }
    // Free-space measure of the recording folder (free MiB x 1000, -1 when unknown), as last
    // measured; RefreshFreeSpace measures again and returns it.
    std::int64_t RecordingFreeSpace() const { return m_folder.FreeSpace(); }
    std::int64_t RefreshFreeSpace() { return m_folder.RefreshFreeSpace(); }
    // Changes the recording folder (the caller writes Video/Path itself); creates it.
    void SetRecordingFolder(const std::string& folder) { m_folder.Set(folder); }
    // See CRecordingFolder::ComposeFileName.
    static std::string ComposeRecordingFileName(const std::string& serviceName,
                                                const std::tm& localTime) {
        return CRecordingFolder::ComposeFileName(serviceName, localTime);
    }
    // The file name of the next recording (composed by each channel switch).
    void SetRecordingFileName(const std::string& name) { m_folder.SetFileName(name); }
    const std::string& RecordingFileName() const { return m_folder.FileName(); }
    // The path the running (or last) recording writes to.
    const std::string& RecordingPath() const { return m_recordingPath; }
    // Starts writing the transport stream to RecordingFolder()/RecordingFileName(). An existing
    // file is never replaced: a counter goes before ".ts" ("..._2.ts"). Paths are kept below
    // 260 characters by shortening the service-name part. E_FAIL in playback mode.
    HRESULT StartRecording();

    // --- seek window (time shifting: the stream buffer source; playback: the source's pad) ---
    // The window is the last WindowLengthMs() before the latest available position (from the
    // earliest when less is buffered). Failing calls of the seeking interface do nothing.
    void SeekToStart() { m_seekWindow.SeekToStart(); }
    void SeekToEnd() { m_seekWindow.SeekToEnd(); }
    void SeekToPercent(int percent) { m_seekWindow.SeekToPercent(percent); }
    // Position and latest available position as 0..100 % of the window; both 0 without a
    // seeking interface.
    HRESULT GetPositionPercent(std::int64_t* position, std::int64_t* available) {
        return m_seekWindow.GetPositionPercent(position, available);
    }
    // The position as times (see PositionTimes); nothing known without a seekable graph.
    PositionTimes GetPositionTimes() const;
    // The seeking interface the seek window works on (borrowed; replaced by the next build,
    // dropped by TearDown). Lets a test drive the window through the graph manager.
    void UseMediaSeeking(IStreamBufferMediaSeeking* seeking) { m_seekWindow.Use(seeking); }

    // --- for tests and diagnostics ---
    std::int32_t AudioPid() const { return m_audioPid; }
    std::int32_t VideoPid() const { return m_videoPid; }
    VideoCodec CurrentVideoCodec() const { return m_videoCodec; }
    AudioCodec CurrentAudioCodec() const { return m_audioCodec; }
    // Whether the last build left out its video or audio stream for want of a decoder.
    bool VideoLeftOut() const { return m_videoLeftOut; }
    bool AudioLeftOut() const { return m_audioLeftOut; }
    std::int64_t WindowLengthMs() const { return m_seekWindow.LengthMs(); }
    std::int64_t BufferLengthMs() const { return m_bufferLengthMs; }
    // The rendering pipeline (borrowed; nullptr without a graph).
    GstElement* RenderingGraph() const { return m_renderingGraph; }
    // The time-shift sink pipeline (borrowed; nullptr without one).
    GstElement* SinkGraph() const { return m_sinkGraph; }
    CPidProbe& PidProbe() { return m_pidProbe; }

    // Frames presented to the video window since the last build (tests).
    std::uint64_t FramesPresented() const;
    // Pictures the video renderer dropped as too late since the last build (0 without a graph).
    std::uint64_t FramesDropped() const;
    // Services whose PAT and PMT are kept for their next live graph.
    std::size_t KeptTableCount() const;

private:
    struct Impl;
    struct SinkWatch;

    CVideoRenderer& Renderer();
    // Tells the user the buffer cannot be written, then builds the live graph (from any state).
    HRESULT FallBackToLive(IVideoWindow* videoWindow);
    // The recording folder cannot be written: live viewing, with the message the first time
    // for this folder only (each switch falls back again).
    HRESULT FallBackToLiveUnwritable(IVideoWindow* videoWindow);

    HRESULT CreateRenderingGraph();
    // Adds the elements of `roles` in this order, each from its factory; the first failure
    // (reported) ends it.
    HRESULT AddElements(graph::CGraphBuild& build, std::initializer_list<graph::Role> roles);
    HRESULT AddElement(graph::CGraphBuild& build, graph::Role role);
    HRESULT ConnectRenderChain(int videoPid);
    // The current codecs' decoders (GraphManagerCodecs.cpp): which streams the build leaves out
    // for want of a decoder (told once per codec), and the factory of a decoder role.
    void ChooseDecoders(bool hasVideo);
    std::string DecoderFactory(graph::Role role) const;
    // The video decoder's threads for the codec being built.
    void ConfigureVideoDecoder(GstElement* decoder) const;
    // The PID a build maps for the stream (-1 when it is left out) and its elements.
    int MappedAudioPid() const { return m_audioLeftOut ? -1 : m_audioPid; }
    int MappedVideoPid(int videoPid) const { return m_videoLeftOut ? -1 : videoPid; }
    const graph::CodecElements* AudioElements() const;
    const graph::CodecElements* VideoElements() const;
    HRESULT FinishRenderGraph(IVideoWindow* videoWindow);
    HRESULT BuildSinkGraph();
    HRESULT BuildBufferRenderingGraph(IVideoWindow* videoWindow);
    void SetState(int gstState);
    void SetSinkState(int gstState);
    void HoldRecording(bool held);
    std::string FactoryFor(graph::Role role) const;
    GstElement* Element(graph::Role role) const { return m_elements[role]; }

    // The graph state; element and pad members are GStreamer objects with one reference each.
    std::uint32_t m_mode = 0;
    CPidProbe m_pidProbe;
    std::int32_t m_audioPid = 0;
    std::int32_t m_videoPid = 0;
    std::uint16_t m_requestedAudioPid = 0;
    std::uint16_t m_requestedVideoPid = 0;
    VideoCodec m_requestedVideoCodec = VideoCodec::Mpeg2;
    AudioCodec m_requestedAudioCodec = AudioCodec::Mpeg;
    VideoCodec m_videoCodec = VideoCodec::Mpeg2;
    AudioCodec m_audioCodec = AudioCodec::Mpeg;
    bool m_videoLeftOut = false;
    bool m_audioLeftOut = false;
    unsigned m_toldMissing = 0;  // codecs already told to have no decoder (bit per codec)
    IVideoWindow* m_videoWindow = nullptr;
    std::int32_t m_active = 0;
    std::int32_t m_timeShiftBuilt = 0;
    std::int64_t m_bufferLengthMs = 1;
    std::unique_ptr<CStreamBufferKey> m_streamBufferKey;  // null: no key (the engine's own)
    GstElement* m_sinkGraph = nullptr;                    // the time-shift sink pipeline
    GstElement* m_renderingGraph = nullptr;               // the rendering pipeline
    std::unique_ptr<CMediaEvent> m_mediaEvent;
    std::string m_unwritableFolderTold;  // the unwritable folder the user was told about
    graph::CGraphElements m_elements;    // the elements of both graphs by role
    std::shared_ptr<CSectionFilter> m_sectionFilter;
    // The seek window works on the stream buffer source's seeking (owned by it), or in
    // playback on m_padSeeking on the source's pad.
    CSeekWindow m_seekWindow;
    std::unique_ptr<CPadMediaSeeking> m_padSeeking;
    std::shared_ptr<SinkWatch> m_sinkWatch;  // the sink graph's bus reports here

    std::unique_ptr<Impl> m_impl;  // demux pins, pad-added wiring, video renderer
    IFrontEnd* m_device = nullptr;
    int m_programNumber = -1;  // program tsdemux exposes; -1: the first PMT it sees
    graph::PsiKey m_psiKey;    // the service of the next live graph, for its kept tables
    SettingsReader m_settings;
    EventNotify m_eventNotify;
    bool m_noTimeShiftingPlatform = true;
    std::string m_overrides[static_cast<int>(Filter::kCount)];
    mutable std::mutex m_sectionLock;  // guards m_sectionFilter for the section worker

    CRecordingFolder m_folder;
    std::string m_recordingPath;
};
