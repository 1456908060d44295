#pragma once
// CPadMediaSeeking: the seeking interface of the playback graph, on the source element's output
// pad. Its positions count 188-byte packets of the file (the source's own format), which the
// graph manager's window arithmetic treats like the stream buffer's 100-ns units: the seek
// window then moves in steps of 10,000 packets.
#include "filter/streambuffer/StreamBufferControl.h"

typedef struct _GstPad GstPad;

class CPadMediaSeeking final : public IStreamBufferMediaSeeking {
public:
    // Takes a reference on `pad`.
    explicit CPadMediaSeeking(GstPad* pad);
    ~CPadMediaSeeking();
    CPadMediaSeeking(const CPadMediaSeeking&) = delete;
    CPadMediaSeeking& operator=(const CPadMediaSeeking&) = delete;

    HRESULT SetTimeFormat(StreamBufferTimeFormat format) override;
    // Earliest 0, latest the file's packet count; E_FAIL while the pad cannot tell.
    HRESULT GetAvailable(std::int64_t* earliest, std::int64_t* latest) override;
    // The packet being read; the stop is the packet count.
    HRESULT GetPositions(std::int64_t* current, std::int64_t* stop) override;
    // A flushing seek of the pad to packet *current.
    HRESULT SetPositions(std::int64_t* current, std::uint32_t currentFlags, std::int64_t* stop,
                         std::uint32_t stopFlags) override;

private:
    GstPad* m_pad;
};
