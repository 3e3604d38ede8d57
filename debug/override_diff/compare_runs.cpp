// What the game's routine and the native left behind, difference by difference.

#include <algorithm>
#include <format>

#include "debug/override_diff/differing_runs.hpp"
#include "debug/override_diff/override_differential.hpp"

namespace psx::debug {

namespace {

using Difference = OverrideDifferential::Difference;
using Verdict = OverrideDifferential::Verdict;

struct NamedRegister {
    std::uint32_t index;
    const char* name;
};

// The O32 results and the callee-saved registers, in the order they are reported.
constexpr NamedRegister kComparedRegisters[] = {
    {2, "v0"},  {3, "v1"},  {16, "s0"}, {17, "s1"}, {18, "s2"}, {19, "s3"}, {20, "s4"},
    {21, "s5"}, {22, "s6"}, {23, "s7"}, {28, "gp"}, {29, "sp"}, {30, "fp"}, {31, "ra"},
};

constexpr std::uint32_t kCop0Status = 12;
// Drops the segment bits, so 0x801FFF00 and 0xA01FFF00 both become 0x001FFF00.
constexpr std::uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr std::uint32_t kRamWindowLimit = 0x7FFFFF;  // RAM and its mirrors

std::string hexWord(std::uint32_t value) { return std::format("0x{:08X}", value); }

// As a register read returns it: the 16-bit vector and IR registers sign-extended, OTZ and the
// Z FIFO zero-extended.
std::uint32_t gteReadValue(const GteSnapshot& gte, std::uint32_t index) {
    // Comparing read values keeps unused upper halves from counting: for index 9, stored words
    // 0x0000FFFF and 0xFFFFFFFF both read as 0xFFFFFFFF.
    const std::uint32_t stored = gte.registers[index];
    switch (index) {
        case 1: case 3: case 5: case 8: case 9: case 10: case 11:
            return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(stored)));
        case 7: case 16: case 17: case 18: case 19:
            return stored & 0xFFFF;
        default:
            return stored;
    }
}

struct Window {
    std::uint32_t begin = 0, end = 0;  // in the unified space: RAM offsets, scratchpad addresses
};

// The bytes just below the entry stack pointer, where a called routine keeps its frame; they are
// dead once it returns. Bytes at the pointer and above belong to the caller and stay compared.
// With the pointer at 0x801FFF00 and a size of 0x400, the window is [0x1FFB00,0x1FFF00). A pointer
// outside RAM and scratchpad gives no window, and then no difference is ignored.
std::optional<Window> deadStackWindow(std::uint32_t entrySp, std::uint32_t deadStack) {
    const std::uint32_t s = entrySp & kPhysicalMask;
    if (s <= kRamWindowLimit) {
        const std::uint32_t o = s % kRamSize;
        // The minimum stops the window at the start of RAM: offset 0x100 with a size of 0x400
        // gives [0,0x100) where a plain subtraction would wrap.
        return Window{o - std::min(o, deadStack), o};
    }
    // The end address itself is allowed, because a stack that fills the scratchpad from the top
    // starts one past its last byte.
    if (s >= kScratchpadBase && s - kScratchpadBase <= kScratchpadSize)
        return Window{s - std::min(s - kScratchpadBase, deadStack), s};
    return std::nullopt;
}

std::string excerpt(const std::uint8_t* bytes, std::size_t length) {
    std::string text;
    const std::size_t shown = std::min(length, OverrideDifferential::kExcerptBytes);
    for (std::size_t i = 0; i < shown; ++i) text += std::format("{:02X}", bytes[i]);
    if (length > shown) text += std::format("... ({} of {} bytes shown)", shown, length);
    return text;
}

// Cuts each differing run at the window and reports only what lies outside. For the run
// [0x100,0x180) and the window [0x120,0x140), 32 bytes go to deadStackBytes, and [0x100,0x120) and
// [0x140,0x180) are reported as two ranges with 96 bytes.
void compareArea(Verdict& verdict, const std::uint8_t* original, const std::uint8_t* native, std::size_t size,
                 std::uint32_t base, const std::optional<Window>& window) {
    const auto reportPart = [&](std::uint32_t begin, std::uint32_t end) {
        // A run wholly on one side of the window gives a reversed part on the other. It must be
        // dropped here, or the unsigned `end - begin` would wrap to a huge count.
        if (begin >= end) return;
        ++verdict.rangesDiffering;
        verdict.bytesDiffering += end - begin;
        verdict.add({std::format("{} [0x{:08X},0x{:08X})", begin < kScratchpadBase ? "ram" : "scratchpad", begin, end),
                     excerpt(original + (begin - base), end - begin), excerpt(native + (begin - base), end - begin)});
    };
    forEachDifferingRun(original, native, size, [&](std::size_t first, std::size_t last) {
        const std::uint32_t begin = base + static_cast<std::uint32_t>(first);
        const std::uint32_t end = base + static_cast<std::uint32_t>(last);
        if (!window) return reportPart(begin, end);
        const std::uint32_t insideBegin = std::max(begin, window->begin);
        const std::uint32_t insideEnd = std::min(end, window->end);
        if (insideBegin < insideEnd) verdict.deadStackBytes += insideEnd - insideBegin;
        reportPart(begin, std::min(end, window->begin));
        reportPart(std::max(begin, window->end), end);
    });
}

