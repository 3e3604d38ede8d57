#pragma once
// Seeded random R3000A programs over a few registers and a small data area, for checking the
// optimizer against the unoptimized opcode list and compiled code against the interpreter. By
// default they are free of what the optimizer is allowed to change: no load is followed directly
// by a reader of its register (the load-delay rules), no division-check or memset sequences, no
// JR (results in HI and LO end at a return), no coprocessors, and stores stay in the data area.
// The shape can add accesses through a scratchpad base, coprocessor moves, transfers and GTE
// commands, and readers right after loads; and the places where compiled code hands over to the
// host or to the interpreter, or where the optimizer's rewrites meet a block's end: calls and
// returns, constants read in delay slots, load pairs split by jumps, exits inside blocks, system
// control, branches in delay slots, code patched between two calls, loops of calls that patch
// code, and accesses whose base moves from one memory region to another between calls.
//
// Every program ends with one end marker at end(); subroutines lie behind it, at
// kSubroutineOffset, and return to their caller, leaving HI and LO alone (the optimizer takes
// them as dead at a return). Every path through a program reaches the marker.

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "recompiler/opcode.hpp"

namespace psx::testing {

struct ProgramShape {
    bool branches = true;  // forward branches and jumps inside the program
    bool loops = true;     // counted backward loops
    bool exitBranches = false;  // forward branches past the end (for straight-line checks)
    bool scratchpad = false;    // loads and stores also through kScratchBase
    bool coprocessors = false;  // COP0 moves (not SR or CAUSE), GTE moves, LWC2/SWC2, GTE commands
    // With coprocessors: twice as many of them, a third of those vertices carried from the GTE
    // through stores and loads, half the GTE moves and transfers through the screen-XY registers
    // 12-14, and the plain loads and stores and the transfers on the first words of their area,
    // so that projected vertices travel through registers and memory and meet the accesses that
    // carry or overwrite them.
    bool vertices = false;
    bool loadDelays = false;    // a load may be followed directly by a reader of its register
    bool calls = false;         // JAL, JALR, JR to subroutines (and memset) and forward, link readers in slots
    bool constantBranches = false;  // LUI/ORI constants just before a branch whose delay slot reads them
    bool splitPairs = false;    // LWL in a jump's delay slot and LWR of the same register at its target
    bool exits = false;         // BREAK, SYSCALL and undefined words inside blocks, amid constants and loads
    bool systemControl = false; // SR and CAUSE writes, RFE (also in a return's delay slot), COP0 reads
    bool nestedBranches = false;  // a branch or jump in the delay slot of another
    bool selfModifying = false;   // a store patches one word of a subroutine between two calls
    // Counted loops that call from the same sites in every round, some rewriting a call site, the
    // word a callee returns to (from inside the callee) or a word ahead in their own block.
    bool callLoops = false;
    // Bases that one subroutine's loads and stores use, one per call (none: no such subroutine).
    std::span<const std::uint32_t> regions = {};
    std::uint32_t endMarker = rec::kWordSyscall;
    int length = 48;  // instructions of the main body, roughly
};

// Plain CPU code with everything in it that hands over at a block's edge.
constexpr ProgramShape handOverShape(std::uint32_t endMarker = rec::kWordSyscall) {
    return {.scratchpad = true,
            .loadDelays = true,
            .calls = true,
            .constantBranches = true,
            .splitPairs = true,
            .exits = true,
            .endMarker = endMarker,
            .length = 64};
}

// Every kind of instruction and construct, with the region subroutine over the given bases.
constexpr ProgramShape everyKindShape(std::span<const std::uint32_t> regions,
                                      std::uint32_t endMarker = rec::kWordSyscall) {
    ProgramShape shape = handOverShape(endMarker);
    shape.coprocessors = shape.systemControl = shape.nestedBranches = shape.selfModifying = true;
    shape.regions = regions;
    return shape;
}

// What the independent R3000A can check: no coprocessor, no code that changes, one memory per
// address.
constexpr bool plainCpu(const ProgramShape& shape) {
    return !shape.coprocessors && !shape.systemControl && !shape.nestedBranches && !shape.selfModifying &&
           shape.regions.empty();
}

class ProgramGenerator {
public:
    // Register conventions of the generated code.
    static constexpr std::uint32_t kDataBase = 28;   // gp: the data area, never written
    static constexpr std::uint32_t kStackBase = 29;  // sp: the middle of the data area, never written
    static constexpr std::uint32_t kLuiBase = 20;    // rebuilt by LUI before each use as a base
    static constexpr std::uint32_t kCounter = 21;    // loop counters
    static constexpr std::uint32_t kRegionBase = 22;  // set before each call of the region subroutine
    static constexpr std::uint32_t kPatchBase = 23;   // a patch address held across a call
    static constexpr std::uint32_t kOtherLink = 25;   // the link register of some JALRs
    static constexpr std::uint32_t kScratchBase = 27;  // k1: kScratchpadData, never written
    static constexpr std::uint32_t kDataBytes = 0x100;
    static constexpr std::uint32_t kVertexBytes = 0x20;  // the span of accesses among vertices
    static constexpr std::uint32_t kScratchpadData = 0x1F800200;
    // Where subroutines start, in words from the program's first word.
    static constexpr std::uint32_t kSubroutineOffset = 0x200;

