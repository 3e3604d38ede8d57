#pragma once
// The GP0 command table: one row per opcode (bits 24-31 of a command's first word). The
// command runner (command_runner.hpp) takes a command's words out of the FIFO once they have
// all arrived and calls the handler of the row's cell for the current draw state. Every GP0
// command handler is reached only through this table.

#include <array>
#include <cstdint>

#include "gpu/gpu_state.hpp"

namespace psx::gpu {

// A handler gets the state and the command words, first word first: the row's wordCount words
// for a whole command, or only the continuation's own words while InCmd is 1 or 2 (the handler
// tells the two apart by InCmd).
using CommandHandler = void (*)(GpuState& state, const std::uint32_t* words);

inline constexpr int kSemiTransparencyModes = 4;
inline constexpr int kHandlerColumns = 8;  // TexMode 0-3, then the same four with mask test

struct CommandEntry {
    // [abr][TexMode + 4 when MaskEvalAND is set]; column 3 repeats 2 and column 7 repeats 6,
    // so TexMode 3 draws as 15-bit. A null cell drops the command.
    CommandHandler handlers[kSemiTransparencyModes][kHandlerColumns] = {};
    std::uint8_t wordCount = 1;       // first word included; a quad counts its first half only
    std::uint8_t fallbackLength = 1;  // words above 16 the FIFO still takes with this at the head
    std::uint8_t stateCommand = 1;    // 1: runs on a negative budget and is not charged
};

using CommandTable = std::array<CommandEntry, 256>;

// Row shapes first, then the handlers of every command family.
CommandTable buildCommandTable();
// Built once, on first use; inline, as the runner reads it for every GP0 word.
inline const CommandTable& commandTable() {
    static const CommandTable table = buildCommandTable();
    return table;
}

// Column of a cell: 4 * maskTest + depth.
constexpr int handlerColumn(bool maskTest, std::uint32_t texMode) {
    return (maskTest ? 4 : 0) + static_cast<int>(texMode & 3);
}

// Puts a handler into the cell of (abr, maskTest, depth) for depth 0-2; depth 2 also fills the
// column of TexMode 3.
void setHandler(CommandEntry& row, int abr, bool maskTest, int depth, CommandHandler handler);
// Puts one handler into all 32 cells of a row.
void setAllHandlers(CommandEntry& row, CommandHandler handler);

// Handler registration of the command families. The table builder sets every row's wordCount,
// fallbackLength and stateCommand before calling these; they fill handler cells only, of their
// own rows: lines 0x40-0x5F, rectangles 0x60-0x7F.
void registerLineCommands(CommandTable& table);
void registerRectangleCommands(CommandTable& table);

}  // namespace psx::gpu
