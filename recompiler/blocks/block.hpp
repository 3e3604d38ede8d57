#pragma once
// A block: a straight run of guest instructions from an entry pc to the first jump (with its
// delay slot), system call or status write, with its decoded opcode list and, once compiled,
// its code.

#include <cstdint>

#include "recompiler/opcode.hpp"
#include "recompiler/state.hpp"

namespace psx::rec {

struct Block {
    opcode_record* opcodes;  // preceded by a 4-byte header with the u16 count; none after BLOCK_LIST_FREED
    CodeAddress code;
    const std::uint8_t* guestCode;  // the first guest word in host memory
    Block* nextInBucket;
    Block* nextInPage;
    std::uint32_t pc;  // entry pc as first requested, segment bits kept
    std::uint32_t hash;
    std::uint32_t creationCycle;
    std::uint32_t codeSize;
    std::uint16_t opcodeCount;
    std::uint8_t flags;
};

inline constexpr std::uint8_t BLOCK_NO_COMPILE = 0x01;
inline constexpr std::uint8_t BLOCK_RECOMPILE = 0x02;
inline constexpr std::uint8_t BLOCK_ALL_TAGGED = 0x04;
inline constexpr std::uint8_t BLOCK_DEAD = 0x08;
inline constexpr std::uint8_t BLOCK_MEMSET = 0x10;
inline constexpr std::uint8_t BLOCK_LIST_FREED = 0x20;
inline constexpr std::uint8_t BLOCK_LOADS_PC = 0x40;

inline constexpr std::uint32_t kMaxBlockOpcodes = 0xFFFF;

// The opcode list lives in intermediate memory behind a 4-byte count header.
opcode_record* allocateOpcodeList(std::uint16_t count);
void releaseOpcodeList(opcode_record* records, std::uint16_t count);

}  // namespace psx::rec
