#pragma once
// CMediaEvent: the rendering graph's event queue, drained on the user-interface thread.
//
// The pipeline's bus hands every message to this object on the thread that posted it; the
// messages the viewer cares about are queued (bounded: the oldest go when nobody drains) and
// the notifier is called once per batch. Its receiver hands that on to the user-interface
// thread, which then calls GetEvent with a zero wait until it answers false.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;
typedef struct _GstElement GstElement;

struct GraphEvent {
    // Event codes; those marked "own code" exist only in this viewer.
    static constexpr int kComplete = 0x01;      // end of stream
    static constexpr int kErrorAbort = 0x03;    // an element failed
    static constexpr int kWarning = 0x100;      // an element warned (own code)
    static constexpr int kStateChange = 0x32;   // the pipeline changed state
    static constexpr int kClockChanged = 0x0D;  // a new clock was chosen / the clock was lost
    static constexpr int kBuffering = 0x101;    // own code
    int code = 0;
    std::string source;  // name of the element that posted it
    std::string text;    // error or warning text, or "OLD->NEW" for a state change
};

class CMediaEvent {
public:
    using Notify = std::function<void()>;
    static constexpr std::size_t kMaxQueued = 256;

    // Watches `bus` (a reference is taken) until Detach or destruction.
    CMediaEvent(GstBus* bus, GstElement* pipeline, Notify notify);
    ~CMediaEvent();
    CMediaEvent(const CMediaEvent&) = delete;
    CMediaEvent& operator=(const CMediaEvent&) = delete;

    // Takes the next event, waiting up to timeoutMs (0: no wait). False when none is left.
    bool GetEvent(GraphEvent* event, int timeoutMs = 0);
    // Withdraws the notifier (teardown); events are still queued but nobody is told.
    void SetNotify(Notify notify);
    // Stops watching the bus.
    void Detach();
    // Number of events queued (tests).
    std::size_t Pending() const;

private:
    void Push(GraphEvent event);
    static int SyncHandler(GstBus* bus, GstMessage* message, void* self);
    // The event for a message the viewer cares about; false for any other message.
    bool Translate(GstMessage* message, GraphEvent* event) const;

    // What the bus's sync handler holds: the bus keeps its own reference to it for every call
    // in flight, so a handler still running while Detach clears the target finds it cleared
    // (under its lock) instead of reaching a destroyed object.
    struct HandlerLink {
        std::mutex lock;
        CMediaEvent* target = nullptr;
    };
    static int LinkedSyncHandler(GstMessage* message, std::shared_ptr<HandlerLink>& link);

    std::shared_ptr<HandlerLink> m_link;
    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<GraphEvent> m_queue;
    Notify m_notify;
    bool m_notified = false;  // a notification is outstanding until the queue is drained
    GstBus* m_bus = nullptr;
    GstElement* m_pipeline = nullptr;  // borrowed, for telling its own state changes
};
