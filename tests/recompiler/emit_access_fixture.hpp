#pragma once
// Runs one memory or coprocessor emitter alone on one record of a real block, over a recompiler
// state with plain-memory maps, and the interpreter on the same record from the same start, so
// that tests can compare what the two leave behind.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "recompiler/codegen/block_compiler.hpp"
#include "recompiler/codegen/compile_state.hpp"
#include "recompiler/emit/call_generated.hpp"
#include "recompiler/codegen/emitter.hpp"
#include "recompiler/interpreter/interpreter.hpp"
#include "recompiler/regcache.hpp"
#include "recompiler/state_access.hpp"
#include "tests/recompiler/emit_fixture.hpp"
#include "tests/recompiler/recompiler_fixture.hpp"

namespace psx::testing {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using emit_test::sharedArena;

constexpr u32 kWordJrRa = 0x03E00008;

constexpr u32 copWord(u32 op, u32 rs, u32 rt, u32 rd) { return op << 26 | rs << 21 | rt << 16 | rd << 11; }

// Addresses an access of the direct class may meet that lie outside the memory it reaches
// directly: a map with routines (once mapHardwareRegisters() has given it some), and places in
// no map.
struct OutsidePlace {
    const char* name;
    u32 base;
    std::int16_t imm;
    bool faults;
};
inline constexpr u32 kHardwarePlaceBase = 0x1F801060;
inline constexpr OutsidePlace kOutsidePlaces[] = {
    {"hardware registers", kHardwarePlaceBase, 0x10, false},
    {"past the scratchpad", 0x1F800400, 0x10, true},
    {"scratchpad mirror in KSEG1", 0xBF800FF0, 0x4, true},
    {"past the BIOS", 0xBFC80000, 0x10, true},
    {"KUSEG above 512 MiB", 0x20100000, 0x10, true},
    {"KSEG2", 0xC0100000, 0x10, true},
};

// Accesses of the direct class at the end of the memory they reach directly: the last one that
// fits, and each unaligned one that starts inside and runs past the end (out of RAM into its
// mirror, out of the last mirror, out of the scratchpad or the BIOS). The interpreter faults on
// those that run past, having found the first byte's map too short; an unaligned access in the
// middle of RAM does not fault.
struct EdgeAccess {
    u32 address;
    bool faults;
};
inline std::vector<EdgeAccess> edgeAccesses(u32 bytes) {
    std::vector<EdgeAccess> result{{0x80100001, false}, {0x80100003, false}};
    for (const u32 end : {0x80200000u, 0x80800000u, 0xA0200000u, 0x1F800400u, 0x9F800400u, 0xBFC80000u})
        for (u32 k = 0; k < bytes; ++k) result.push_back({end - bytes + k, k != 0});
    return result;
}

// Addresses a direct hardware access (one the host lets reach the register map's memory) may
// take, in every segment and in both pages of the map, which starts above its page's first
// address.
inline constexpr u32 kDirectHardwareAddresses[] = {0x1F801070, 0xBF801070, 0x1F802004, 0xBF802004, 0x9F802FFC};
// The record flags of a direct hardware access at a known address: unmasked in KUSEG.
constexpr u32 directHardwareFlags(u32 address) {
    return withAccessClass(address >> 29 ? 0 : OPF_UNMASKED_ADDRESS, kAccessDirectHardware);
}

class EmitAccessTest : public RecompilerTest {
protected:
    static constexpr std::int64_t kRemaining = 1000;
    static constexpr u32 kTarget = 5000;

    // What an access or coprocessor instruction may change; tempReg and the cycle counter are
    // looked at by the tests that mean them.
    struct Outcome {
        GuestRegisters registers;
        std::unique_ptr<u8[]> ram, bios, scratchpad;  // as large as the memory the maps name
        u32 exitFlags, targetCycle;
        u8 loadDelayPending;
    };

    void SetUp() override {
        RecompilerTest::SetUp();
        cache = RegisterCache::create();
        resetGuestState();
    }
    // Registers with distinct values, ra at the code, and a run with kRemaining cycles left.
    void resetGuestState() {
        for (u32 r = 1; r < 32; ++r) reg(r) = 0x1111 * r;
        reg(kRa) = kCode;
        state->targetCycle = kTarget;
        state->currentCycle = kTarget - static_cast<u32>(kRemaining);
    }
    void TearDown() override {
        RegisterCache::destroy(cache);
        for (void* code : emitted) sharedArena().pool().free(code);
        RecompilerTest::TearDown();
    }

    // The block at kCode that starts with `words` and returns, registered so that the host
    // routine serving unclassified accesses finds it.
    Block& makeBlock(std::vector<u32> words, u32 pc = kCode) {
        words.insert(words.end(), {kWordJrRa, 0});
        std::memcpy(&ramBytes[translateAddress(pc) & 0x1FFFFF], words.data(), 4 * words.size());
        Block* block = decodeBlock(*state, pc);
        EXPECT_NE(block, nullptr);
        registerBlock(*state->blockCache, *block);
        return *block;
    }
    opcode_record& record(Block& block, u32 index = 0) { return block.opcodes[index]; }

