#pragma once
// The host packets' part of the gpu section: the five lists of the Core's host packets (inserts,
// replacements, the word pool with its companions, moves), little-endian. A load reads into
// fresh lists and hands them over only when all of the stream is sound, so a refused file
// changes nothing.

#include <cstdint>
#include <string>
#include <vector>

#include "machine/host_packets.hpp"
#include "machine/section_reader.hpp"

namespace psx::state {

void saveHostPackets(const HostPackets& packets, std::vector<std::uint8_t>& out);
bool readHostPackets(SectionReader& in, HostPackets::Lists& lists, std::string& error);

}  // namespace psx::state
