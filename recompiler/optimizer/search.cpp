#include "recompiler/optimizer/search.hpp"

#include "recompiler/optimizer/passes.hpp"

namespace psx::rec {

namespace {

// Whether the records from index from on write r before anything reads it.
bool deadFrom(const Block& block, std::uint32_t r, std::uint32_t from) {
    const opcode_record* records = block.opcodes;
    for (std::uint32_t i = from; i < block.opcodeCount; ++i) {
        const opcode_record& record = records[i];
        if (record.flags & OPF_JOIN_POINT) return false;
        if (reads(record, r)) return false;
        // A load in a delay slot lands only after the first instruction at the branch target,
        // which still sees the old value.
        if (writes(record, r)) return !(sits_in_delay_slot(records, i) && loads_with_delay(record.word));
        // Anything that hands the registers to the host or ends the block keeps r live.
        std::uint32_t w = record.word;
        if (handsRegistersOver(w)) return false;
        // The taken path leaves after the delay slot, which a hoisted branch has behind it.
        if (sits_in_delay_slot(records, i) || (takes_delay_slot(w) && (record.flags & OPF_SLOT_HOISTED))) return false;
    }
    return false;
}

// The branch whose taken path leaves right after the record at index: the one whose delay slot
// it is, or a hoisted branch itself.
std::int32_t branchLeavingAfter(const Block& block, std::uint32_t index) {
    if (sits_in_delay_slot(block.opcodes, index)) return static_cast<std::int32_t>(index) - 1;
    const opcode_record& record = block.opcodes[index];
    if (takes_delay_slot(record.word) && (record.flags & OPF_SLOT_HOISTED)) return static_cast<std::int32_t>(index);
    return kNotFound;
}

}  // namespace

bool reads(const opcode_record& record, std::uint32_t r) { return registers_read(record.word) & regBit(r); }
bool writes(const opcode_record& record, std::uint32_t r) { return registers_written(record.word) & regBit(r); }

std::int32_t nextReader(const Block& block, std::uint32_t r, std::uint32_t from) {
    const opcode_record* records = block.opcodes;
    for (std::uint32_t i = from; i < block.opcodeCount; ++i) {
        const opcode_record& record = records[i];
        // The host sees r where the registers are handed over: a rewrite must not reach past it.
        if ((record.flags & OPF_JOIN_POINT) || handsRegistersOver(record.word)) return kNotFound;
        if (reads(record, r)) return static_cast<std::int32_t>(i);
        if ((takes_delay_slot(record.word) && (record.flags & OPF_SLOT_HOISTED)) || writes(record, r)) return kNotFound;
        if (sits_in_delay_slot(records, i)) return kNotFound;
    }
    return kNotFound;
}

bool deadAfter(const Block& block, std::uint32_t r, std::uint32_t index) {
    // r must be dead on both paths out of a branch: the target's as well as the fall-through.
    const std::int32_t branch = branchLeavingAfter(block, index);
    if (branch != kNotFound) {
        const std::uint32_t w = block.opcodes[branch].word;
        if (!isConditionalBranch(w)) return false;
        const std::int64_t target = branchTargetIndex(block, static_cast<std::uint32_t>(branch));
        if (target < 0 || target >= block.opcodeCount || !deadFrom(block, r, static_cast<std::uint32_t>(target)))
            return false;
    }
    return deadFrom(block, r, index + 1);
}

bool readOrWritten(const Block& block, std::uint32_t r, std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t i = from; i < to && i < block.opcodeCount; ++i) {
        const opcode_record& record = block.opcodes[i];
        if (record.word && (reads(record, r) || writes(record, r))) return true;
    }
    return false;
}

std::int32_t previousWriter(const Block& block, std::uint32_t r, std::uint32_t before) {
    const opcode_record* records = block.opcodes;
    for (std::uint32_t i = before; i-- > 0;) {
        const opcode_record& record = records[i];
        if (takes_delay_slot(record.word)) return kNotFound;
        if (writes(record, r)) return sits_in_delay_slot(records, i) ? kNotFound : static_cast<std::int32_t>(i);
        if (reads(record, r) || (record.flags & OPF_JOIN_POINT)) return kNotFound;
    }
    return kNotFound;
}

}  // namespace psx::rec
