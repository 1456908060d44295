/*
 * Checks each video buffer for a picture a seek can start from and sets or clears its DELTA_UNIT
 * flag to match; the bytes stay as they are. The caps event chooses between two scanners, and
 * until it comes the MPEG-1/2 one is used. A discontinuity or a flush resets both. Data and events
 * arrive from the pipeline while the properties may be read on another thread, so one mutex covers
 * the scanners and the choice between them.
 */
#include "filter/streambuffer/VideoStreamAnalyzer.h"

#include <mutex>

#include "filter/streambuffer/MpegPictureScanner.h"
#include "filter/streambuffer/NalPictureScanner.h"

struct _VornVideoStreamAnalyzer {
    GstBaseTransform parent;
    // Both scanners live as long as the element, so a change of caps only switches `useNal` and
    // allocates nothing.
    CMpegPictureScanner* scanner;  // MPEG-1/2 video
    CNalPictureScanner* nal;       // H.264 and HEVC
    bool useNal;                   // the caps name H.264 or HEVC
    std::mutex* lock;              // the counters are read from other threads
};

enum { PROP_0, PROP_PICTURES, PROP_KEY_PICTURES };

namespace {
// Both pads share these caps, as the format does not change on the way through. H.264 and HEVC
// must come with start codes (byte-stream) and one whole access unit per buffer (au), so that a
// buffer's flag speaks for one picture.
#define VORN_ANALYZER_CAPS                                                    \
    "video/mpeg, mpegversion=(int){1,2}, systemstream=(boolean)false; "       \
    "video/x-h264, stream-format=(string)byte-stream, alignment=(string)au; " \
    "video/x-h265, stream-format=(string)byte-stream, alignment=(string)au"
GstStaticPadTemplate g_sinkTemplate = GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                                                              GST_STATIC_CAPS(VORN_ANALYZER_CAPS));
GstStaticPadTemplate g_srcTemplate = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                                                             GST_STATIC_CAPS(VORN_ANALYZER_CAPS));
}  // namespace

G_DEFINE_TYPE(VornVideoStreamAnalyzer, vorn_video_stream_analyzer, GST_TYPE_BASE_TRANSFORM)

static void vorn_video_stream_analyzer_init(VornVideoStreamAnalyzer* self) {
    self->scanner = new CMpegPictureScanner;
    self->nal = new CNalPictureScanner;
    self->useNal = false;
    self->lock = new std::mutex;
    gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
    // The flag is changed on the buffer itself, so the base class has to hand over a writable one;
    // in passthrough mode it does not ensure that.
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), FALSE);
}

static void vorn_video_stream_analyzer_finalize(GObject* object) {
    VornVideoStreamAnalyzer* self = VORN_VIDEO_STREAM_ANALYZER(object);
    delete self->scanner;
    delete self->nal;
    delete self->lock;
    G_OBJECT_CLASS(vorn_video_stream_analyzer_parent_class)->finalize(object);
}

static void vorn_video_stream_analyzer_get_property(GObject* object, guint id, GValue* value,
                                                    GParamSpec* pspec) {
    VornVideoStreamAnalyzer* self = VORN_VIDEO_STREAM_ANALYZER(object);
    std::lock_guard<std::mutex> lock(*self->lock);
    switch (id) {
        // The count is that of the scanner in use, so it changes over to the other scanner's count
        // when the caps switch between MPEG and H.264 or HEVC.
        case PROP_PICTURES:
            g_value_set_uint64(value,
                               self->useNal ? self->nal->Pictures() : self->scanner->Pictures());
            break;
        case PROP_KEY_PICTURES:
            g_value_set_uint64(
                value, self->useNal ? self->nal->KeyPictures() : self->scanner->KeyPictures());
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
            break;
    }
}

static GstFlowReturn vorn_video_stream_analyzer_transform_ip(GstBaseTransform* base,
                                                             GstBuffer* buffer) {
    VornVideoStreamAnalyzer* self = VORN_VIDEO_STREAM_ANALYZER(base);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_FLOW_ERROR;
    bool key = false;
    {
        std::lock_guard<std::mutex> lock(*self->lock);
        // Data may be missing before this buffer, so what a scanner kept from earlier ones need
        // not join up with it. The reset has to come before the scan.
        if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT)) {
            self->scanner->Reset();
            self->nal->Reset();
        }
        key = self->useNal ? self->nal->Scan(map.data, map.size)
                           : self->scanner->Scan(map.data, map.size);
    }
    gst_buffer_unmap(buffer, &map);
    // Both branches write the flag, so whatever an upstream element had set is replaced. With
    // video, the stream buffer's writer takes a packet without this flag for a key point.
    if (key)
        GST_BUFFER_FLAG_UNSET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    else
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    return GST_FLOW_OK;
}

static gboolean vorn_video_stream_analyzer_sink_event(GstBaseTransform* base, GstEvent* event) {
    VornVideoStreamAnalyzer* self = VORN_VIDEO_STREAM_ANALYZER(base);
    // The data after a flush need not continue the data before it, so the scanners start afresh as
    // they do at a discontinuity.
    if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
        std::lock_guard<std::mutex> lock(*self->lock);
        self->scanner->Reset();
        self->nal->Reset();
    } else if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
        // The caps name the stream's syntax.
        GstCaps* caps = nullptr;
        // The caps still belong to the event, so they are not unreferenced here.
        gst_event_parse_caps(event, &caps);
        const GstStructure* s = caps ? gst_caps_get_structure(caps, 0) : nullptr;
        const bool h264 = s && gst_structure_has_name(s, "video/x-h264");
        const bool hevc = s && gst_structure_has_name(s, "video/x-h265");
        // Choice and syntax change under one lock, so a reader never sees one without the other.
        // The lock ends with this block, before the parent class handles the event.
        std::lock_guard<std::mutex> lock(*self->lock);
        self->useNal = h264 || hevc;
        if (self->useNal)
            self->nal->SetSyntax(h264 ? CNalPictureScanner::Syntax::H264
                                      : CNalPictureScanner::Syntax::Hevc);
    }
    // The parent has to get every event: it negotiates on caps and passes events on downstream.
    return GST_BASE_TRANSFORM_CLASS(vorn_video_stream_analyzer_parent_class)
        ->sink_event(base, event);
}

static void vorn_video_stream_analyzer_class_init(VornVideoStreamAnalyzerClass* klass) {
    GObjectClass* gobjectClass = G_OBJECT_CLASS(klass);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* transformClass = GST_BASE_TRANSFORM_CLASS(klass);
    gobjectClass->finalize = vorn_video_stream_analyzer_finalize;
    gobjectClass->get_property = vorn_video_stream_analyzer_get_property;
    const auto flags = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(
        gobjectClass, PROP_PICTURES,
        g_param_spec_uint64("pictures", "Pictures", "Pictures seen", 0, G_MAXUINT64, 0, flags));
    g_object_class_install_property(
        gobjectClass, PROP_KEY_PICTURES,
        g_param_spec_uint64("key-pictures", "Key pictures", "Pictures a seek can start from", 0,
                            G_MAXUINT64, 0, flags));
    gst_element_class_set_static_metadata(elementClass, "Analyzer", "Filter/Analyzer/Video",
                                          "Marks the video pictures a seek can start from",
                                          "VornTV");
    gst_element_class_add_static_pad_template(elementClass, &g_sinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &g_srcTemplate);
    transformClass->transform_ip = vorn_video_stream_analyzer_transform_ip;
    transformClass->sink_event = vorn_video_stream_analyzer_sink_event;
}
