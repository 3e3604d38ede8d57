#pragma once
// Seeded random R3000A programs over a few registers and a small data area, for checking the
// optimizer against the unoptimized opcode list and compiled code against the interpreter. By
// default they are free of what the optimizer is allowed to change: no load is followed directly
// by a reader of its register (the load-delay rules), no division-check or memset sequences, no
// JR (results in HI and LO end at a return), no coprocessors, and stores stay in the data area.
// The shape can add accesses through a scratchpad base, coprocessor moves, transfers and GTE
// commands, and readers right after loads.

#include <cstdint>
#include <random>
#include <vector>

namespace psx::testing {

struct ProgramShape {
    bool branches = true;  // forward branches and jumps inside the program
    bool loops = true;     // counted backward loops
    bool exitBranches = false;  // forward branches past the end (for straight-line checks)
    bool scratchpad = false;    // loads and stores also through kScratchBase
    bool coprocessors = false;  // COP0 moves (not SR or CAUSE), GTE moves, LWC2/SWC2, GTE commands
    bool loadDelays = false;    // a load may be followed directly by a reader of its register
    int length = 48;       // instructions, roughly
};

class ProgramGenerator {
public:
    // Register conventions of the generated code.
    static constexpr std::uint32_t kDataBase = 28;   // gp: the data area, never written
    static constexpr std::uint32_t kStackBase = 29;  // sp: the middle of the data area, never written
    static constexpr std::uint32_t kLuiBase = 20;    // rebuilt by LUI before each use as a base
    static constexpr std::uint32_t kCounter = 21;    // loop counters
    static constexpr std::uint32_t kScratchBase = 27;  // k1: kScratchpadData, never written
    static constexpr std::uint32_t kDataBytes = 0x100;
    static constexpr std::uint32_t kScratchpadData = 0x1F800200;

    explicit ProgramGenerator(std::uint32_t seed) : random_(seed) {}

    // Instruction words starting at code; ends with SYSCALL.
    std::vector<std::uint32_t> generate(const ProgramShape& shape, std::uint32_t code, std::uint32_t data);

    // Random values for the registers a program reads (r1-r27 but the bases, HI, LO).
    std::uint32_t value();

private:
    std::uint32_t pick(std::uint32_t count) { return std::uniform_int_distribution<std::uint32_t>(0, count - 1)(random_); }
    std::uint32_t destination();
    std::uint32_t source();
    std::uint32_t immediate();
    void emitStraight(std::vector<std::uint32_t>& out, bool allowPairs);
    void emitCoprocessor(std::vector<std::uint32_t>& out);
    void emit(std::vector<std::uint32_t>& out, std::uint32_t word);
    bool readsBlocked(std::uint32_t word) const;

    std::mt19937 random_;
    ProgramShape shape_;
    std::uint32_t data_ = 0;
    std::uint32_t blocked_ = 0;  // the register a load just wrote, or 0
};

}  // namespace psx::testing
