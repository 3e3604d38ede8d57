// Memory-access classification: which memory each load and store will reach, judged from what
// is known of its base register, and which stores cannot touch code.

#include "recompiler/guest_memory.hpp"
#include "recompiler/optimizer/passes.hpp"

namespace psx::rec {

namespace {

using u32 = std::uint32_t;

// The lowest and highest address the base may give: uncertain bit 31 and sign bits set, the
// other uncertain bits clear; and every uncertain bit set with the sign bits clear.
struct AddressExtremes {
    u32 low, high;
    bool bit31Free;  // bit 31 may take either value independently of the others
};

AddressExtremes extremes(const ConstantKnowledge& k, std::int32_t offset) {
    u32 d = static_cast<u32>(offset);
    bool bit31Uncertain = !(k.known & 0x80000000);
    u32 low = ((k.value & k.known) | (bit31Uncertain ? 0x80000000 : 0) | k.sign) + d;
    u32 high = d + ~(k.sign | (k.known & ~k.value));
    return {low, high, bit31Uncertain && !k.sign};
}

bool mapHolds(const MemoryMap& map, u32 physical) { return physical - map.pc < map.length; }

const MemoryMap& finalMap(const MemoryMap& map) {
    const MemoryMap* final = &map;
    for (int hops = 0; final->mirrorOf && hops < static_cast<int>(kMapCount); ++hops) final = final->mirrorOf;
    return *final;
}

u32 accessBits(u32 op) {
    if (op == OP_LB || op == OP_LBU || op == OP_SB) return 8;
    if (op == OP_LH || op == OP_LHU || op == OP_SH) return 16;
    return 32;
}

u32 storedBytes(u32 op) { return op == OP_SH ? 2 : op == OP_SW ? 4 : 1; }

bool isClassifiedAccess(u32 w) {
    u32 op = opOf(w);
    return (op >= OP_LB && op <= OP_LWR) || op == OP_LWC2 || op == OP_SWC2 || isStore(w);
}

// The access class (and the flags that come with it) of an access whose base has some known
// bits; 0 when the memory it reaches is not one the emitter can address directly.
u32 classify(const RecompilerState& state, const KnowledgeTable& table, u32 word) {
    const u32 base = rsOf(word);
    const ConstantKnowledge& k = table[base];
    const bool store = isStore(word);
    const bool unmasked = (k.known & 0xE0000000) == 0xE0000000 && (k.value & 0xE0000000) == 0;
    const u32 map = map_of_known_address(state, table, base, simmOf(word), accessBits(opOf(word)) / 8);
    if (map == kMapNone) return 0;
    // Memory with routines is theirs to serve, loads included: they may note what was loaded. A
    // read-only map's loads read its memory all the same, and its class sends its stores to the
    // host routine.
    const bool routinesServe = finalMap(state.maps[map]).ops && !isReadOnlyMap(map);
    if (routinesServe && (store || map != kMapHardwareRegisters)) return 0;
    auto mode = [](u32 access) { return access << OPF_ACCESS_CLASS_SHIFT; };
    const u32 unmaskedFlag = unmasked ? OPF_UNMASKED_ADDRESS : 0;
    switch (map) {
    case kMapHardwareRegisters: {
        u32 address = translateAddress(extremes(k, simmOf(word)).low);
        if (state.ops.hwDirect && state.ops.hwDirect(address, store, static_cast<std::uint8_t>(accessBits(opOf(word)))))
            return mode(kAccessDirectHardware) | unmaskedFlag;
        return mode(kAccessHardware);
    }
    case kMapRam: return mode(kAccessRam) | unmaskedFlag;
    case kMapRamMirror1:
    case kMapRamMirror2:
    case kMapRamMirror3: return mode(kAccessRam) | (state.mirrorsMapped ? unmaskedFlag : 0);
    case kMapBios: return mode(kAccessBios) | unmaskedFlag;
    case kMapScratchpad: return mode(kAccessScratchpad) | (store ? OPF_KEEP_CODE : 0) | unmaskedFlag;
    default: return 0;
    }
}

// A store into the block's own code in a delay slot: the branch and its slot run in the
// interpreter, which then goes on from memory after the slot instead of from stale records.
void interpretAroundSelfStore(Block& block, u32 i) {
    opcode_record* r = block.opcodes;
    u32 branch;
    if (r[i].flags & OPF_SLOT_HOISTED) {
        // Put the store back into the delay slot it was hoisted from.
        opcode_record slot = r[i], moved = r[i + 1];
        moved.flags = (moved.flags & ~OPF_SLOT_HOISTED) | (slot.flags & OPF_JOIN_POINT);
        slot.flags &= ~(OPF_SLOT_HOISTED | OPF_JOIN_POINT);
        r[i] = moved;
        r[i + 1] = slot;
        branch = i;
    } else if (sits_in_delay_slot(r, i)) {
        branch = i - 1;
    } else {
        return;
    }
    r[branch].flags = (r[branch].flags & ~OPF_IN_BLOCK_BRANCH) | OPF_INTERPRET_BRANCH;
    deriveJoinPoints(block);
}

}  // namespace

std::uint32_t map_of_known_address(const RecompilerState& state, const KnowledgeTable& table, std::uint32_t base,
                                   std::int32_t offset, std::uint32_t bytes) {
    AddressExtremes range = extremes(table[base & 31], offset);
    if ((range.low ^ range.high) >> 29) return kMapNone;
    // The last byte of the access at the highest address, which may be unaligned, must lie in the
    // map too; the map then holds every byte between.
    const u32 last = bytes - 1;
    u32 candidates[4] = {translateAddress(range.low), translateAddress(range.high) + last, 0, 0};
    u32 count = 2;
    if (range.bit31Free) {
        // Bit 31 may also be clear: those addresses must lie in the same map.
        candidates[count++] = translateAddress(range.low ^ 0x80000000);
        candidates[count++] = translateAddress(range.high ^ 0x80000000) + last;
    }
    for (u32 i = 0; i < state.mapCount; ++i) {
        bool all = true;
        for (u32 c = 0; c < count; ++c) all &= mapHolds(state.maps[i], candidates[c]);
        if (all) return i;
    }
    return kMapNone;
}

int classifyMemoryAccesses(const RecompilerState& state, Block& block) {
    opcode_record* r = block.opcodes;
    const u32 n = block.opcodeCount;
    const bool ramHandlers = state.maps[kMapRam].ops != nullptr;
    const u32 blockStart = translateAddress(block.pc);
    KnowledgeTable table = initialKnowledge();
    for (u32 i = 0; i < n; ++i) {
        propagate_constants(block, i, table);
        opcode_record& record = r[i];
        const u32 w = record.word;
        if (!isClassifiedAccess(w)) continue;
        const u32 base = rsOf(w);
        const ConstantKnowledge& k = table[base];
        if (isStore(w)) {
            if ((base == 28 || base == 29) && !ramHandlers) record.flags |= OPF_KEEP_CODE;
            if (k.known == 0xFFFFFFFF) {
                u32 address = translateAddress(k.value + static_cast<u32>(simmOf(w)));
                if (address + storedBytes(opOf(w)) > blockStart && address < blockStart + 4 * n) {
                    block.flags |= BLOCK_NO_COMPILE;
                    record.flags |= OPF_SELF_STORE;
                }
            }
        }
        if (k.known || k.sign) {
            record.flags &= ~(OPF_ACCESS_CLASS | OPF_UNMASKED_ADDRESS);
            record.flags |= classify(state, table, w);
        }
        if (accessClass(record.flags) == kAccessUnclassified && base == 29 && !ramHandlers)
            record.flags = withAccessClass(record.flags, (state.options & kOptionStackIsRam) ? kAccessRam : kAccessDirect);
    }
    for (u32 i = 0; i < n; ++i)
        if (isStore(r[i].word) && (r[i].flags & OPF_SELF_STORE)) interpretAroundSelfStore(block, i);
    return 0;
}

}  // namespace psx::rec
