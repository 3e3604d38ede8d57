#pragma once
// The host packets' part of the gpu section: the GPU packets that native renderers add to a
// guest ordering table, or put in place of a node's, without writing guest RAM. No renderer of
// this build keeps any, so a machine's host packets are always the empty set. It is written as
// the four zero counts of an empty stream (inserts, replacements, words, moves); a stream that
// holds packets is refused, since this machine could not send them.

#include <cstdint>
#include <string>
#include <vector>

#include "machine/section_reader.hpp"

namespace psx::state {

void saveHostPackets(std::vector<std::uint8_t>& out);
bool readHostPackets(SectionReader& in, std::string& error);

}  // namespace psx::state
