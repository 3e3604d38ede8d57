#pragma once
// Synthetic executables of the three Orvik titles, with each title's serial, load address, entry
// and text size: a start-up of the form the native crt0 recognises at the entry, and stubs at the
// addresses the frame drivers and the first title's native boot call. Every stub appends its own
// address and the program's field count to a log in RAM (for the first title the guest's vblank
// counter), some also an argument; then it moves the state words its rule names and returns, or
// waits for its display field through the title's VSync routine. The boot code of the second and
// third titles can hold their first logo, and their update can run a fade-out loop, as the games
// do. Test catalogs reach them; the product catalog never does.

#include <cstdint>
#include <span>
#include <vector>

#include "provision/title_identity.hpp"

namespace synthetic::orvik {

// The log: a count word, then {stub address, field count} pairs.
inline constexpr std::uint32_t kLog = 0x80100000;
inline constexpr std::uint32_t kLogCapacity = 8192;
// Words in the image the program reads, which a test may change before the stubs run.
inline constexpr std::uint32_t kBootFields = 0x80010100;   // fields the boot code waits (default 3)
inline constexpr std::uint32_t kUpdateWaits = 0x80010104;  // fields each update waits (default 0)
inline constexpr std::uint32_t kFields = 0x80010108;       // fields the program waited so far
// The first title's words: fields each draw waits (default 1), the field delta each update
// requests, how many more updates ask for a state switch, the game state each update leaves, and
// how many loop turns each update spins (each about four cycles).
inline constexpr std::uint32_t kDrawWaits = 0x8001010C;
inline constexpr std::uint32_t kDeltaRequest = 0x80010110;
inline constexpr std::uint32_t kStateSwitches = 0x80010114;
inline constexpr std::uint32_t kNextGameState = 0x80010118;
inline constexpr std::uint32_t kUpdateSpin = 0x8001011C;
// Non-zero: after its fields the boot code holds its first logo for the hold's length, counting
// fields in the title's field-counter word (default 0).
inline constexpr std::uint32_t kLogoHold = 0x80010128;
// Non-zero: the next update clears it and runs the title's fade-out loop, 16 fields waited at the
// fade-out wait site and counted in s0.
inline constexpr std::uint32_t kFadeOut = 0x8001012C;
// Non-zero: every update of the second and third titles stores the word at kUpdateStoreValue
// there, before it waits its fields (default 0). These two words were free.
inline constexpr std::uint32_t kUpdateStoreAddress = 0x80010130;
inline constexpr std::uint32_t kUpdateStoreValue = 0x80010134;
// Non-zero: every draw of the first title first runs its draw passes (the stand-ins of
// tests/support_title/draw_pass_sources.hpp at the routines' addresses): it lays eight buckets
// and a front block of chains of 16-byte packets whose counts turn with the frame, points the
// record word at one of four records and sets the builder script, calls the text, cursor and
// digit builders and then the ordering-table routine on the eight buckets. kDrawPassFrames counts
// the frames it ran (default 0 for both).
inline constexpr std::uint32_t kDrawPasses = 0x80010138;
inline constexpr std::uint32_t kDrawPassFrames = 0x8001013C;
inline constexpr std::uint32_t kDrawPassBuckets = 0x80180000;
inline constexpr std::uint32_t kDrawPassFront = 0x80180100;
inline constexpr std::uint32_t kDrawPassPackets = 0x80181000;
inline constexpr std::uint32_t kDrawPassRecords = 0x80182000;
// Non-zero: every draw of the first title, after its draw passes, draws the synthetic terrain
// level (tests/support_title/orvik1_terrain_level.hpp) written into RAM through the game's own
// structure of a gameplay draw, whatever the game state: it makes the display buffer that is not
// current the current one and copies its words into the draw globals (the packet cursor, the
// ordering table, the front chain block and the packet area), runs the draw prologue and the
// gameplay steps, the last of which (0x800189F0) empties the buffer's table, ends its front block
// with an empty node and, while kTerrainDraws is set, calls the terrain drawer on every sector, and
// then sends the head that
// the ordering-table routine answers for the table's 2048 buckets to the GPU by DMA. The first
// such draw sets the GPU up for a 512 x 240 picture, and every one clears it first. The game's
// static constructors lay the two display-buffer records (0x80076EE0 and 0x80076F64, the second
// current). kTerrainFrames counts the draws (default 0 for both).
inline constexpr std::uint32_t kTerrainDraws = 0x80010150;
inline constexpr std::uint32_t kTerrainFrames = 0x80010154;
// A routine that logs its a0 as the address and returns: the entry a warp may ask for.
inline constexpr std::uint32_t kDebugEntry = 0x80010400;

// The title's row of the product catalog (0, 1 or 2) and its executable.
struct Program {
    const psx::host::TitleIdentity* identity;
    std::vector<std::uint8_t> executable;  // empty, with a test failure, when assembling failed
    // The boot code's overlay, which the game loads from its disc: placed in RAM and published
    // as a code image before the boot.
    std::uint32_t overlayAddress = 0;
    std::vector<std::uint32_t> overlay;
};
Program makeProgram(std::size_t row);

struct LogEntry {
    std::uint32_t address = 0;
    std::uint32_t fields = 0;
    bool operator==(const LogEntry&) const = default;
};
// The log as the guest wrote it, from guest RAM.
std::vector<LogEntry> readLog(std::span<const std::uint8_t> ram);

}  // namespace synthetic::orvik
