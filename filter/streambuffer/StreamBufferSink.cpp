#include "filter/streambuffer/StreamBufferSink.h"

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "filter/streambuffer/StreamBufferConfig.h"
#include "filter/streambuffer/StreamBufferControl.h"
#include "filter/streambuffer/StreamBufferProfile.h"
#include "filter/streambuffer/StreamBufferRing.h"
#include "filter/streambuffer/StreamBufferWriter.h"
#include "filter/streambuffer/StreamParser.h"

GST_DEBUG_CATEGORY_STATIC(vorn_sbe_sink_debug);
#define GST_CAT_DEFAULT vorn_sbe_sink_debug

namespace {

class CStreamBufferSinkControl final : public IStreamBufferInitialize, public IStreamBufferSink {
public:
    explicit CStreamBufferSinkControl(VornStreamBufferWriter* writer) : m_writer(writer) {}

    HRESULT SetHKEY(IStreamBufferKey* key) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_key = key;
        return S_OK;
    }

    HRESULT LockProfile(const char* profilePath) override {
        if (profilePath == nullptr || *profilePath == '\0') return E_INVALIDARG;
        std::lock_guard<std::mutex> lock(m_lock);
        const std::string profile = profilePath;
        if (m_ring && m_profile != profile && m_ring->BytesWritten() > 0) return E_UNEXPECTED;
        const StreamBufferSettings settings =
            StreamBufferSettings::FromKey(m_key != nullptr ? m_key : EngineStreamBufferKey());
        const std::string profileFolder = std::filesystem::path(profile).parent_path().string();
        if (!profileFolder.empty()) mkdir(profileFolder.c_str(), 0755);  // one level
        std::string folder = profileFolder.empty() ? "." : profileFolder;
        if (!settings.directory.empty()) {
            folder = settings.directory + "/" + kStreamBufferTempFolder;
            mkdir(folder.c_str(), 0755);
        }
        if (!m_ring) {
            std::error_code ec;
            if (!std::filesystem::is_directory(folder, ec)) return E_FAIL;
            m_ring = CStreamBufferRing::Create(folder, settings);
            vorn_stream_buffer_writer_set_ring(m_writer, m_ring);
        }
        const HRESULT hr = streambuffer::WriteProfile(profile, m_ring->Id());
        if (SUCCEEDED(hr)) m_profile = profile;
        return hr;
    }

    std::shared_ptr<CStreamBufferRing> Ring() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_ring;
    }

    // The sink is gone: sources play to the end of what was written.
    void End() {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_writer != nullptr) vorn_stream_buffer_writer_set_ring(m_writer, nullptr);
        m_writer = nullptr;
        if (m_ring) m_ring->EndWriting("");
        m_ring.reset();
    }

private:
    std::mutex m_lock;
    VornStreamBufferWriter* m_writer;  // owned by the bin
    IStreamBufferKey* m_key = nullptr;
    std::shared_ptr<CStreamBufferRing> m_ring;
    std::string m_profile;
};

// What the muxer takes of each codec (an input is framed by its parser first).
GstStaticPadTemplate g_audioTemplate =
    GST_STATIC_PAD_TEMPLATE("audio_%u", GST_PAD_SINK, GST_PAD_REQUEST,
                            GST_STATIC_CAPS("audio/mpeg, mpegversion=(int)1; "
                                            "audio/mpeg, mpegversion=(int){2,4}, "
                                            "stream-format=(string){adts,raw,loas}; "
                                            "audio/x-ac3; audio/x-eac3"));
GstStaticPadTemplate g_videoTemplate =
    GST_STATIC_PAD_TEMPLATE("video_%u", GST_PAD_SINK, GST_PAD_REQUEST,
                            GST_STATIC_CAPS("video/mpeg, mpegversion=(int){1,2}, "
                                            "systemstream=(boolean)false; "
                                            "video/x-h264, stream-format=(string)byte-stream; "
                                            "video/x-h265, stream-format=(string)byte-stream"));

}  // namespace

