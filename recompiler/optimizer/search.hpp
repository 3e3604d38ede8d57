#pragma once
// Searches the passes share. None looks past the last record of the block; a search that gets
// there ends without a result, or with the safe answer (a register counts as live).

#include <cstdint>

#include "recompiler/blocks/block.hpp"

namespace psx::rec {

inline constexpr std::int32_t kNotFound = -1;

// The first record from index from on that reads r, or kNotFound when a join point, a word that
// hands the registers to the host, a hoisted branch, a writer of r or the end of a delay slot
// comes first.
std::int32_t nextReader(const Block& block, std::uint32_t r, std::uint32_t from);
// Whether the records after index write r before anything reads it.
bool deadAfter(const Block& block, std::uint32_t r, std::uint32_t index);
// Whether any non-NOP record of [from, to) reads or writes r.
bool readOrWritten(const Block& block, std::uint32_t r, std::uint32_t from, std::uint32_t to);
// The record before index that last wrote r, or kNotFound at a join point, a branch, a reader
// of r, or a writer in a delay slot.
std::int32_t previousWriter(const Block& block, std::uint32_t r, std::uint32_t before);

bool reads(const opcode_record& record, std::uint32_t r);
bool writes(const opcode_record& record, std::uint32_t r);

}  // namespace psx::rec
