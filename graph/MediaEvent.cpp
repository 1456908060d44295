#include "graph/MediaEvent.h"

#include <gst/gst.h>

#include <atomic>
#include <chrono>

#include "base/LogFile.h"
#include "graph/ThreadHandOff.h"

// The bus hands the sync handler's data to the posting threads, and back to whoever replaces
// the handler, under its own lock and reference count: publishing the link and every handler
// call release the hand-off, the calls and the data's destroy notifier acquire it.
using graph::HandOffAcquire;
using graph::HandOffRelease;

CMediaEvent::CMediaEvent(GstBus* bus, GstElement* pipeline, Notify notify)
    : m_notify(std::move(notify)),
      m_bus(bus ? GST_BUS(gst_object_ref(bus)) : nullptr),
      m_pipeline(pipeline) {
    if (!m_bus) return;
    m_link = std::make_shared<HandlerLink>();
    m_link->target = this;
    // The handler's data is a reference of its own to the link, released by the bus when the
    // handler is replaced and no call is using it any more.
    auto* data = new std::shared_ptr<HandlerLink>(m_link);
    HandOffRelease();
    gst_bus_set_sync_handler(
        m_bus,
        [](GstBus*, GstMessage* m, gpointer data) -> GstBusSyncReply {
            HandOffAcquire();
            const int reply =
                LinkedSyncHandler(m, *static_cast<std::shared_ptr<HandlerLink>*>(data));
            HandOffRelease();
            return static_cast<GstBusSyncReply>(reply);
        },
        data,
        [](gpointer data) {
            HandOffAcquire();
            delete static_cast<std::shared_ptr<HandlerLink>*>(data);
        });
}

CMediaEvent::~CMediaEvent() {
    Detach();
}

void CMediaEvent::Detach() {
    GstBus* bus = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        bus = m_bus;
        m_bus = nullptr;
        m_notify = nullptr;
    }
    if (m_link) {
        // Waits for a handler call in progress; later calls find no target.
        std::lock_guard<std::mutex> guard(m_link->lock);
        m_link->target = nullptr;
    }
    if (bus) {
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
    }
}

void CMediaEvent::SetNotify(Notify notify) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_notify = std::move(notify);
}

std::size_t CMediaEvent::Pending() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_queue.size();
}

bool CMediaEvent::GetEvent(GraphEvent* event, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_queue.empty() && timeoutMs > 0)
        m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !m_queue.empty(); });
    if (m_queue.empty()) {
        m_notified = false;  // drained: the next event notifies again
        return false;
    }
    if (event) *event = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

void CMediaEvent::Push(GraphEvent event) {
    Notify notify;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_queue.size() >= kMaxQueued) m_queue.pop_front();
        m_queue.push_back(std::move(event));
        m_cv.notify_all();
        if (!m_notified && m_notify) {
            m_notified = true;
            notify = m_notify;
        }
    }
    if (notify) notify();
}

int CMediaEvent::LinkedSyncHandler(GstMessage* message, std::shared_ptr<HandlerLink>& link) {
    std::lock_guard<std::mutex> guard(link->lock);
    if (link->target) return SyncHandler(nullptr, message, link->target);
    gst_message_unref(message);
    return GST_BUS_DROP;
}

int CMediaEvent::SyncHandler(GstBus*, GstMessage* message, void* selfPtr) {
    // Every message ends here: a sync handler that drops a message owns it and unrefs it (a
    // message holds its source element, so a lost one keeps the whole pipeline alive).
    auto* self = static_cast<CMediaEvent*>(selfPtr);
    GraphEvent ev;
    if (self->Translate(message, &ev)) self->Push(std::move(ev));
    gst_message_unref(message);
    return GST_BUS_DROP;
}

bool CMediaEvent::Translate(GstMessage* message, GraphEvent* out) const {
    GraphEvent& ev = *out;
    ev.source = GST_MESSAGE_SRC_NAME(message) ? GST_MESSAGE_SRC_NAME(message) : "";
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            ev.code = GraphEvent::kComplete;
            break;
        case GST_MESSAGE_ERROR:
        case GST_MESSAGE_WARNING: {
            GError* error = nullptr;
            gchar* debug = nullptr;
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                gst_message_parse_error(message, &error, &debug);
                ev.code = GraphEvent::kErrorAbort;
            } else {
                gst_message_parse_warning(message, &error, &debug);
                ev.code = GraphEvent::kWarning;
            }
            ev.text = error ? error->message : "";
            if (error) g_error_free(error);
            // The log line ends with one line break, whatever the element's text ended with.
            while (!ev.text.empty() && (ev.text.back() == '\n' || ev.text.back() == '\r'))
                ev.text.pop_back();
            // Errors and warnings stay in the log (a recording that ended on a write error, say).
            LogPrintf("%s: %s\n", ev.source.c_str(), ev.text.c_str());
            g_free(debug);
            break;
        }
        case GST_MESSAGE_STATE_CHANGED: {
            if (GST_MESSAGE_SRC(message) != GST_OBJECT(m_pipeline)) return false;
            GstState oldState, newState;
            gst_message_parse_state_changed(message, &oldState, &newState, nullptr);
            ev.code = GraphEvent::kStateChange;
            ev.text = std::string(gst_element_state_get_name(oldState)) + "->" +
                      gst_element_state_get_name(newState);
            break;
        }
        case GST_MESSAGE_CLOCK_LOST:
        case GST_MESSAGE_NEW_CLOCK:
            ev.code = GraphEvent::kClockChanged;
            break;
        case GST_MESSAGE_BUFFERING:
            ev.code = GraphEvent::kBuffering;
            break;
        default:
            return false;
    }
    return true;
}
