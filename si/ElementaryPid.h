#pragma once
// The PIDs an elementary stream of a channel may have: 33..8190. Below lie the PSI/SI tables
// (and 32, which no service uses); 8191 is the null packet.
#include <cstdint>

constexpr bool IsUsableElementaryPid(int pid) {
    return pid >= 33 && pid <= 8190;
}