struct _VornStreamBufferSink {
    GstBin parent;
    GstElement* mux;
    GstElement* writer;
    CStreamBufferSinkControl* control;
    std::atomic<unsigned>* nextPad;
    std::atomic<int>* videoInputs;  // video inputs that are (or may still be) in the programme
};

namespace {

// One input of the sink as its first pad sees it. An input that ends before it carried
// anything (the video input of a radio channel: the demultiplexer ends a pin whose PID it
// never found) leaves the muxer, so the programme is written without that stream; the muxer
// would otherwise refuse to start on an input without caps.
struct SinkInput {
    VornStreamBufferSink* sink = nullptr;
    GstPad* queueSrc = nullptr;  // owned
    GstPad* muxPad = nullptr;    // owned
    bool video = false;
    bool carried = false;  // streaming thread of the input only
    bool dropped = false;
    // GStreamer hands the input from the thread that adds the probe to the streaming thread
    // and to the one that frees it under its pad lock, which ThreadSanitizer cannot see; each
    // hand-off also goes through this counter (release on leaving, acquire on entering).
    std::atomic<unsigned> handOff{0};
    void Enter() { (void)handOff.load(std::memory_order_acquire); }
    void Leave() { handOff.fetch_add(1, std::memory_order_release); }
    ~SinkInput() {
        if (queueSrc) gst_object_unref(queueSrc);
        if (muxPad) gst_object_unref(muxPad);
    }
};

void DropInput(SinkInput* input) {
    input->dropped = true;
    VornStreamBufferSink* sink = input->sink;
    gst_pad_unlink(input->queueSrc, input->muxPad);
    gst_element_release_request_pad(sink->mux, input->muxPad);
    if (input->video) {
        const bool anyVideo = --*sink->videoInputs > 0;
        vorn_stream_buffer_writer_set_has_video(VORN_STREAM_BUFFER_WRITER(sink->writer), anyVideo);
    }
    GST_INFO_OBJECT(sink, "the %s input ended before any data: written without it",
                    input->video ? "video" : "audio");
}

// E-AC-3 and LATM (LOAS) as the muxer takes them: labelled AC-3 and ADTS. Null for other caps.
GstCaps* RelabelledForMuxer(const GstCaps* caps) {
    const GstStructure* s = caps && !gst_caps_is_empty(caps) && !gst_caps_is_any(caps)
                                ? gst_caps_get_structure(caps, 0)
                                : nullptr;
    if (!s) return nullptr;
    const gchar* format = gst_structure_get_string(s, "stream-format");
    const bool eac3 = gst_structure_has_name(s, "audio/x-eac3");
    const bool loas =
        gst_structure_has_name(s, "audio/mpeg") && format && std::strcmp(format, "loas") == 0;
    if (!eac3 && !loas) return nullptr;
    GstCaps* relabelled = gst_caps_copy(caps);
    GstStructure* r = gst_caps_get_structure(relabelled, 0);
    if (eac3)
        gst_structure_set_name(r, "audio/x-ac3");
    else
        gst_structure_set(r, "stream-format", G_TYPE_STRING, "adts", nullptr);
    return relabelled;
}

// On the parser's output towards the muxer: the caps event goes relabelled, a caps query's
// answer also offers E-AC-3 and LATM where it takes AC-3 and ADTS, and an accept-caps query
// for them asks for their labels, so the stream negotiates as what it is.
GstPadProbeReturn RelabelForMuxer(GstPad* pad, GstPadProbeInfo* info, gpointer) {
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        GstCaps* relabelled = RelabelledForMuxer(caps);
        if (!relabelled) return GST_PAD_PROBE_OK;
        GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_caps(relabelled);
        gst_caps_unref(relabelled);
        gst_event_unref(event);
        return GST_PAD_PROBE_OK;
    }
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) == GST_QUERY_ACCEPT_CAPS && (info->type & GST_PAD_PROBE_TYPE_PUSH)) {
        GstCaps* caps = nullptr;
        gst_query_parse_accept_caps(query, &caps);
        GstCaps* relabelled = RelabelledForMuxer(caps);
        if (!relabelled) return GST_PAD_PROBE_OK;
        GstPad* peer = gst_pad_get_peer(pad);
        const gboolean accepted = peer && gst_pad_query_accept_caps(peer, relabelled);
        if (peer) gst_object_unref(peer);
        gst_caps_unref(relabelled);
        gst_query_set_accept_caps_result(query, accepted);
        return GST_PAD_PROBE_HANDLED;
    }
    if (GST_QUERY_TYPE(query) == GST_QUERY_CAPS && (info->type & GST_PAD_PROBE_TYPE_PULL)) {
        GstCaps* result = nullptr;
        gst_query_parse_caps_result(query, &result);
        if (!result || gst_caps_is_any(result)) return GST_PAD_PROBE_OK;
        GstCaps* more = gst_caps_copy(result);
        for (guint i = 0; i < gst_caps_get_size(result); ++i) {
            const GstStructure* s = gst_caps_get_structure(result, i);
            if (gst_structure_has_name(s, "audio/x-ac3")) {
                GstStructure* e = gst_structure_copy(s);
                gst_structure_set_name(e, "audio/x-eac3");
                gst_caps_append_structure(more, e);
            } else if (gst_structure_has_name(s, "audio/mpeg")) {
                GstStructure* l = gst_structure_copy(s);
                gst_structure_set(l, "stream-format", G_TYPE_STRING, "loas", nullptr);
                gst_caps_append_structure(more, l);
            }
        }
        gst_query_set_caps_result(query, more);
        gst_caps_unref(more);
    }
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn WatchInputEntered(SinkInput* input, GstPadProbeInfo* info);

