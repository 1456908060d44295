#include "si/DescriptorWalker.h"

#include "si/SiLog.h"

namespace {

// Calls visit(tag, body, whole) for each descriptor; a descriptor whose contents would reach
// beyond the loop is visited by its tag alone (whole false, body empty) and ends the walk.
// Returns the tag at which a step of 0 stopped the walk, or -1.
template <typename Visit>
int Walk(CByteReader loop, Visit&& visit) {
    long remaining = static_cast<long>(loop.Size());
    while (remaining > 0) {
        const std::uint8_t tag = loop.U8();
        const std::uint8_t length = loop.U8();
        if (loop.Error()) return -1;
        const int step = (length + 2) & 0xFF;
        if (step == 0) return tag;
        if (length > loop.Remaining()) {  // contents beyond the loop are not read
            visit(tag, CByteReader(), false);
            return -1;
        }
        if (visit(tag, loop.Sub(length), true)) return -1;
        remaining -= step;
    }
    return -1;
}

}  // namespace

bool FindDescriptor(CByteReader loop, std::uint8_t wanted) {
    bool found = false;
    const int stoppedAt = Walk(loop, [&](std::uint8_t tag, CByteReader, bool) {
        if (tag == wanted) found = true;
        return found;
    });
    if (!found && stoppedAt >= 0) SI_LOG("descriptor_tag == 0x%02x, len is 0\n", stoppedAt);
    return found;
}

int WalkDescriptorsUntil(CByteReader loop,
                         const std::function<bool(std::uint8_t, CByteReader, bool)>& visit) {
    return Walk(loop, visit);
}

void WalkDescriptors(CByteReader loop,
                     const std::function<void(std::uint8_t, CByteReader)>& handler) {
    Walk(loop, [&](std::uint8_t tag, CByteReader body, bool whole) {
        if (whole) handler(tag, body);
        return false;
    });
}
