#pragma once
// ISectionCallback: receives the sections a queued request got. Called on the section worker
// thread, never on the user-interface thread; must not block waiting for the thread that shuts
// the queue down.
#include <cstdint>

class ISectionCallback {
public:
    virtual ~ISectionCallback() = default;
    // `section` points at the raw section, starting with its table_id byte, `size` bytes long.
    // Returns false to be given no more sections of this request.
    virtual bool OnSection(const std::uint8_t* section, std::uint32_t size,
                           std::uint16_t tableIdExtension) = 0;
};
