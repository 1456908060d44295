#pragma once
// The live graph's first picture is shown as soon as it is decoded, and the pictures after it
// move on at once.
//
// A live graph's running time starts when it goes to PLAYING, and tsdemux counts the times of
// its pictures from the first PES it sees; each sink shows a buffer at its running time plus
// the graph's latency. What lies between the graph's start and the first picture a decoder can
// hand out (the tables, the wait for a key picture, its transmission, the next reference
// picture's) is not in those times: the first picture would stand for the rest of the latency,
// or come later than its time and be dropped with the pictures behind it.
//
// The anchor moves every sink's schedule (basesink's ts-offset, the same for sound and picture)
// when the first picture reaches the video sink, so that it is shown kStartLeadMs later and
// the ones after it at their own distances. A picture that then comes later than its time
// (its packets came slower than the first's, or the graph's start waited for the sound's
// first buffer) is shown and moves the schedule on by how late it is, up to kMaxShiftMs in all,
// instead of being dropped; after kWatchedPictures it is left alone and the video sink drops
// late pictures again. The sound's sinks start with the picture: they have rendered nothing
// when the schedule is first set, so picture and sound stay together from the start.
//
// Threads: the probe runs on the video sink's streaming thread.
#include <cstdint>

typedef struct _GstElement GstElement;

namespace graph {

// The schedule's arithmetic, in nanoseconds of running time.
class CLiveSchedule {
public:
    static constexpr std::int64_t kStartLeadMs = 5;
    static constexpr std::int64_t kMaxShiftMs = 1000;
    static constexpr int kWatchedPictures = 50;

    // A picture of running time `running` reaches the video sink `elapsed` after the graph's
    // base time; the graph's latency is `latency`. True when the sinks' offset changed
    // (Offset() is then the new one).
    bool OnPicture(std::int64_t elapsed, std::int64_t running, std::int64_t latency);
    std::int64_t Offset() const { return m_offset; }
    // True once kWatchedPictures have been seen.
    bool Done() const { return m_pictures >= kWatchedPictures; }

private:
    bool m_anchored = false;
    std::int64_t m_offset = 0;
    std::int64_t m_shifted = 0;
    int m_pictures = 0;
};

// Anchors the live graph `graph` (the pipeline) of `videoSink` (a basesink) and the sinks in
// `audioRender` (a sink or a bin of them; may be null) on its first picture.
void AnchorLiveStart(GstElement* graph, GstElement* videoSink, GstElement* audioRender);

}  // namespace graph
