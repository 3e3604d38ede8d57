// The block-entry gate's pass records: an entry skips the host's own tests only while the gate
// that let its pc pass is in place at the same version.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <ostream>
#include <vector>

#include "recompiler/blocks/lookup_table.hpp"
#include "tests/recompiler/gate_host.hpp"
#include "tests/recompiler/recompiler_fixture.hpp"

namespace psx::testing {
namespace {

class BlockEntryGateRecords : public RecompilerTest {
protected:
    static constexpr std::uint32_t kLoop = kCode + 4;
    static constexpr std::size_t kRounds = 100;

    void SetUp() override {
        ops.blockEntry = &GateHost::answer;
        blockEntryAlwaysContinues = true;
        recreate();
        loadAsm(R"(
    ori $t0, $zero, 100
loop:
    addiu $t0, $t0, -1
    bne $t0, $zero, loop
    nop
    break 1, 0
)");
    }

    struct Asks {
        std::size_t atTheStart, atTheLoop;  // the dispatcher's entry, and compiled code's branch target
        bool operator==(const Asks&) const = default;
        friend void PrintTo(const Asks& asks, std::ostream* out) {
            *out << "{" << asks.atTheStart << " at the start, " << asks.atTheLoop << " at the loop}";
        }
    };

    // How often the host was asked where, in one run of the loop from start.
    Asks asksInARun(GateHost& host, std::uint32_t start = kCode) {
        state->ops.blockEntryOpaque = &host;
        host.asked.clear();
        run(start);
        EXPECT_EQ(flags(), EXIT_BREAK);
        EXPECT_EQ(reg(kT0), 0u);
        return {static_cast<std::size_t>(std::ranges::count(host.asked, start)),
                static_cast<std::size_t>(std::ranges::count(host.asked, start + (kLoop - kCode)))};
    }

    // Runs in which every round past the first passes without asking: the loop's pc is recorded.
    void learnTheLoop(GateHost& host) {
        recompilerSetBlockEntryGate(state, &host.gate);
        EXPECT_EQ(asksInARun(host), (Asks{1, 1}));
        host.learns = false;
        EXPECT_EQ(asksInARun(host), (Asks{0, 0})) << "both pcs pass on their records";
    }
};

// Whatever the host changes of what the loop's pc passed, with a new version, is tested again.
TEST_F(BlockEntryGateRecords, AChangeUnderANewVersionIsTestedAgain) {
    struct Case {
        const char* name;
        std::function<void(GateHost&)> change;
        Asks asks;
    };
    constexpr std::size_t kEveryRound = kRounds - 1;
    const Case cases[] = {
        {"nothing changed", [](GateHost&) {}, {0, 0}},
        {"a stop pc", [](GateHost& h) { h.gate.stopPcs[0] = kLoop; }, {0, kEveryRound}},
        {"the classification generation moved", [](GateHost& h) { ++h.generation; }, {1, kEveryRound}},
        {"a pc's class", [](GateHost& h) { h.entryOf(kCode).classification = 1; }, {1, 0}},
        {"another pc in a pc's slot", [](GateHost& h) { h.entryOf(kLoop).pc = kLoop + 4 * kGateQuietSlots; },
         {0, kEveryRound}},
        {"attention", [](GateHost& h) { h.gate.attention = 1; }, {1, kEveryRound}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GateHost host;
        learnTheLoop(host);
        c.change(host);
        ++host.gate.version;
        EXPECT_EQ(asksInARun(host), c.asks);
    }
}

// The classification generation may move while one version stands, raised by a device routine
// inside a run: the pcs that passed at that version are tested again.
TEST_F(BlockEntryGateRecords, AGenerationRaisedWithinAVersionIsTestedAgain) {
    GateHost host;
    learnTheLoop(host);
    ++host.generation;
    EXPECT_EQ(asksInARun(host), (Asks{1, kRounds - 1}));
}

// A gate put in the place of another may stand at the same version and let other pcs pass.
TEST_F(BlockEntryGateRecords, AReplacedGateTestsEveryPcAgain) {
    for (const bool noGateBetween : {false, true}) {
        SCOPED_TRACE(noGateBetween ? "no gate in between" : "replaced at once");
        GateHost first, second;
        learnTheLoop(first);
        second.learns = false;
        second.gate.version = first.gate.version;
        if (noGateBetween) recompilerSetBlockEntryGate(state, nullptr);
        recompilerSetBlockEntryGate(state, &second.gate);
        EXPECT_EQ(asksInARun(second), (Asks{1, kRounds - 1}));
    }
}

// Epochs count up to 2^31 - 1 and then begin again at 1: every record goes first, or one made
// in an epoch of the last round would stand again when its epoch comes back.
TEST_F(BlockEntryGateRecords, EpochsBeginAgainWithNoRecordStanding) {
    GateHost host;
    learnTheLoop(host);
    const GatePassRecord& loop = gatePassRecords(*state)[lutIndex(kLoop)];
    ASSERT_NE(loop.key, 0u);
    state->gateEpoch = 0x7FFFFFFF;
    recompilerSetBlockEntryGate(state, &host.gate);
    EXPECT_EQ(state->gateEpoch, 1u);
    EXPECT_EQ(loop.key, 0u);
    EXPECT_EQ(loop.code, nullptr);
    EXPECT_EQ(asksInARun(host), (Asks{0, 0})) << "the host's own tests still pass, and write records anew";
    EXPECT_NE(loop.key, 0u);
}

// The same code through another segment has the same lookup slots, not the same pcs. (The
// segment's block is the one compiled first, so the run goes on at the first segment's pcs.)
TEST_F(BlockEntryGateRecords, APcSharingARecordsSlotIsTested) {
    GateHost host;
    learnTheLoop(host);
    differential = false;
    EXPECT_EQ(asksInARun(host, kCode & kGatePcMask).atTheStart, 1u);
}

}  // namespace
}  // namespace psx::testing