void compareEffects(Verdict& verdict, std::span<const cpu::SideEffect> original,
                    std::span<const cpu::SideEffect> native) {
    const std::size_t n = std::min(original.size(), native.size());
    // Only the common length is compared, since this form of std::mismatch does not check for the
    // end of the second log. The search stops at the first difference: once the logs part, later
    // positions need not correspond.
    const auto differing = std::mismatch(original.begin(), original.begin() + n, native.begin());
    if (differing.first != original.begin() + n) {
        const auto k = static_cast<std::size_t>(differing.first - original.begin());
        verdict.add({std::format("side effect #{}", k), cpu::describeEffect(original[k]),
                     cpu::describeEffect(native[k])});
        return;
    }
    if (original.size() == native.size()) return;
    // Reached when one log is the start of the other. With 5 and 7 effects it reports #5, showing
    // "(none: log ended)" for the original and the native's sixth effect.
    const auto textAt = [n](std::span<const cpu::SideEffect> log) {
        return n < log.size() ? cpu::describeEffect(log[n]) : std::string("(none: log ended)");
    };
    verdict.add({std::format("side effect #{} (logs of {} and {} effects)", n, original.size(), native.size()),
                 textAt(original), textAt(native)});
}

}  // namespace

// Differences beyond the limit are dropped from the text but still counted by the callers. The
// order of the checks in compareRuns therefore decides which ones a report names.
void OverrideDifferential::Verdict::add(Difference difference) {
    if (!first)
        first = std::move(difference);
    else if (more.size() < kMoreDifferences)
        more.push_back(std::move(difference));
}

OverrideDifferential::Verdict OverrideDifferential::compareRuns(const Side& original, const Side& native,
                                                                std::uint32_t entrySp, std::uint32_t deadStack,
                                                                hle::NativeReturn nativeReturn) {
    Verdict verdict;
    const auto compareWord = [&verdict](std::string what, std::uint32_t a, std::uint32_t b) {
        if (a == b) return;
        ++verdict.registersDiffering;
        verdict.add({std::move(what), hexWord(a), hexWord(b)});
    };
    compareWord("continuation pc", original.result.pc, native.result.pc);
    // Registers left out of the list, such as a0 or t0, are ones a caller may not rely on after an
    // O32 call.
    for (const NamedRegister& r : kComparedRegisters) {
        // A void routine returns nothing in v0 and v1, so whatever is left in them is no
        // difference.
        if (nativeReturn == hle::NativeReturn::Void && (r.index == 2 || r.index == 3)) continue;
        compareWord(std::format("register {}", r.name), original.state.registers[r.index],
                    native.state.registers[r.index]);
    }
    compareWord("cop0 status", original.state.cop0[kCop0Status], native.state.cop0[kCop0Status]);
    if (original.state.gte && native.state.gte) {
        // Indices 0 to 31 are data registers and 32 to 63 control registers, so index 40 is
        // reported as control register 8.
        for (std::uint32_t i = 0; i < 64; ++i)
            compareWord(std::format("gte {} register {}", i < 32 ? "data" : "control", i % 32),
                        gteReadValue(*original.state.gte, i), gteReadValue(*native.state.gte, i));
    }

    const std::optional<Window> window = deadStackWindow(entrySp, deadStack);
    compareArea(verdict, original.state.ram.data(), native.state.ram.data(), kRamSize, 0, window);
    compareArea(verdict, original.state.scratchpad.data(), native.state.scratchpad.data(), kScratchpadSize,
                kScratchpadBase, window);
    compareEffects(verdict, original.effects, native.effects);

    // Each reported difference goes through add, so `first` is set exactly when there is one.
    // Differences inside the dead-stack window only raise a counter, and a run with nothing else
    // is a match.
    verdict.kind = verdict.first ? VerdictKind::Mismatch : VerdictKind::Match;
    verdict.originalEffects = original.effects.size();
    return verdict;
}

}  // namespace psx::debug
