#include "graph/LiveStartAnchor.h"

#include <gst/base/gstbasesink.h>
#include <gst/gst.h>

#include <algorithm>
#include <vector>

#include "graph/ThreadHandOff.h"

namespace graph {

namespace {

// Made on the thread that builds the graph, used on the video sink's streaming thread, deleted
// where the pad goes (graph/ThreadHandOff.h).
struct Anchor {
    GstElement* graph = nullptr;  // the pipeline: its clock and base time
    GstElement* videoSink = nullptr;
    GstElement* audioRender = nullptr;
    GstClockTime latency = 0;  // the graph's, worked out at the first picture
    bool latencyKnown = false;
    gint64 maxLateness = -1;  // the video sink's own, given back once the schedule is left alone
    CLiveSchedule schedule;
};

// The sinks in `element`: itself when it is a basesink, else those of a bin, depth first.
void CollectSinks(GstElement* element, std::vector<GstElement*>& out) {
    if (!element) return;
    if (GST_IS_BASE_SINK(element)) {
        out.push_back(element);
        return;
    }
    if (!GST_IS_BIN(element)) return;
    GstIterator* it = gst_bin_iterate_sinks(GST_BIN(element));
    GValue item = G_VALUE_INIT;
    const std::size_t start = out.size();
    for (bool done = false; !done;) {
        switch (gst_iterator_next(it, &item)) {
            case GST_ITERATOR_OK:
                CollectSinks(GST_ELEMENT(g_value_get_object(&item)), out);
                g_value_reset(&item);
                break;
            case GST_ITERATOR_RESYNC:
                out.resize(start);
                gst_iterator_resync(it);
                break;
            default:
                done = true;
                break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}

// What a synchronising sink adds to the graph's latency, as the pipeline works it out: the
// latency upstream of it plus its processing deadline. False when it does not count.
bool SinkLatency(GstElement* sink, GstClockTime* latency) {
    GstBaseSink* base = GST_BASE_SINK(sink);
    if (!gst_base_sink_get_sync(base)) return false;
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    if (!pad) return false;
    GstQuery* query = gst_query_new_latency();
    gboolean live = FALSE;
    GstClockTime min = 0;
    const bool answered = gst_pad_peer_query(pad, query);
    if (answered) gst_query_parse_latency(query, &live, &min, nullptr);
    gst_query_unref(query);
    gst_object_unref(pad);
    if (!answered || !live || !GST_CLOCK_TIME_IS_VALID(min)) return false;
    *latency = min + gst_base_sink_get_processing_deadline(base);
    return true;
}

GstPadProbeReturn OnPicture(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* anchor = static_cast<Anchor*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer)) return GST_PAD_PROBE_OK;
    const HandOffScope handOff;
    GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    if (!event) return GST_PAD_PROBE_OK;
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(event, &segment);
    const GstClockTime running =
        gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    gst_event_unref(event);
    // The pipeline's clock and base time: the video sink takes them only once it has its
    // first picture.
    GstClock* clock = gst_element_get_clock(anchor->graph);
    if (!clock || !GST_CLOCK_TIME_IS_VALID(running)) {
        if (clock) gst_object_unref(clock);
        return GST_PAD_PROBE_OK;
    }
    const gint64 elapsed = static_cast<gint64>(gst_clock_get_time(clock)) -
                           static_cast<gint64>(gst_element_get_base_time(anchor->graph));
    gst_object_unref(clock);

    std::vector<GstElement*> audioSinks;
    CollectSinks(anchor->audioRender, audioSinks);
    GstClockTime latency = anchor->latency;
    if (!anchor->latencyKnown) {
        // The first picture: the sinks have no latency configured yet.
        GstClockTime sink = 0;
        if (SinkLatency(anchor->videoSink, &sink)) latency = sink;
        for (GstElement* audio : audioSinks)
            if (SinkLatency(audio, &sink)) latency = std::max(latency, sink);
        anchor->latency = latency;
        anchor->latencyKnown = true;
    } else if (const GstClockTime configured =
                   gst_base_sink_get_latency(GST_BASE_SINK(anchor->videoSink))) {
        latency = configured;  // the same unless an element has changed its own since
    }
    if (anchor->schedule.OnPicture(elapsed, static_cast<gint64>(running),
                                   static_cast<gint64>(latency))) {
        const gint64 offset = anchor->schedule.Offset();
        gst_base_sink_set_ts_offset(GST_BASE_SINK(anchor->videoSink), offset);
        for (GstElement* audio : audioSinks)
            gst_base_sink_set_ts_offset(GST_BASE_SINK(audio), offset);
    }
    if (!anchor->schedule.Done()) return GST_PAD_PROBE_OK;
    gst_base_sink_set_max_lateness(GST_BASE_SINK(anchor->videoSink), anchor->maxLateness);
    return GST_PAD_PROBE_REMOVE;
}

}  // namespace

bool CLiveSchedule::OnPicture(std::int64_t elapsed, std::int64_t running, std::int64_t latency) {
    if (m_pictures >= kWatchedPictures) return false;
    ++m_pictures;
    const std::int64_t lead = kStartLeadMs * GST_MSECOND;
    if (!m_anchored) {
        // Shown `lead` from now, wherever the running time and the latency would have put it.
        m_anchored = true;
        m_offset = elapsed + lead - (running + latency);
        return true;
    }
    const std::int64_t late = elapsed - (running + latency + m_offset);
    // A picture in time (or nearly: 2 ms is what the sink needs to show it) leaves it be.
    if (late <= -2 * GST_MSECOND) return false;
    const std::int64_t move = late + lead;
    if (m_shifted + move > kMaxShiftMs * GST_MSECOND) return false;
    m_offset += move;
    m_shifted += move;
    return true;
}

void AnchorLiveStart(GstElement* graph, GstElement* videoSink, GstElement* audioRender) {
    if (!graph || !videoSink || !GST_IS_BASE_SINK(videoSink)) return;
    GstPad* pad = gst_element_get_static_pad(videoSink, "sink");
    if (!pad) return;
    auto* anchor = new Anchor;
    anchor->graph = graph;
    anchor->videoSink = videoSink;
    anchor->audioRender = audioRender;
    // While the schedule is watched, a late picture is shown and moves it on rather than being
    // dropped (the first one too, when the graph's start waited for the sound's first buffer).
    anchor->maxLateness = gst_base_sink_get_max_lateness(GST_BASE_SINK(videoSink));
    gst_base_sink_set_max_lateness(GST_BASE_SINK(videoSink), -1);
    HandOffRelease();
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, OnPicture, anchor, [](gpointer p) {
        auto* gone = static_cast<Anchor*>(p);
        HandOffAcquire();
        delete gone;
    });
    gst_object_unref(pad);
}

}  // namespace graph
