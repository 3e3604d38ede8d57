#pragma once
// Guest memory as the interpreter and compiled code reach it: address translation, the map
// lookup, the generic load/store routine that also classifies an opcode's access on first use,
// the default routines of maps without their own, and the host routines compiled code calls.

#include <cstdint>

#include "recompiler/state.hpp"

namespace psx::rec {

// Drops the segment bits: KSEG1 loses 0xA0000000, everything else bit 31.
constexpr std::uint32_t translateAddress(std::uint32_t address) {
    return address >= 0xA0000000 ? address - 0xA0000000 : address & 0x7FFFFFFF;
}

struct MappedAddress {
    std::uint32_t index;     // the map that matched, in map order
    const MemoryMap* map;    // that map with its mirror links followed to the end
    std::uint32_t offset;    // of the address in the matched map
    std::uint8_t* host;      // map->address + offset; null when the final map has no host memory
};

// Looks a translated address up; false when no map holds it.
bool lookupMap(const RecompilerState& state, std::uint32_t physical, MappedAddress& out);
// True when [offset, offset + size) lies in the final map's own host memory.
bool hasPlainMemory(const MappedAddress& mapped, std::uint32_t size);

// True when compiled code may serve accesses of the matched map itself under the state's fast
// paths (RAM, its mirrors or the scratchpad, of a map with routines).
bool hasFastPath(const RecompilerState& state, std::uint32_t mapIndex);

// The BIOS is read-only memory: its loads read the map's host memory even when the map has
// routines, and its stores are the routines' alone, which may ignore them as a bus ignores writes
// to ROM. A BIOS map without routines is plain memory.
constexpr bool isReadOnlyMap(std::uint32_t mapIndex) { return mapIndex == kMapBios; }

// A guest word read straight from host memory (code fetch); false when no map holds it as memory.
bool readGuestWord(const RecompilerState& state, std::uint32_t address, std::uint32_t& word);

// Serves every load and store opcode. With flags given, an unclassified access gets its access
// class and the block is marked for recompilation. Loads answer the value (LWL and LWR merged
// with data), stores 0.
std::uint32_t genericLoadStore(RecompilerState& state, std::uint32_t opcode, std::uint32_t base, std::uint32_t data,
                               std::uint32_t* flags, Block* block);

// Host routines 0 and 1: the opcode word, or (bucket of the block's pc) << 16 | opcode index.
void accessByOpcode(RecompilerState* state, std::uint32_t opcode);
void accessByBlockIndex(RecompilerState* state, std::uint32_t argument);

// Host routine 5: a compiled store wrote the RAM word at `physical` next to code; the blocks that
// hold the word lose their code.
void revokeStoredCode(RecompilerState* state, std::uint32_t physical);

// Host routine behind the memset entry: zeroes a1 words at a0, counts the loop's instructions
// as executed and answers the cycles charged.
std::uint32_t memsetReplacement(RecompilerState* state);

// What the default store routines do after writing: drop code in the written RAM range.
void invalidateWrittenRange(RecompilerState& state, std::uint32_t physical, std::uint32_t bytes);

}  // namespace psx::rec
