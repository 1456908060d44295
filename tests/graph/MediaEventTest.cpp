// The graph's event queue: one notification per batch, drained with a zero wait, bounded.
#include <gtest/gtest.h>
#include <gst/gst.h>

#include <atomic>

#include "graph/MediaEvent.h"

TEST(MediaEvent, NotifiesOncePerBatchAndKeepsTheNewestWhenNobodyDrains) {
    GstElement* pipeline = gst_pipeline_new("p");
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    std::atomic<int> notified{0};
    CMediaEvent events(bus, pipeline, [&] { ++notified; });
    // A message holds a reference on its source; every message the queue took is released.
    const int references = GST_OBJECT_REFCOUNT_VALUE(pipeline);

    gst_bus_post(bus, gst_message_new_eos(GST_OBJECT(pipeline)));
    gst_bus_post(bus, gst_message_new_eos(GST_OBJECT(pipeline)));
    EXPECT_EQ(notified.load(), 1);
    GraphEvent ev;
    ASSERT_TRUE(events.GetEvent(&ev, 0));
    EXPECT_EQ(ev.code, GraphEvent::kComplete);
    EXPECT_EQ(ev.source, "p");
    ASSERT_TRUE(events.GetEvent(&ev, 0));
    EXPECT_FALSE(events.GetEvent(&ev, 0));  // drained: the next event notifies again

    GError* error =
        g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NO_SPACE_LEFT, "disk full");
    gst_bus_post(bus, gst_message_new_warning(GST_OBJECT(pipeline), error, "debug"));
    g_error_free(error);
    EXPECT_EQ(notified.load(), 2);
    ASSERT_TRUE(events.GetEvent(&ev, 0));
    EXPECT_EQ(ev.code, GraphEvent::kWarning);
    EXPECT_EQ(ev.text, "disk full");

    for (int i = 0; i < 1000; ++i) gst_bus_post(bus, gst_message_new_eos(GST_OBJECT(pipeline)));
    EXPECT_EQ(events.Pending(), CMediaEvent::kMaxQueued);
    // Messages of no interest are not queued.
    while (events.GetEvent(&ev, 0)) {
    }
    gst_bus_post(bus, gst_message_new_element(GST_OBJECT(pipeline), gst_structure_new_empty("x")));
    EXPECT_EQ(events.Pending(), 0u);
    EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(pipeline), references);

    events.Detach();
    gst_object_unref(bus);
    gst_object_unref(pipeline);
}