    // `op` of t1 at imm(t0), t0 = base, alone in a block of its own with `flags` on its record,
    // run compiled and then interpreted from the same start, with no flags raised before: both
    // must end alike.
    void expectAccessLikeInterpreter(u32 op, OpcodeEmitter emitter, u32 flags, u32 base, std::int16_t imm) {
        Block& block = makeBlock({encodeImmediate(op, kT0, kT1, static_cast<u32>(imm))}, nextPc);
        nextPc += 0x40;
        record(block).flags = flags;
        reg(kT0) = base;
        state->exitFlags = 0;
        state->targetCycle = kTarget;
        expectSameAsInterpreter(block, emitter);
    }

    // A compiled block of kVictimWords words at pc, entered through its lookup-table slot, for
    // stores to revoke.
    static constexpr u32 kVictimWords = 3;
    Block& compiledVictim(u32 pc) {
        const u32 words[kVictimWords] = {encodeImmediate(OP_ADDIU, kT2, kT2, 1), kWordJrRa, 0};
        std::memcpy(&ramBytes[translateAddress(pc) & 0x1FFFFF], words, sizeof words);
        Block* block = getBlock(*state, pc);
        EXPECT_NE(block, nullptr);
        EXPECT_EQ(compileBlock(*state->compileState, *block), 0);
        EXPECT_EQ(block->opcodeCount, kVictimWords);
        EXPECT_EQ(lookupSlot(*state, pc), block->code);
        return *block;
    }

    // Compiles record `index` with `emitter` alone, runs it with kRemaining cycles in the cycle
    // register, and answers what is left in it.
    std::int64_t runEmitted(Block& block, OpcodeEmitter emitter, u32 index = 0, bool noLoadDelay = false) {
        emit::Generator g;
        g.enterFrame(0);
        g.getArgument(emit::kStatePointer, 0);
        g.getArgument(emit::kCycleCounter, 1);
        cache->begin(g);
        compile_state cs{};
        cs.state = state;
        cs.regcache = cache;
        cs.block = &block;
        cs.out = &g;
        cs.lui_upper = luiUpper;
        cs.no_load_delay = noLoadDelay;
        cs.pending_instructions = pendingInstructions;
        // Registers of dirtyMask come out of the cache, newer than the stale words left in the
        // state record: the emitter must take them from there, or write them back first.
        for (u32 r = 1; r < 32; ++r) {
            if (!(dirtyMask & 1u << r)) continue;
            const std::optional<emit::Reg> host = cache->acquireOutput(r, 0);
            g.move(*host, reg(r));
            cache->release(*host);
        }
        const std::size_t before = g.codeSize();
        emitter(cs, index);
        emittedBytes = g.codeSize() - before;
        cache->writeBackAll();
        // As a block's exit counts them; code emitted after it sees none pending.
        if (cs.pending_instructions != 0)
            emitCounterAdd(g, offsetof(RecompilerState, counters.jitInstructions),
                           static_cast<std::int32_t>(cs.pending_instructions));
        cs.pending_instructions = 0;
        g.ret(emit::kCycleCounter);
        emitColdPaths(cs);
        EXPECT_FALSE(cs.failed);
        const void* const code = place(g);
        if (!code) return 0;
        state->currPc = block.pc;
        for (u32 r = 1; r < 32; ++r)
            if (dirtyMask & 1u << r) reg(r) = 0xBAD00000 | r;
        lastRemaining = emit::callGenerated<std::int64_t>(code, state, kRemaining);
        return lastRemaining;
    }

    void* place(emit::Generator& g) {
        void* const area = sharedArena().pool().allocate(g.codeSize());
        const auto code = g.emitInto(sharedArena(), area, g.codeSize());
        EXPECT_TRUE(code.has_value());
        if (!code) return nullptr;
        emitted.push_back(area);
        return code->code;
    }

    static std::unique_ptr<u8[]> copyOf(std::span<const u8> bytes) {
        auto copy = std::make_unique_for_overwrite<u8[]>(bytes.size());
        std::memcpy(copy.get(), bytes.data(), bytes.size());
        return copy;
    }
    Outcome outcome() const {
        return {state->registers,  copyOf(ramBytes),   copyOf(biosBytes),       copyOf(scratchpadBytes),
                state->exitFlags, state->targetCycle, state->loadDelayPending};
    }
    void restore(const Outcome& o) {
        state->registers = o.registers;
        std::memcpy(ramBytes.data(), o.ram.get(), ramBytes.size());
        std::memcpy(biosBytes.data(), o.bios.get(), biosBytes.size());
        std::memcpy(scratchpadBytes.data(), o.scratchpad.get(), scratchpadBytes.size());
        state->exitFlags = o.exitFlags;
        state->targetCycle = o.targetCycle;
        state->currentCycle = kTarget - static_cast<u32>(kRemaining);
        state->loadDelayPending = o.loadDelayPending;
    }

