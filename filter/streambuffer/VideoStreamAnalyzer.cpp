/*
 * Marks each MPEG video buffer as a point where decoding can start or as dependent on earlier
 * data, using the DELTA_UNIT flag and leaving the bytes alone. The scanner runs over every buffer
 * and also keeps the picture counts that the two properties report. It carries state from buffer
 * to buffer, so a discontinuity or a flush resets it. StreamBufferWriter.cpp chooses its video key
 * points by the same flag.
 */
#include "filter/streambuffer/VideoStreamAnalyzer.h"

#include <mutex>

#include "filter/streambuffer/MpegPictureScanner.h"

// The lock covers the whole scanner, since Scan and Reset run on the streaming thread while an
// application may ask for the counts. Both members are pointers because GObject runs no C++
// constructors here.
struct _VornVideoStreamAnalyzer {
    GstBaseTransform parent;
    CMpegPictureScanner* scanner;
    std::mutex* lock;  // the counters are read from other threads
};

// The first entry only keeps id 0 free, which GObject reserves.
enum { PROP_0, PROP_PICTURES, PROP_KEY_PICTURES };

namespace {
GstStaticPadTemplate g_sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("video/mpeg, mpegversion=(int){1,2}, "
                                            "systemstream=(boolean)false"));
GstStaticPadTemplate g_srcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("video/mpeg, mpegversion=(int){1,2}, "
                                            "systemstream=(boolean)false"));
}  // namespace

G_DEFINE_TYPE(VornVideoStreamAnalyzer, vorn_video_stream_analyzer, GST_TYPE_BASE_TRANSFORM)

static void vorn_video_stream_analyzer_init(VornVideoStreamAnalyzer* self) {
    self->scanner = new CMpegPictureScanner;
    self->lock = new std::mutex;
    gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
    // Passthrough must stay off: the base class then makes sure the buffer is writable before
    // transform_ip changes its flags. In passthrough the buffer could be shared with other
    // elements, which would see the change.
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), FALSE);
}

static void vorn_video_stream_analyzer_finalize(GObject* object) {
    VornVideoStreamAnalyzer* self = VORN_VIDEO_STREAM_ANALYZER(object);
    delete self->scanner;
    delete self->lock;
    G_OBJECT_CLASS(vorn_video_stream_analyzer_parent_class)->finalize(object);
}

static void vorn_video_stream_analyzer_get_property(GObject* object, guint id, GValue* value,
                                                    GParamSpec* pspec) {
    VornVideoStreamAnalyzer* self = VORN_VIDEO_STREAM_ANALYZER(object);
    // Without the lock a count could be read in the middle of a Scan.
    std::lock_guard<std::mutex> lock(*self->lock);
    switch (id) {
        case PROP_PICTURES:
            g_value_set_uint64(value, self->scanner->Pictures());
            break;
        case PROP_KEY_PICTURES:
            g_value_set_uint64(value, self->scanner->KeyPictures());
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
    // Read access is enough, as only the flags change, and they are not part of the mapped data. A
    // failed mapping stops the stream with an error.
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_FLOW_ERROR;
    bool key = false;
    {
        std::lock_guard<std::mutex> lock(*self->lock);
        // The reset has to come before the scan, so that the first buffer after a gap is judged
        // without what came before it.
        if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT)) self->scanner->Reset();
        key = self->scanner->Scan(map.data, map.size);
    }
    gst_buffer_unmap(buffer, &map);
    // Both branches write the flag, so whatever upstream had set is replaced. A buffer for which
    // Scan finds no key picture is marked as dependent even if it arrived without the flag.
    if (key)
        GST_BUFFER_FLAG_UNSET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    else
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    return GST_FLOW_OK;
}

static gboolean vorn_video_stream_analyzer_sink_event(GstBaseTransform* base, GstEvent* event) {
    // The data after a flush does not continue the data before it, as after a seek, so the scanner
    // starts afresh. The lock is needed here too, because a property read may be under way.
    if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
        VornVideoStreamAnalyzer* self = VORN_VIDEO_STREAM_ANALYZER(base);
        std::lock_guard<std::mutex> lock(*self->lock);
        self->scanner->Reset();
    }
    // The base class still has to see every event: it resets its own state and passes the event
    // downstream.
    return GST_BASE_TRANSFORM_CLASS(vorn_video_stream_analyzer_parent_class)
        ->sink_event(base, event);
}

static void vorn_video_stream_analyzer_class_init(VornVideoStreamAnalyzerClass* klass) {
    GObjectClass* gobjectClass = G_OBJECT_CLASS(klass);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* transformClass = GST_BASE_TRANSFORM_CLASS(klass);
    gobjectClass->finalize = vorn_video_stream_analyzer_finalize;
    gobjectClass->get_property = vorn_video_stream_analyzer_get_property;
    // The properties are read-only, so no set_property is installed.
    const auto flags = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(
        gobjectClass, PROP_PICTURES,
        g_param_spec_uint64("pictures", "Pictures", "Pictures seen", 0, G_MAXUINT64, 0, flags));
    g_object_class_install_property(
        gobjectClass, PROP_KEY_PICTURES,
        g_param_spec_uint64("key-pictures", "Key pictures", "Pictures a seek can start from", 0,
                            G_MAXUINT64, 0, flags));
    gst_element_class_set_static_metadata(elementClass, "Analyzer", "Filter/Analyzer/Video",
                                          "Marks the MPEG video pictures a seek can start from",
                                          "VornTV");
    // Both templates list the same caps, which suits the base class's default of giving the output
    // the format of the input.
    gst_element_class_add_static_pad_template(elementClass, &g_sinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &g_srcTemplate);
    // With transform_ip as the sole transform function, the input buffer itself goes downstream
    // and no output buffer is allocated for a conversion.
    transformClass->transform_ip = vorn_video_stream_analyzer_transform_ip;
    transformClass->sink_event = vorn_video_stream_analyzer_sink_event;
}
