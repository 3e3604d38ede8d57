#include <algorithm>

#include "machine/core.hpp"

namespace psx {

namespace {

constexpr std::uint32_t kOpSpecial = 0, kFunctJalr = 9, kOpJal = 3;

// The instruction at ra - 8 made a call that landed on pc.
bool isCallTo(std::uint32_t word, std::uint32_t ra, std::uint32_t pc, std::span<const std::uint32_t, 32> registers) {
    const std::uint32_t op = word >> 26;
    if (op == kOpSpecial) return (word & 0x3F) == kFunctJalr && registers[(word >> 21) & 31] == pc;
    if (op != kOpJal) return false;
    const std::uint32_t target = ((ra - 8) & 0xF0000000) | ((word << 2) & 0x0FFFFFFF);
    return ((target ^ pc) & 0x1FFFFFFF) == 0;
}

}  // namespace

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
    if (top != nullptr && top->pc == pc && top->ra == ra) return;
    entries[n % kSlots] = {pc, ra};
    count = n + 1;
}

}  // namespace psx
