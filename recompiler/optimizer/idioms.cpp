// Compiler-generated sequences recognised whole: division checks and the memset loop.

#include "recompiler/optimizer/passes.hpp"

namespace psx::rec {

namespace {

struct MaskedWord {
    std::uint32_t value, mask;
    bool matches(std::uint32_t word) const { return (word & mask) == value; }
};

// BNE x, $zero, +2: skips the BREAK 7 that reports a division by zero.
constexpr MaskedWord kZeroCheck{0x14000002, 0xFC1FFFFF};

// The check a compiler puts after a divide: divisor zero (BREAK 7), then -1 with a dividend of
// 0x80000000 (BREAK 6).
constexpr MaskedWord kCheckSequence[] = {
    kZeroCheck,           {0x00000000, ~0u}, {0x0007000D, ~0u}, {0x2401FFFF, ~0u}, {0x14010004, 0xFC1FFFFF},
    {0x3C018000, ~0u},    {0x14010002, 0x141FFFFF}, {0x00000000, ~0u}, {0x0006000D, ~0u},
};
constexpr std::uint32_t kZeroCheckWords = 3;

constexpr std::uint32_t kMemsetLoop[] = {0x10A00006, 0x24A2FFFF, 0x2403FFFF, 0xAC800000, 0x2442FFFF,
                                         0x1443FFFD, 0x24840004, 0x03E00008, 0x00000000};

}  // namespace

int removeDivisionChecks(const RecompilerState&, Block& block) {
    opcode_record* r = block.opcodes;
    const std::uint32_t n = block.opcodeCount;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!isDivide(r[i].word)) continue;
        // The divide in the delay slot of its own zero check.
        if (i > 0 && i + 1 < n && !(r[i - 1].flags & OPF_SLOT_HOISTED) && kZeroCheck.matches(r[i - 1].word) &&
            r[i + 1].word == kWordBreak7) {
            r[i - 1].word = 0;
            r[i + 1].word = 0;
            continue;
        }
        std::uint32_t check = i + 1;
        while (check < n && !isDivide(r[check].word) && !kZeroCheck.matches(r[check].word)) ++check;
        if (check >= n || isDivide(r[check].word)) continue;
        std::uint32_t matched = 0;
        while (matched < std::size(kCheckSequence) && check + matched < n &&
               kCheckSequence[matched].matches(r[check + matched].word))
            ++matched;
        std::uint32_t removed = matched == std::size(kCheckSequence) ? matched : matched >= kZeroCheckWords ? kZeroCheckWords : 0;
        for (std::uint32_t k = 0; k < removed; ++k) r[check + k].word = 0;
    }
    return 0;
}

int detectMemset(const RecompilerState&, Block& block) {
    if (block.opcodeCount < std::size(kMemsetLoop)) return 0;
    for (std::uint32_t i = 0; i < std::size(kMemsetLoop); ++i)
        if (block.opcodes[i].word != kMemsetLoop[i]) return 0;
    block.flags |= BLOCK_NO_COMPILE | BLOCK_MEMSET;
    return 1;
}

}  // namespace psx::rec
