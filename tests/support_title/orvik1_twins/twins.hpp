#pragma once
// Guest twins of some of the first title's routines: each routine written again as a few lines of
// guest assembly from its description alone, with stand-ins for the routines and services it
// calls, assembled at build time at the routine's own address. Each twin brings the calls that
// exercise it, its edge cases first.
//
// The stand-ins share a call log and script words high in RAM (below the stack the calls run on):
// the log lets a comparison see which callees ran in which order; the scripts say what a callee
// does. A native compared with a twin runs against the same stand-ins, so its host services must
// give what they give: the archive transfer stand-in holds kArchiveSize bytes of archiveByte.

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hle/override_registry.hpp"

namespace orvik1_twins {

inline constexpr std::uint32_t kCallLog = 0x801F0000;  // count, then (id << 24 | a0 & 0xFFFFFF)
inline constexpr std::uint32_t kLoadScriptTaken = 0x801F0200;
inline constexpr std::uint32_t kLoadScriptRows = 0x801F0204;
inline constexpr std::uint32_t kLoadScript = 0x801F0210;  // rows: stage, stage-5 word, game state, tally
inline constexpr std::uint32_t kLoadScriptCapacity = 16;
inline constexpr std::uint32_t kArchiveSize = 0x801F0300;
inline constexpr std::uint32_t kArchiveTransferStandIn = 0x80010000;
// Where a disc holds the stand-in's archive for the native's transfer: every CD loader call reads it
// from this sector, as the game reads its one archive file, and none reaches past its first
// kArchiveReachSectors sectors.
inline constexpr std::uint32_t kArchiveBaseSector = 24;
inline constexpr std::uint32_t kArchiveReachSectors = 0x101;
// Every call starts with this sp and returns to kReturn (in the image, never code).
inline constexpr std::uint32_t kStack = 0x801FFF00;
inline constexpr std::uint32_t kReturn = 0x8007FF00;

// The stand-in archive's byte at a position.
constexpr std::uint8_t archiveByte(std::uint32_t position) {
    return static_cast<std::uint8_t>(position ^ (position >> 11));
}

struct TwinPiece {
    std::string_view name;
    std::uint32_t address = 0;
    std::span<const std::uint32_t> words;
};

// What one call sets before it runs.
struct TwinCall {
    std::string what;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> registers;  // register index, value
    std::vector<std::pair<std::uint32_t, std::uint32_t>> words;      // guest address, value
    std::vector<std::pair<std::uint32_t, std::uint32_t>> gteControl;  // GTE control register, value
};

struct GuestTwin {
    std::string_view name;  // as the native is registered
    std::uint32_t address = 0;
    psx::hle::NativeReturn nativeReturn = psx::hle::NativeReturn::Value;
    std::span<const TwinPiece> pieces;  // the routine first, then its stand-ins
    // The index-th call of a run: the edge cases first, then calls drawn with random.
    TwinCall (*call)(std::uint32_t index, std::mt19937& random) = nullptr;
};

// The game's table square root as a routine of the tests' own: a0 the table, a1 the value, a2
// the result block (root with 12 fraction bits, evenShift, rootShift, valueShift, tableOffset),
// v0 the root. Its calls lay the table out at the game's address.
inline constexpr std::uint32_t kTableSquareRootAddress = 0x80040000;
inline constexpr std::uint32_t kSquareRootTable = 0x80074B84;
inline constexpr std::uint32_t kSquareRootEntries = 192;
inline constexpr std::uint32_t kSquareRootResult = 0x801F0400;
const GuestTwin& tableSquareRootTwin();

// "rand" at 0x8006272C.
const GuestTwin& randTwin();
// "level_transition_update" at 0x8002DF9C, with stand-ins for its three per-frame routines
// (logging ids 1-3) and a scripted load step (id 4).
const GuestTwin& levelTransitionTwin();
// "cd_loader" at 0x80016500, with stand-ins for the archive transfer and the CD position routine
// (logging id 6). Its calls are never refused; a few are incomplete.
const GuestTwin& cdLoaderTwin();

}  // namespace orvik1_twins
