// The letterbox natives: the routine runs as the game's code; in an in-between frame the bars'
// y companions move by the fraction of the slide, the integer words stay the game's.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <format>
#include <optional>
#include <random>

#include "hle/override_registry.hpp"
#include "machine/core.hpp"
#include "tests/support_mips/mips_assembler.hpp"
#include "tests/support_title/twin_differential.hpp"
#include "titles/orvik/hud_slide_native.hpp"
#include "titles/orvik/render/vertex_companion.hpp"
#include "titles/orvik1/draw/draw_facts.hpp"
#include "titles/orvik2/draw_facts.hpp"

namespace {

// Where the packet cursor points during each call. The offsets passed to y() count from here.
constexpr std::uint32_t kPackets = 0x80100000;

// A letterbox routine that moves the slide word to the value in t0... as the call sets it: the
// word at 0x801F0600 goes to the record's slide word.
orvik1_twins::GuestTwin slideRoutine(const orvik::HudSlideRecord& record) {
    // The returned twin holds a span over an element of pieces. A deque keeps references to its
    // elements valid when more are pushed at the end, so twins made earlier survive later calls.
    static std::deque<std::vector<std::uint32_t>> code;
    static std::deque<orvik1_twins::TwinPiece> pieces;
    // The store's 16-bit offset is sign-extended, so the upper half is rounded up by adding
    // 0x8000. For a cell at 0x80068004 the lui gets 0x8007, and the offset 0x8004 counts as
    // -0x7FFC, which lands on 0x80068004 again. The lui between the load and the store also fills
    // the load's delay slot.
    code.push_back(psx::testing::assembleMips(std::format(R"(
        .set noreorder
        lui $t0, 0x801F
        lw $t1, 0x0600($t0)
        lui $t2, 0x{:04X}
        sw $t1, 0x{:04X}($t2)
        jr $ra
        nop
)",
                                                          (record.slideCell + 0x8000) >> 16, record.slideCell & 0xFFFF),
                                              record.native.entry));
    pieces.push_back({"letterbox", record.native.entry, code.back()});
    return {record.native.name, record.native.entry, psx::hle::NativeReturn::Void, std::span(&pieces.back(), 1),
            nullptr};
}

struct SlideMachine {
    SlideMachine(const orvik::HudSlideRecord& record, std::optional<float> fraction)
        : twin(slideRoutine(record)), machine(twin) {
        psx::Core& core = machine.core();
        core.preciseShadow.setEnabled(true);
        // The lambda keeps the record by reference, so the record must outlive the machine. The
        // fraction is copied, and an empty one stands for a real frame.
        psx::hle::installOverride(
            core, record.native.entry, std::string(record.native.name),
            [&record, fraction](psx::Core& c) { orvik::hudSlideNative(c, record, fraction); },
            psx::hle::NativeReturn::Void);
        machine.prepare({});
        core.write32(record.cursorCell, kPackets, psx::InvalidationSource::Debugger);
        // Word i holds y = 16 * i in its upper half and x = 8 * i in its lower half. Word 4, at
        // offset 16, is 0x00400020: y 64, x 32.
        for (std::uint32_t i = 0; i < 12; ++i)
            core.write32(kPackets + 4 * i, 0x00100000 * i | 8 * i, psx::InvalidationSource::Debugger);
    }
    // The routine copies `to` into the slide cell, so the native can see `from` before the routine
    // and `to` after it. A failed ASSERT leaves only this helper, and the calling test goes on.
    void slide(std::uint32_t cell, std::uint32_t from, std::uint32_t to) {
        machine.core().write32(cell, from, psx::InvalidationSource::Debugger);
        machine.core().write32(0x801F0600, to, psx::InvalidationSource::Debugger);
        ASSERT_EQ(machine.call().kind, psx::ExitKind::GuestReturn);
    }
    // Looks the companion up by the address and the word now stored there. Empty means that no
    // companion is recorded for it.
    std::optional<float> y(std::uint32_t offset) {
        const std::uint32_t word = machine.core().read32(kPackets + offset);
        const auto found = machine.core().preciseShadow.lookup(kPackets + offset, word);
        return found ? std::optional(found->y) : std::nullopt;
    }

    // Must stay declared before machine, which is constructed from it.
    orvik1_twins::GuestTwin twin;
    orvik1_twins::TwinMachine machine;
};

TEST(HudSlideNative, AnInBetweenFrameMovesTheBarsCompanionsByTheFractionOfTheSlide) {
    const orvik::HudSlideRecord& record = orvik2::facts::kDraw.letterbox;
    SlideMachine m(record, 0.5f);
    m.slide(record.slideCell, 0, 20);
    // The companions come from the slide and not from the planted words: offsets 16 and 20 hold y
    // 64 and 80, yet both get 22. The other bar's 218 mirrors it, since 22 + 218 = 240.
    EXPECT_EQ(m.y(16), 22.0f);
    EXPECT_EQ(m.y(20), 22.0f);
    EXPECT_EQ(m.y(40), 218.0f);
    EXPECT_EQ(m.y(44), 218.0f);
    EXPECT_EQ(m.y(24), std::nullopt) << "no other word";
    EXPECT_EQ(m.machine.core().read32(kPackets + 16), 0x00400020u) << "the game's word";
    EXPECT_EQ(m.machine.core().read32(record.slideCell), 20u) << "the routine ran";
}

TEST(HudSlideNative, NoCompanionMovesInARealFrameForAStillSlideOrTheFirstTitle) {
    const orvik::HudSlideRecord& second = orvik2::facts::kDraw.letterbox;
    SlideMachine real(second, std::nullopt);
    real.slide(second.slideCell, 0, 20);
    EXPECT_EQ(real.y(16), std::nullopt);
    // This case and the next two keep the fraction at 0.5, so the missing companion is due to the
    // slide or the record and not to a real frame.
    SlideMachine still(second, 0.5f);
    still.slide(second.slideCell, 20, 20);
    EXPECT_EQ(still.y(16), std::nullopt);
    // The slide does change here, but it ends at 0, and that alone leaves the bars without
    // companions.
    SlideMachine closed(second, 0.5f);
    closed.slide(second.slideCell, 20, 0);
    EXPECT_EQ(closed.y(40), std::nullopt);
    SlideMachine first(orvik1::facts::kLetterbox, 0.5f);
    first.slide(orvik1::facts::kLetterbox.slideCell, 0, 20);
    EXPECT_EQ(first.y(16), std::nullopt);
}

}  // namespace