GstPadProbeReturn WatchInput(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* input = static_cast<SinkInput*>(data);
    input->Enter();
    const GstPadProbeReturn result = WatchInputEntered(input, info);
    input->Leave();
    return result;
}

GstPadProbeReturn WatchInputEntered(SinkInput* input, GstPadProbeInfo* info) {
    if (input->dropped) {
        // Nothing of a dropped input goes on (its queue is linked to nothing).
        if (info->type & GST_PAD_PROBE_TYPE_BUFFER) return GST_PAD_PROBE_DROP;
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        return GST_EVENT_TYPE(event) == GST_EVENT_EOS ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
    }
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        input->carried = true;
        return GST_PAD_PROBE_REMOVE;
    }
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
        input->carried = true;
        return GST_PAD_PROBE_REMOVE;
    }
    if (GST_EVENT_TYPE(event) == GST_EVENT_EOS && !input->carried) {
        DropInput(input);
        return GST_PAD_PROBE_DROP;
    }
    return GST_PAD_PROBE_OK;
}

}  // namespace

enum { PROP_0, PROP_INITIALIZE, PROP_BUFFER_SINK };

G_DEFINE_TYPE(VornStreamBufferSink, vorn_stream_buffer_sink, GST_TYPE_BIN)

std::shared_ptr<CStreamBufferRing> vorn_stream_buffer_sink_get_ring(VornStreamBufferSink* sink) {
    return sink->control->Ring();
}

static void vorn_stream_buffer_sink_init(VornStreamBufferSink* self) {
    self->nextPad = new std::atomic<unsigned>(0);
    self->videoInputs = new std::atomic<int>(0);
    self->mux = gst_element_factory_make("mpegtsmux", "mux");
    self->writer =
        GST_ELEMENT(g_object_new(VORN_TYPE_STREAM_BUFFER_WRITER, "name", "writer", nullptr));
    self->control = new CStreamBufferSinkControl(VORN_STREAM_BUFFER_WRITER(self->writer));
    gst_bin_add(GST_BIN(self), self->writer);
    if (self->mux != nullptr) {
        gst_bin_add(GST_BIN(self), self->mux);
        gst_element_link(self->mux, self->writer);
    }
    // A sink of the graph: the bin's state follows its writer.
    GST_OBJECT_FLAG_SET(self, GST_ELEMENT_FLAG_SINK);
}

