/*
 * Answers seeking calls by querying the held pad in kTsPacketFormat and sending it seek events; no
 * position is cached here, so each call asks the pad afresh.
 */
#include "graph/PadMediaSeeking.h"

#include <gst/gst.h>

#include "filter/TsSourceControl.h"

CPadMediaSeeking::CPadMediaSeeking(GstPad* pad) : m_pad(GST_PAD(gst_object_ref(pad))) {}

CPadMediaSeeking::~CPadMediaSeeking() {
    gst_object_unref(m_pad);
}

HRESULT CPadMediaSeeking::SetTimeFormat(StreamBufferTimeFormat format) {
    // Accepting the format converts nothing: a position of 10,000 still means 10,000 packets, not
    // 1 ms.
    return format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT CPadMediaSeeking::GetAvailable(std::int64_t* earliest, std::int64_t* latest) {
    gint64 duration = 0;
    if (!gst_pad_query_duration(m_pad, kTsPacketFormat, &duration) || duration < 0) return E_FAIL;
    if (earliest) *earliest = 0;
    if (latest) *latest = duration;
    return S_OK;
}

HRESULT CPadMediaSeeking::GetPositions(std::int64_t* current, std::int64_t* stop) {
    gint64 position = 0;
    if (!gst_pad_query_position(m_pad, kTsPacketFormat, &position) || position < 0) return E_FAIL;
    if (current) *current = position;
    if (stop) GetAvailable(nullptr, stop);
    return S_OK;
}

HRESULT CPadMediaSeeking::SetPositions(std::int64_t* current, std::uint32_t currentFlags,
                                       std::int64_t*, std::uint32_t stopFlags) {
    if (current == nullptr) return E_POINTER;
    if (currentFlags != AM_SEEKING_AbsolutePositioning || stopFlags != AM_SEEKING_NoPositioning)
        return E_INVALIDARG;
    // GST_SEEK_TYPE_NONE leaves the configured stop alone, which is why only
    // AM_SEEKING_NoPositioning is accepted for it.
    GstEvent* seek = gst_event_new_seek(1.0, kTsPacketFormat, GST_SEEK_FLAG_FLUSH,
                                        GST_SEEK_TYPE_SET, *current, GST_SEEK_TYPE_NONE, -1);
    // gst_pad_send_event takes ownership of the event even when it fails, so unreffing it here
    // would release it twice.
    return gst_pad_send_event(m_pad, seek) ? S_OK : E_FAIL;
}
