/*
 * Turns the scan's findings into start-up values, or into a line saying why not. planCrt0 checks
 * in a fixed order: all parts found, .bss span sane and mapped, and only then the two stack words
 * are read and the heap size derived from them. describeCrt0Plan prints an accepted plan together
 * with the scan facts behind it.
 */
#include "titles/runtime/crt0/crt0_plan.hpp"

#include <format>

#include "machine/core.hpp"

namespace psx::game {

namespace {

// Drops the top three address bits, which select the segment, leaving the physical address.
constexpr std::uint32_t kPhysicalMask = 0x1FFFFFFF;

// Empty when all parts were found, which planCrt0 takes as permission to go on.
std::string missingParts(const Crt0Scan& scan) {
    std::string names;
    for (std::size_t i = 0; i < kCrt0PartCount; ++i) {
        const auto part = static_cast<Crt0Part>(i);
        if (scan.has(part)) continue;
        if (!names.empty()) names += ", ";
        names += crt0PartName(part);
    }
    return names;
}

std::string storeText(bool present, std::uint32_t address) {
    return present ? std::format("0x{:08X}", address) : std::string("none");
}

}  // namespace

std::expected<Crt0Plan, std::string> planCrt0(Core& core, const Crt0Scan& scan) {
    if (const std::string missing = missingParts(scan); !missing.empty()) {
        return std::unexpected(
            std::format("{}: refusing: the scan stopped on {} after {} instruction(s) ({} zero) without resolving {}",
                        kCrt0Label, scan.stopReason, scan.instructions, scan.zeroWords, missing));
    }
    // The order check comes first because the size passed to hostPointer below is bssHigh -
    // bssLow, which would wrap for a reversed span.
    if (scan.bssLow >= scan.bssHigh || scan.bssLow % 4 != 0 || scan.bssHigh % 4 != 0) {
        return std::unexpected(std::format("{}: refusing: .bss [0x{:08X}, 0x{:08X}) is not a word-aligned span",
                                           kCrt0Label, scan.bssLow, scan.bssHigh));
    }
    // The span comes from the game's code: clearing it must stay inside guest memory and bounded.
    if (core.hostPointer(scan.bssLow, scan.bssHigh - scan.bssLow) == nullptr) {
        return std::unexpected(std::format("{}: refusing: .bss [0x{:08X}, 0x{:08X}) is not in guest RAM", kCrt0Label,
                                           scan.bssLow, scan.bssHigh));
    }
    const std::uint32_t top = core.read32(scan.stackTopAddress);
    const std::uint32_t second = core.read32(scan.stackSizeAddress);
    const std::uint32_t heapBase = scan.heapBaseConstant & kPhysicalMask;
    // Unsigned addition lets a negative bias wrap correctly: 0x00200000 with bias -8 gives
    // 0x001FFFF8.
    const std::uint32_t stackTop = top + static_cast<std::uint32_t>(scan.stackBias);
    // With that stack top, a second word of 0x8000 and a heap base of 0x80000, the size is
    // 0x177FF8. If the subtraction goes below zero it wraps to a huge value, which the limit check
    // refuses just like an oversized heap.
    const std::uint32_t heapSize = stackTop - second - heapBase;
    if (heapSize == 0 || heapSize >= kCrt0HeapSizeLimit) {
        return std::unexpected(
            std::format("{}: refusing: heap size 0x{:X} from mem[0x{:08X}]=0x{:08X} bias {} - mem[0x{:08X}]=0x{:08X} - "
                        "0x{:08X}",
                        kCrt0Label, heapSize, scan.stackTopAddress, top, scan.stackBias, scan.stackSizeAddress, second,
                        heapBase));
    }
    // The stack and a0 get the cached segment added, whereas heapBase stays physical, as the size
    // calculation used it.
    return Crt0Plan{
        .bssLow = scan.bssLow,
        .bssHigh = scan.bssHigh,
        .stack = stackTop | kCachedSegment,
        .stackTopWord = top,
        .gp = scan.gp,
        // The heap starts one word past the program's end, whatever the call's delay slot does.
        .a0 = heapBase + kCachedSegment + 4,
        .a1 = heapSize,
        .libcInit = scan.libcInit,
        .heapBase = heapBase,
        .hasHeapSizeStore = scan.hasHeapSizeStore,
        .heapSizeStore = scan.heapSizeStore,
        .hasHeapBaseStore = scan.hasHeapBaseStore,
        .heapBaseStore = scan.heapBaseStore,
    };
}

// Needs the scan as well, since the stack word's address, the bias, the thunk match and the a1
// state are not kept in the plan.
std::string describeCrt0Plan(const Crt0Scan& scan, const Crt0Plan& plan) {
    return std::format("{}: bss [0x{:08X},0x{:08X}) | sp=fp=0x{:08X} (mem[0x{:08X}]=0x{:08X} bias {}) | gp=0x{:08X} | "
                       "libcInit 0x{:08X}(a0=0x{:08X}, a1=0x{:X}; InitHeap thunk {}, a1 live {}) | heap-size store {} | "
                       "heap-base store {}",
                       kCrt0Label, plan.bssLow, plan.bssHigh, plan.stack, scan.stackTopAddress, plan.stackTopWord,
                       scan.stackBias, plan.gp, plan.libcInit, plan.a0, plan.a1, scan.initHeapThunk ? "yes" : "no",
                       scan.a1Live ? "yes" : "no", storeText(plan.hasHeapSizeStore, plan.heapSizeStore),
                       storeText(plan.hasHeapBaseStore, plan.heapBaseStore));
}

}  // namespace psx::game