// Before the bin lets go of its children: the writer must not outlive its buffer's end.
static void vorn_stream_buffer_sink_dispose(GObject* object) {
    VornStreamBufferSink* self = VORN_STREAM_BUFFER_SINK(object);
    if (self->control != nullptr) self->control->End();
    G_OBJECT_CLASS(vorn_stream_buffer_sink_parent_class)->dispose(object);
}

static void vorn_stream_buffer_sink_finalize(GObject* object) {
    VornStreamBufferSink* self = VORN_STREAM_BUFFER_SINK(object);
    delete self->control;
    self->control = nullptr;
    delete self->nextPad;
    delete self->videoInputs;
    G_OBJECT_CLASS(vorn_stream_buffer_sink_parent_class)->finalize(object);
}

static void vorn_stream_buffer_sink_get_property(GObject* object, guint id, GValue* value,
                                                 GParamSpec* pspec) {
    CStreamBufferSinkControl* control = VORN_STREAM_BUFFER_SINK(object)->control;
    switch (id) {
        case PROP_INITIALIZE:
            g_value_set_pointer(value, static_cast<IStreamBufferInitialize*>(control));
            break;
        case PROP_BUFFER_SINK:
            g_value_set_pointer(value, static_cast<IStreamBufferSink*>(control));
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
            break;
    }
}

// Each input: a parser (the muxer wants framed streams; the one of the caps the request names), a
// queue (so one upstream thread can feed both inputs of the muxer), then a request pad of the
// muxer.
static GstPad* vorn_stream_buffer_sink_request_new_pad(GstElement* element, GstPadTemplate* templ,
                                                       const gchar* name, const GstCaps* caps) {
    VornStreamBufferSink* self = VORN_STREAM_BUFFER_SINK(element);
    if (self->mux == nullptr) {
        GST_ELEMENT_ERROR(self, CORE, MISSING_PLUGIN, ("mpegtsmux is missing"), (nullptr));
        return nullptr;
    }
    const bool video = g_str_has_prefix(GST_PAD_TEMPLATE_NAME_TEMPLATE(templ), "video");
    const char* parserName = StreamParserFor(caps, video);
    GstElement* parser = gst_element_factory_make(parserName, nullptr);
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    if (parser == nullptr || queue == nullptr) {
        if (parser) gst_object_unref(parser);
        if (queue) gst_object_unref(queue);
        GST_ELEMENT_ERROR(self, CORE, MISSING_PLUGIN,
                          ("the %s parser is missing", video ? "video" : "audio"), (nullptr));
        return nullptr;
    }
    g_object_set(queue, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time",
                 static_cast<guint64>(2 * GST_SECOND), nullptr);
    gst_bin_add_many(GST_BIN(self), parser, queue, nullptr);
    GstPad* muxPad = gst_element_request_pad_simple(self->mux, "sink_%d");
    GstPad* queueSrc = gst_element_get_static_pad(queue, "src");
    const bool linked = muxPad != nullptr && gst_element_link(parser, queue) &&
                        gst_pad_link(queueSrc, muxPad) == GST_PAD_LINK_OK;
    if (!linked) {
        gst_object_unref(queueSrc);
        if (muxPad) gst_object_unref(muxPad);
        gst_bin_remove_many(GST_BIN(self), parser, queue, nullptr);
        return nullptr;
    }
    if (video) {
        ++*self->videoInputs;
        vorn_stream_buffer_writer_set_has_video(VORN_STREAM_BUFFER_WRITER(self->writer), true);
    }
    // h264parse and h265parse flag the pictures that carry their parameter sets as headers;
    // to the muxer and the buffer's writer a header is the stream's own (its PAT and PMT), so
    // the flag goes: those pictures are the key pictures.
    const bool nal =
        std::strcmp(parserName, "h264parse") == 0 || std::strcmp(parserName, "h265parse") == 0;
    GstPad* parserSrc = nal ? gst_element_get_static_pad(parser, "src") : nullptr;
    if (parserSrc)
        gst_pad_add_probe(
            parserSrc, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo* info, gpointer) {
                GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
                if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_HEADER)) {
                    buffer = gst_buffer_make_writable(buffer);
                    GST_BUFFER_FLAG_UNSET(buffer, GST_BUFFER_FLAG_HEADER);
                    GST_PAD_PROBE_INFO_DATA(info) = buffer;
                }
                return GST_PAD_PROBE_OK;
            },
            nullptr, nullptr);
    if (parserSrc) gst_object_unref(parserSrc);
    // The muxer takes neither E-AC-3 nor LATM: they go in labelled as AC-3 and ADTS AAC, which
    // it carries alike. The buffer's source reads them back by their frames (ac3parse and
    // aacparse tell the formats apart from the data), so they play as what they are.
    if (!video && std::strcmp(parserName, "mpegaudioparse") != 0) {
        GstPad* src = gst_element_get_static_pad(parser, "src");
        gst_pad_add_probe(src,
                          static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                                       GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM),
                          RelabelForMuxer, nullptr, nullptr);
        gst_object_unref(src);
    }
    gst_element_sync_state_with_parent(queue);
    gst_element_sync_state_with_parent(parser);

    gchar* padName = g_strdup_printf(video ? "video_%u" : "audio_%u", (*self->nextPad)++);
    GstPad* parserSink = gst_element_get_static_pad(parser, "sink");
    auto* input = new SinkInput;
    input->sink = self;
    input->queueSrc = queueSrc;
    input->muxPad = muxPad;
    input->video = video;
    input->Leave();
    gst_pad_add_probe(parserSink,
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                   GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      WatchInput, input, [](gpointer data) {
                          auto* input = static_cast<SinkInput*>(data);
                          input->Enter();
                          delete input;
                      });
    GstPad* ghost = gst_ghost_pad_new_from_template(padName, parserSink, templ);
    gst_object_unref(parserSink);
    g_free(padName);
    gst_pad_set_active(ghost, TRUE);
    gst_element_add_pad(element, ghost);
    return ghost;
}

