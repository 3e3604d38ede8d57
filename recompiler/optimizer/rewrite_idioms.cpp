// Rewrites that look ahead (and back) in the block: LUI constants, the shift pair that sign
// extends a byte or halfword, and LWL/LWR (SWL/SWR) pairs that make one unaligned access.

#include "recompiler/optimizer/passes.hpp"
#include "recompiler/optimizer/search.hpp"

namespace psx::rec {

namespace {

using u32 = std::uint32_t;

// The upper half of an address in its physical-segment form.
u32 physicalUpperHalf(u32 imm) { return imm >= 0xA000 ? imm - 0xA000 : imm & 0x7FFF; }

bool isPartialWordLoad(u32 w) { return opOf(w) == OP_LWL || opOf(w) == OP_LWR; }

// When an LUI's value only ever serves as the base of loads until it is overwritten, the
// segment bits are of no use: the physical form gives the same accesses.
void usePhysicalSegment(Block& block, u32 i) {
    opcode_record* r = block.opcodes;
    const u32 rt = rtOf(r[i].word);
    for (u32 j = i + 1; j < block.opcodeCount; ++j) {
        u32 w = r[j].word;
        if ((isStore(w) || opOf(w) == META_SWU) && rtOf(w) == rt) return;
        bool load = isLoad(w) || opOf(w) == OP_LWC2;
        if ((!load && reads(r[j], rt)) || handsRegistersOver(w)) return;
        if (writes(r[j], rt)) {
            // A load in a delay slot leaves the old value to the branch target's first instruction.
            if (sits_in_delay_slot(r, j) && loads_with_delay(w)) return;
            if (!isPartialWordLoad(w)) r[i].word = withImm(r[i].word, physicalUpperHalf(immOf(r[i].word)));
            return;
        }
        if (sits_in_delay_slot(r, j)) return;
    }
}

}  // namespace

void rewriteLui(Block& block, std::uint32_t i, const KnowledgeTable& table) {
    opcode_record* r = block.opcodes;
    opcode_record& lui = r[i];
    const u32 rt = rtOf(lui.word);
    const bool inDelaySlot = sits_in_delay_slot(r, i);
    if (!inDelaySlot) usePhysicalSegment(block, i);
    if (!(lui.flags & OPF_JOIN_POINT) && isExactly(table[rt], immOf(lui.word) << 16)) {
        lui.word = 0;
        return;
    }
    if (inDelaySlot) return;
    std::int32_t reader = nextReader(block, rt, i + 1);
    if (reader == kNotFound) return;
    opcode_record& next = r[reader];
    if (immOf(lui.word) == 0) {
        // rt is 0 here: the reader may read r0 instead, when that covers every field it reads rt through.
        u32 replaced = next.word;
        if (rsOf(replaced) == rt) replaced = withRs(replaced, 0);
        if (opOf(replaced) == OP_SPECIAL && rtOf(replaced) == rt) replaced = withRt(replaced, 0);
        bool covered = !(registers_read(replaced) & regBit(rt));
        if (covered && (writes(next, rt) || deadAfter(block, rt, static_cast<u32>(reader)))) {
            next.word = replaced;
            lui.word = 0;
        }
        return;
    }
    // The reader builds the whole constant itself when it overwrites the register anyway. LWL
    // and LWR are left out: they also merge with the register's old value.
    u32 w = next.word, op = opOf(w);
    bool builds = op == OP_ADDI || op == OP_ADDIU || op == OP_ORI ||
                  (isLoad(w) && !isPartialWordLoad(w) && !(next.flags & OPF_DEFERRED_LOAD));
    if (builds && rsOf(w) == rt && rtOf(w) == rt && immOf(w) != 0) {
        lui.flags |= OPF_FUSED_CONSTANT;
        next.flags |= OPF_FUSED_CONSTANT;
    }
}

void rewriteSignExtension(Block& block, std::uint32_t i, KnowledgeTable& table) {
    opcode_record* r = block.opcodes;
    if (sits_in_delay_slot(r, i)) return;
    const u32 amount = saOf(r[i].word);
    const u32 source = rtOf(r[i].word);
    u32 middle = rdOf(r[i].word);
    std::int32_t found = nextReader(block, middle, i + 1);
    if (found == kNotFound) return;
    const u32 j = static_cast<u32>(found);
    u32 sra = r[j].word;
    if (!isSpecial(sra, FN_SRA) || saOf(sra) != amount || rtOf(sra) != middle) return;
    const u32 result = rdOf(sra);
    if (result == 0) return;
    if (middle != source && result != middle) {
        // Let the SLL write the SRA's destination, so that the pair uses one register.
        if (!deadAfter(block, middle, j) || readOrWritten(block, result, i + 1, j)) return;
        r[i].word = withRd(r[i].word, result);
        r[j].word = withRt(sra, result);
        middle = result;
    }
    const bool changeSra = middle == source;  // the SLL wrote its own source
    if (changeSra && middle != result && !deadAfter(block, middle, j)) return;
    opcode_record& change = changeSra ? r[j] : r[i];
    opcode_record& other = changeSra ? r[i] : r[j];

    std::int32_t writer = previousWriter(block, source, i);
    if (writer != kNotFound) {
        opcode_record& load = r[writer];
        u32 op = opOf(load.word);
        bool widens = (op == OP_LHU && amount == 16) || (op == OP_LBU && amount == 24);
        // Nothing between the shifts may read the zero-extended value the load gave.
        if (widens && !readOrWritten(block, source, i + 1, j) && (source == result || deadAfter(block, source, j))) {
            load.word = (load.word & ~(0x3Fu << 26)) | ((op == OP_LHU ? OP_LH : OP_LB) << 26);
            u32 loaded = source;
            if (source == result) {
                change.word = 0;
            } else if (!readOrWritten(block, result, static_cast<u32>(writer) + 1, i) &&
                       !readOrWritten(block, result, i + 1, j)) {
                load.word = withRt(load.word, result);
                loaded = result;
                table[source] = {0, 0, 0};
                change.word = 0;
            } else {
                change.word = encodeMeta(META_MOV, source, result);
            }
            table[loaded] = {0, 0, amount == 24 ? 0xFFFFFF80u : 0xFFFF8000u};
            other.word = 0;
            return;
        }
    }
    change.word = encodeMeta(amount == 24 ? META_EXTC : META_EXTS, source, result);
    other.word = 0;
}

void mergePartialWordPair(Block& block, std::uint32_t i) {
    opcode_record* r = block.opcodes;
    if (i > 0 && takes_delay_slot(r[i - 1].word)) return;
    const u32 w = r[i].word;
    const u32 op = opOf(w), rs = rsOf(w), rt = rtOf(w);
    const bool load = op == OP_LWL || op == OP_LWR;
    // A load whose base is its own destination changes the base half way.
    if (load && rs == rt) return;
    std::int32_t found = nextReader(block, rt, i + 1);
    if (found == kNotFound || sits_in_delay_slot(r, static_cast<u32>(found))) return;
    const u32 j = static_cast<u32>(found);
    const u32 partner = r[j].word;
    if (opOf(partner) != (op ^ 4) || rsOf(partner) != rs || rtOf(partner) != rt) return;
    // The instruction after a deferred second half sees the first half's value alone.
    if (load && (r[j].flags & OPF_DEFERRED_LOAD)) return;
    const bool leftFirst = op == OP_LWL || op == OP_SWL;
    std::int32_t leftImm = simmOf(leftFirst ? w : partner), rightImm = simmOf(leftFirst ? partner : w);
    // Little-endian: the left part sits 3 bytes above the start of the word.
    if (leftImm != rightImm + 3) return;
    for (u32 k = i + 1; k < j; ++k)
        if (writes(r[k], rs) || accesses_memory(r[k].word)) return;
    r[i].word = encodeImmediate(load ? META_LWU : META_SWU, rs, rt, static_cast<u32>(rightImm));
    r[j].word = 0;
}

}  // namespace psx::rec
