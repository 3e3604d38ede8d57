#pragma once
// Where the second and third titles keep what their draw section works with: the gate, the two
// display buffers and the words that point the draw at one of them, the game's draw routines
// with their arguments, and the game state.

#include <array>
#include <cstdint>

namespace orvik {

// Guest addresses, in the order the games keep them.
struct DrawSectionLayout {
    std::uint32_t gateWord = 0;  // non-zero refuses the replay
    std::uint32_t currentBufferWord = 0;
    std::uint32_t buffer0 = 0;  // the two display-buffer records, 0x74 bytes each
    std::uint32_t buffer1 = 0;
    std::uint32_t tableBaseWord = 0;  // receives the chosen buffer's table base
    std::uint32_t packetPointerWord = 0;
    std::uint32_t packetAreaWord = 0;  // holds the packet area's base
    std::uint32_t tableEndWord = 0;  // receives the table base plus its length
    std::uint32_t tableLengthWord = 0;
    std::uint32_t firstRoutine = 0;
    std::array<std::uint32_t, 3> firstArguments{};
    std::uint32_t secondRoutine = 0;
    std::array<std::uint32_t, 2> secondArguments{};
    std::uint32_t gameStateWord = 0;
    std::uint32_t layoutRoutine = 0;  // takes one argument
    std::uint32_t closingRoutine = 0;  // answers the table head in v0
};

// A display-buffer record's word that holds the address of its ordering table.
inline constexpr std::uint32_t kBufferTableOffset = 0x70;
inline constexpr std::uint32_t kBufferRecordSize = 0x74;

}  // namespace orvik