    explicit ProgramGenerator(std::uint32_t seed) : random_(seed) {}

    // Instruction words starting at code; the main body ends with the end marker.
    std::vector<std::uint32_t> generate(const ProgramShape& shape, std::uint32_t code, std::uint32_t data);
    // The address of the end marker of the last program generated.
    std::uint32_t end() const { return end_; }

    // Random values for the registers a program reads (r1-r27 but the bases, HI, LO).
    std::uint32_t value();
    // A program's registers at its start: r1-r31, HI and LO random, the bases set for a data area
    // at data. regs holds at least r0-LO.
    void startRegisters(std::span<std::uint32_t> regs, std::uint32_t data);

private:
    using Words = std::vector<std::uint32_t>;

    std::uint32_t pick(std::uint32_t count) { return std::uniform_int_distribution<std::uint32_t>(0, count - 1)(random_); }
    std::uint32_t destination();
    std::uint32_t source();
    std::uint32_t immediate();
    std::uint32_t nonZeroDestination();
    std::uint32_t linkReader(std::uint32_t link, std::uint32_t other);
    void emitStraight(Words& out, bool allowPairs);
    void emitCoprocessor(Words& out);
    std::uint32_t gteRegister();
    void emitVertexCarry(Words& out);
    // The offsets that plain loads and stores and GTE transfers pick from.
    std::uint32_t accessSpan() const;
    void emit(Words& out, std::uint32_t word);
    bool readsBlocked(std::uint32_t word) const;
    std::uint32_t single();
    std::uint32_t aluSingle();
    std::uint32_t address(const Words& out) const { return code_ + 4 * static_cast<std::uint32_t>(out.size()); }
    void emitConstant(Words& out, std::uint32_t r, std::uint32_t value);
    void emitFiller(Words& out, std::uint32_t count);
    void patchConstant(Words& out, std::size_t at, std::uint32_t value);

    void emitExtra(Words& out);
    void emitCall(Words& out);
    void emitMemsetCall(Words& out);
    void emitComputedJump(Words& out);
    void emitConstantBranch(Words& out);
    void emitSplitPair(Words& out);
    void emitExit(Words& out);
    void emitSystemControl(Words& out);
    void emitNestedBranch(Words& out);
    void emitPatchedCalls(Words& out);
    void emitRegionCalls(Words& out);
    void emitCallLoop(Words& out);
    std::uint32_t subroutine(std::uint32_t link, bool regionAccesses);
    std::uint32_t jumpWord(std::uint32_t op, std::uint32_t target) const {
        return (op << 26) | ((target >> 2) & 0x03FFFFFF);
    }

    std::mt19937 random_;
    ProgramShape shape_;
    std::uint32_t code_ = 0;
    std::uint32_t data_ = 0;
    std::uint32_t end_ = 0;
    std::uint32_t blocked_ = 0;  // the register a load just wrote, or 0
    bool inSubroutine_ = false;
    Words subroutines_;
};

}  // namespace psx::testing
