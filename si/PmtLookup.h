#pragma once
// The PMT PID of one programme, looked up in the PAT of the multiplex the device is tuned to.
// Channel files of other programs (dvbv5-scan's) name a service's video and audio PIDs but not
// its PMT, which the player needs to find the service's streams.
#include <cstdint>
#include <span>

class ITsPacketSource;

// The PMT PID of `programNumber` in one PAT section; 0 when it is not listed, for programme 0
// (the network PID) and for a section that is not a PAT or is shorter than it declares.
std::uint16_t PmtPidIn(std::span<const std::uint8_t> section, std::uint16_t programNumber);

// Reads PID 0 until a PAT section lists `programNumber` or `timeoutMs` pass; the stream is
// stopped again afterwards. 0 when the PAT does not come or does not list the programme.
std::uint16_t FindPmtPid(ITsPacketSource& source, std::uint16_t programNumber,
                         std::uint32_t timeoutMs);
