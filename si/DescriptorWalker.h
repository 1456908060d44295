#pragma once
// Walking a descriptor loop: tag = byte 0, length = byte 1, step = (length + 2) modulo 256.
// A step of 0 (length 254) ends the walk; so does the end of the loop. A descriptor whose
// contents would reach beyond the loop ends the walk too: its contents are not read, but the
// search still counts its tag. A descriptor of length 255 is stepped over whole (an 8-bit step
// of 1 would land inside its contents and read them as descriptors).
#include <cstdint>
#include <functional>

#include "si/ByteReader.h"

// Whether a descriptor with `tag` occurs in the loop. Logs
// "descriptor_tag == 0x%02x, len is 0\n" when it stops on a step of 0.
bool FindDescriptor(CByteReader loop, std::uint8_t tag);

// Hands every whole descriptor of the loop to `handler` (tag, a reader over its contents);
// stops silently on a step of 0.
void WalkDescriptors(CByteReader loop,
                     const std::function<void(std::uint8_t, CByteReader)>& handler);

// Hands each descriptor to `visit` (tag, a reader over its contents, whether they lie whole
// inside the loop: a descriptor that reaches beyond it comes with an empty reader and ends the
// walk) until `visit` answers true. Returns the tag at which a step of 0 ended the walk, or -1.
int WalkDescriptorsUntil(CByteReader loop,
                         const std::function<bool(std::uint8_t, CByteReader, bool)>& visit);
