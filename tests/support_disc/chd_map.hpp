#pragma once
// Crafted hunk maps for tests of compressed (version 5) CHDs: a copy of a chdman-made image with
// its map encoded anew from the given entries and appended to the file, the header pointing at it.
// Entries are as libchdr decodes them; the encoding gives every kind a 4-bit code and every field
// 24 bits, and carries the map checksum libchdr expects.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support_disc/disc_fixture.hpp"

namespace psx::testing {

struct ChdMapEntry {
    std::uint8_t kind;     // 0-3 codec slot, 4 stored, 5 same as another hunk, 6
                           // parent; others unknown
    std::uint32_t length;  // compressed bytes (codec slots)
    std::uint64_t offset;  // file offset; for kind 5 the hunk referred to
    std::uint16_t crc;     // of the decoded hunk
};

// The entries of a decoded map (12 big-endian bytes per hunk, libchdr's `rawmap`).
std::vector<ChdMapEntry> decodedMap(const std::uint8_t* rawmap, std::uint32_t hunks);

// The file offsets of the decoder follow from the lengths: the hunks of kinds 0-4 lie back to back
// from the first one's offset, as chdman writes them. `codeLengths` (16 entries) replaces the flat
// code's lengths in the stored tree, for maps that must fail there; the kinds are still written
// under the flat code.
std::filesystem::path withHunkMap(const DiscFixture& fixture, const std::filesystem::path& source,
                                  const std::vector<ChdMapEntry>& entries, const std::string& name,
                                  const std::vector<std::uint8_t>& codeLengths = {});

}  // namespace psx::testing
