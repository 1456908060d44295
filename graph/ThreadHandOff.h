#pragma once
// Data GStreamer hands from thread to thread under its own locks and reference counts (a pad
// probe's data made where the graph is built, used on a streaming thread, freed by its destroy
// notifier; the bus's sync handler data): ThreadSanitizer cannot see that order, GLib not being
// instrumented. Releasing this counter after making or using such data, and acquiring it
// before using or freeing it, makes the order GStreamer keeps visible to it. It orders nothing
// GStreamer does not order already.
#include <atomic>

namespace graph {

inline std::atomic<unsigned> g_threadHandOff{0};

inline void HandOffRelease() {
    g_threadHandOff.fetch_add(1, std::memory_order_release);
}
inline void HandOffAcquire() {
    (void)g_threadHandOff.load(std::memory_order_acquire);
}

// Acquires on entry, releases on exit: a probe's or handler's whole call.
struct HandOffScope {
    HandOffScope() { HandOffAcquire(); }
    ~HandOffScope() { HandOffRelease(); }
    HandOffScope(const HandOffScope&) = delete;
    HandOffScope& operator=(const HandOffScope&) = delete;
};

}  // namespace graph