    void expectSame(const Outcome& compiled, const Outcome& interpreted) const {
        EXPECT_EQ(compiled.registers.gpr, interpreted.registers.gpr);
        EXPECT_EQ(compiled.registers.cp0, interpreted.registers.cp0);
        EXPECT_EQ(compiled.registers.cp2d, interpreted.registers.cp2d);
        EXPECT_EQ(compiled.registers.cp2c, interpreted.registers.cp2c);
        EXPECT_EQ(std::memcmp(compiled.ram.get(), interpreted.ram.get(), ramBytes.size()), 0) << "RAM differs";
        EXPECT_EQ(std::memcmp(compiled.bios.get(), interpreted.bios.get(), biosBytes.size()), 0) << "BIOS differs";
        EXPECT_EQ(std::memcmp(compiled.scratchpad.get(), interpreted.scratchpad.get(), scratchpadBytes.size()), 0)
            << "scratchpad differs";
        EXPECT_EQ(compiled.exitFlags, interpreted.exitFlags);
        EXPECT_EQ(compiled.targetCycle, interpreted.targetCycle);
        EXPECT_EQ(compiled.loadDelayPending, interpreted.loadDelayPending);
    }

    // Runs record `index` compiled, then interpreted from the same start (its flags and the
    // block's as they were), and expects the same outcome and, when sameNotes, the same COP2
    // notifications.
    void expectSameAsInterpreter(Block& block, OpcodeEmitter emitter, u32 index = 0, bool sameNotes = true) {
        const Outcome start = outcome();
        const opcode_record saved = record(block, index);
        const u8 blockFlags = block.flags;
        cop2Notes.clear();
        runEmitted(block, emitter, index);
        const Outcome compiled = outcome();
        compiledNotes = cop2Notes;
        restore(start);
        record(block, index) = saved;
        block.flags = blockFlags;
        cop2Notes.clear();
        emulateBlock(*state, block, saved.pc);
        expectSame(compiled, outcome());
        if (sameNotes) EXPECT_EQ(compiledNotes, cop2Notes);
    }

    // A hardware-register map whose routines keep what they are asked.
    struct HardwareAccess {
        u32 address;
        u32 bits;  // 0 for a load
        u32 value;
        bool operator==(const HardwareAccess&) const = default;
    };
    void mapHardwareRegisters() {
        static constexpr MemoryMapOps kOps{
            [](RecompilerState* s, u32, void*, u32 a, std::uint8_t v) { hw(s).push_back({a, 8, v}); },
            [](RecompilerState* s, u32, void*, u32 a, std::uint16_t v) { hw(s).push_back({a, 16, v}); },
            [](RecompilerState* s, u32, void*, u32 a, u32 v) { hw(s).push_back({a, 32, v}); },
            [](RecompilerState* s, u32, void*, u32 a) -> std::uint8_t { return hwLoad(s, a); },
            [](RecompilerState* s, u32, void*, u32 a) -> std::uint16_t { return hwLoad(s, a); },
            [](RecompilerState* s, u32, void*, u32 a) -> u32 { return hwLoad(s, a); },
            [](RecompilerState* s, u32, void*, u32 a) -> u32 { return hwLoad(s, a); },
            [](RecompilerState* s, u32, void*, u32 a, u32 v) { hw(s).push_back({a, 32, v}); },
            nullptr,
        };
        maps[kMapHardwareRegisters] = {0x1F801000, 0x2000, ram.data(), &kOps, nullptr};
        recreate();
        resetGuestState();
    }
    static std::vector<HardwareAccess>& hw(RecompilerState* s) {
        return static_cast<EmitAccessTest&>(self(s)).hardwareAccesses;
    }
    // Reads answer a value made of the address, so that each register reads differently.
    static u32 hwLoad(RecompilerState* s, u32 address) {
        hw(s).push_back({address, 0, 0});
        static_cast<EmitAccessTest&>(self(s)).countedAtHostLoads.push_back(s->counters.jitInstructions);
        return address * 0x01010101u ^ 0x80808080u;
    }

    // The memory the maps name: the fixture's own, unless a test lays out another.
    std::span<u8> ramBytes{ram}, biosBytes{bios}, scratchpadBytes{scratchpad};

    std::vector<HardwareAccess> hardwareAccesses;
    std::vector<std::uint64_t> countedAtHostLoads;  // the executed-opcode counter at each load routine
    // Opcodes the emitted one follows that are not counted yet, as a block compiles them.
    u32 pendingInstructions = 0;
    std::vector<std::pair<u32, u32>> compiledNotes;
    // The base, data and argument registers: six guest registers, most of the cache.
    static constexpr u32 kBusyCache = 1u << kT0 | 1u << kT1 | 1u << kT2 | 1u << kA0 | 1u << kA1 | 1u << kA2;
    u32 dirtyMask = 0;
    std::size_t emittedBytes = 0;
    u32 nextPc = kCode;  // where expectAccessLikeInterpreter puts its next block
    std::int64_t lastRemaining = 0;  // what the last compiled run left in the cycle register
    RegisterCache* cache = nullptr;
    std::array<std::uint16_t, 32> luiUpper{};
    std::vector<void*> emitted;
};

}  // namespace psx::testing