static void vorn_stream_buffer_sink_release_pad(GstElement* element, GstPad* pad) {
    gst_element_remove_pad(element, pad);
}

static void vorn_stream_buffer_sink_class_init(VornStreamBufferSinkClass* klass) {
    GObjectClass* gobjectClass = G_OBJECT_CLASS(klass);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    GST_DEBUG_CATEGORY_INIT(vorn_sbe_sink_debug, "vornsbesink", 0, "VornTV stream buffer sink");
    gobjectClass->dispose = vorn_stream_buffer_sink_dispose;
    gobjectClass->finalize = vorn_stream_buffer_sink_finalize;
    gobjectClass->get_property = vorn_stream_buffer_sink_get_property;
    const auto flags = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(
        gobjectClass, PROP_INITIALIZE,
        g_param_spec_pointer(IStreamBufferInitialize::kProperty, "Initialize",
                             "The IStreamBufferInitialize* of this element", flags));
    g_object_class_install_property(
        gobjectClass, PROP_BUFFER_SINK,
        g_param_spec_pointer(IStreamBufferSink::kProperty, "Buffer sink",
                             "The IStreamBufferSink* of this element", flags));
    gst_element_class_set_static_metadata(
        elementClass, "Sink", "Sink/Video",
        "Writes the programme into the stream buffer's backing files", "VornTV");
    gst_element_class_add_static_pad_template(elementClass, &g_audioTemplate);
    gst_element_class_add_static_pad_template(elementClass, &g_videoTemplate);
    elementClass->request_new_pad = vorn_stream_buffer_sink_request_new_pad;
    elementClass->release_pad = vorn_stream_buffer_sink_release_pad;
}
