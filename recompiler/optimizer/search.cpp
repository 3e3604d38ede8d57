#include "recompiler/optimizer/search.hpp"

namespace psx::rec {

bool reads(const opcode_record& record, std::uint32_t r) { return registers_read(record.word) & regBit(r); }
bool writes(const opcode_record& record, std::uint32_t r) { return registers_written(record.word) & regBit(r); }

std::int32_t nextReader(const Block& block, std::uint32_t r, std::uint32_t from) {
    const opcode_record* records = block.opcodes;
    for (std::uint32_t i = from; i < block.opcodeCount; ++i) {
        const opcode_record& record = records[i];
        if (record.flags & OPF_JOIN_POINT) return kNotFound;
        if (reads(record, r)) return static_cast<std::int32_t>(i);
        if ((takes_delay_slot(record.word) && (record.flags & OPF_SLOT_HOISTED)) || writes(record, r)) return kNotFound;
        if (sits_in_delay_slot(records, i)) return kNotFound;
    }
    return kNotFound;
}

bool deadAfter(const Block& block, std::uint32_t r, std::uint32_t index) {
    const opcode_record* records = block.opcodes;
    for (std::uint32_t i = index + 1; i < block.opcodeCount; ++i) {
        const opcode_record& record = records[i];
        if (record.flags & OPF_JOIN_POINT) return false;
        if (reads(record, r)) return false;
        // A load in a delay slot lands only after the first instruction at the branch target,
        // which still sees the old value.
        if (writes(record, r)) return !(sits_in_delay_slot(records, i) && loads_with_delay(record.word));
        // Anything that hands the registers to the host or ends the block keeps r live.
        std::uint32_t w = record.word;
        if (ends_block_like_syscall(w) || isBreak(w) || is_undefined_opcode(w)) return false;
        // The taken path leaves after the delay slot, which a hoisted branch has behind it.
        if (sits_in_delay_slot(records, i) || (takes_delay_slot(w) && (record.flags & OPF_SLOT_HOISTED))) return false;
    }
    return false;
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
