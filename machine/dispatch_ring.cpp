/*
 * Keeps a stack of guest call frames in a fixed ring by watching each pc and ra handed to note. A
 * pc that matches a recorded ra pops frames; otherwise a frame is pushed only when the call
 * instruction at ra - 8 really leads to pc. The count grows past the ring size and is reduced
 * modulo that size on access. The call word is cached by ra, and the two cached queries decode
 * that same word.
 */
#include <algorithm>
#include <optional>

#include "machine/core.hpp"

namespace psx {

namespace {

constexpr std::uint32_t kOpSpecial = 0, kFunctJalr = 9, kOpJal = 3;
constexpr std::uint32_t kPhysicalPcMask = 0x1FFFFFFF;

std::optional<std::uint32_t> jalrRegisterOf(std::uint32_t word) {
    if ((word >> 26) != kOpSpecial || (word & 0x3F) != kFunctJalr) return std::nullopt;
    return (word >> 21) & 31;
}

// The jump keeps the top four bits of its own address. With ra 0x80010008 and word 0x0C004000 the
// target is 0x80010000, returned as physical 0x00010000.
std::optional<std::uint32_t> jalTargetOf(std::uint32_t word, std::uint32_t ra) {
    if ((word >> 26) != kOpJal) return std::nullopt;
    return (((ra - 8) & 0xF0000000) | ((word << 2) & 0x0FFFFFFF)) & kPhysicalPcMask;
}

// The instruction at ra - 8 made a call that landed on pc.
bool isCallTo(std::uint32_t word, std::uint32_t ra, std::uint32_t pc, std::span<const std::uint32_t, 32> registers) {
    if (const std::optional<std::uint32_t> r = jalrRegisterOf(word)) return registers[*r] == pc;
    const std::optional<std::uint32_t> target = jalTargetOf(word, ra);
    return target && *target == (pc & kPhysicalPcMask);
}

}  // namespace

std::optional<std::uint32_t> DispatchRing::cachedJalrRegister() const { return jalrRegisterOf(cachedCallWord); }
std::optional<std::uint32_t> DispatchRing::cachedJalTarget() const { return jalTargetOf(cachedCallWord, lastRa); }

void DispatchRing::note(std::uint32_t pc, std::uint32_t ra, std::span<const std::uint32_t, 32> registers,
                        std::uint32_t callWord) {
    constexpr std::uint64_t kSlots = std::tuple_size_v<decltype(entries)>;
    lastPc = pc;
    const std::uint64_t n = count;
    const Entry* top = n > 0 ? &entries[(n - 1) % kSlots] : nullptr;
    if (top != nullptr && pc == top->ra) {
        count = n - 1;
        return;
    }
    if (pc == ra) {
        // A return into an older frame drops every frame above it.
        const std::uint64_t searchable = std::min<std::uint64_t>(n == 0 ? 0 : n - 1, kSlots - 1);
        for (std::uint64_t k = 1; k <= searchable; ++k) {
            if (entries[(n - 1 - k) % kSlots].ra == pc) {
                // The matched frame goes too: with n = 5 and a match at k = 2, entries 0 and 1
                // remain.
                count = n - 1 - k;
                break;
            }
        }
        return;
    }
    if (ra == lastRa) {
        callWord = cachedCallWord;
    } else {
        lastRa = ra;
        cachedCallWord = callWord;
    }
    if (!isCallTo(callWord, ra, pc, registers)) return;
    // Seeing the same call again must not stack a second copy.
    if (top != nullptr && top->pc == pc && top->ra == ra) return;
    entries[n % kSlots] = {pc, ra};
    count = n + 1;
}

}  // namespace psx
