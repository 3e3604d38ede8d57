// The later titles' layout-driven draw section on a machine whose guest routines trace their
// calls: which display buffer a replay draws into, the words it points at it inside the redraw
// only, the order of its calls with their arguments, its refusals and the section's region.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/machine/log_capture.hpp"
#include "tests/titles/render/redraw/redraw_machine.hpp"
#include "titles/orvik/draw_section.hpp"
#include "titles/render/redraw/guest_redraw.hpp"

namespace {

using psx::game::GuestRedraw;

// Slot 0 of this area holds the count alone, so call n lies at kTrace + 8 * n: the first call's id
// is at 0x80030008 and its a0 at 0x8003000C.
constexpr std::uint32_t kTrace = 0x80030000;  // count, then {routine id, a0} per call
// The closing routine returns this address in $v0, so it must keep agreeing with the lui in that
// routine.
constexpr std::uint32_t kHead = 0x80120000;

// The two buffer records sit back to back, 0x74 bytes apart. The first argument of each routine
// differs, so a traced a0 also tells which call was made; the later arguments (0x12, 0x13, 0x22)
// are not traced.
constexpr orvik::DrawSectionLayout kLayout{.gateWord = 0x80100000,
                                           .currentBufferWord = 0x80100004,
                                           .buffer0 = 0x80101000,
                                           .buffer1 = 0x80101074,
                                           .tableBaseWord = 0x80100008,
                                           .packetPointerWord = 0x8010000C,
                                           .packetAreaWord = 0x80100010,
                                           .tableEndWord = 0x80100014,
                                           .tableLengthWord = 0x80100018,
                                           .firstRoutine = 0x80010000,
                                           .firstArguments = {0x11, 0x12, 0x13},
                                           .secondRoutine = 0x80010100,
                                           .secondArguments = {0x21, 0x22},
                                           .gameStateWord = 0x8010001C,
                                           .layoutRoutine = 0x80010200,
                                           .closingRoutine = 0x80010300};

// State 1 takes one layout call; state 2's case refuses; state 3 is never replayed.
class TracedSection final : public orvik::DrawSection {
public:
    TracedSection() : DrawSection(kLayout) {}
    std::optional<std::string> refusalReason(psx::Core&, std::uint32_t state) const override {
        if (state == 3) return "state 3 plays a movie";
        return std::nullopt;
    }
    // For state 1 the answer is that of the layout call, whose argument 5 shows up as a0 of
    // routine 3. A state other than 1 or 2 succeeds without a guest call, because the || stops
    // early.
    bool drawCase(psx::Core&, GuestRedraw& redraw, std::uint32_t state) override {
        if (state == 2) return false;
        return state != 1 || stepLayoutCall(redraw, 5);
    }
};

// Fixture that puts a small traced guest routine at each address the layout names and fills in the
// words a replay reads. Tests change single words from there.
struct LayoutSection : redraw_test::RedrawMachine {
    TracedSection section;

    LayoutSection() {
        // Each routine takes the next trace slot, whose address is then in $t2, and stores its id
        // and a0 there before running its own tail.
        const auto routine = [&](std::uint32_t address, int id, const char* tail) {
            load(address, "    next_trace_slot\n    li $t3, " + std::to_string(id) +
                              "\n    sw $t3, 0($t2)\n    sw $a0, 4($t2)\n" + tail);
        };
        routine(kLayout.firstRoutine, 1, "    jr $ra\n    nop\n");
        routine(kLayout.secondRoutine, 2, "    jr $ra\n    nop\n");
        routine(kLayout.layoutRoutine, 3, "    jr $ra\n    nop\n");
        // The lui stands in the jump's delay slot, so it still runs before the caller resumes and
        // $v0 comes back as 0x80120000, which is kHead.
        routine(kLayout.closingRoutine, 4, "    jr $ra\n    lui $v0, 0x8012\n");
        // The buffers get different tables, so the table base a replay sets shows which buffer it
        // picked.
        core.poke32(kLayout.buffer0 + orvik::kBufferTableOffset, 0x80140000);
        core.poke32(kLayout.buffer1 + orvik::kBufferTableOffset, 0x80150000);
        core.poke32(kLayout.packetAreaWord, 0x80160000);
        core.poke32(kLayout.tableLengthWord, 0x2C00);
        core.poke32(kLayout.gameStateWord, 1);
    }

    // {routine id, a0} of every traced call.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> trace() {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
        // Counting starts at 1 because slot 0 is the count itself; a count of 0 gives an empty
        // list.
        for (std::uint32_t i = 1; i <= core.read32(kTrace); ++i)
            calls.emplace_back(core.read32(kTrace + 8 * i), core.read32(kTrace + 8 * i + 4));
        return calls;
    }
};

TEST_F(LayoutSection, AReplayDrawsIntoTheBufferThatIsNotCurrentAndPointsTheDrawAtItInsideTheRedrawOnly) {
    struct Case {
        std::uint32_t current;
        std::uint32_t drawn;
        std::uint32_t table;
    };
    for (const Case& c : {Case{kLayout.buffer0, kLayout.buffer1, 0x80150000},
                          Case{kLayout.buffer1, kLayout.buffer0, 0x80140000}}) {
        core.poke32(kLayout.currentBufferWord, c.current);
        // The count restarts for each case, or the second case would also list the calls of the
        // first.
        core.poke32(kTrace, 0);
        {
            // The inner block ends the redraw's life before the last two checks, which look at
            // memory after it has closed. The current buffer is poked before it opens, so that is
            // the value the close brings back.
            GuestRedraw redraw(core);
            std::string log;
            std::uint64_t head = 0;
            log = machine_test::captureLog("replay", [&] { head = section.replay(core, redraw); });
            EXPECT_EQ(head, psx::game::kReplayedHead | kHead);
            EXPECT_EQ(core.read32(kLayout.currentBufferWord), c.drawn);
            EXPECT_EQ(core.read32(kLayout.tableBaseWord), c.table);
            // The packet area's 0x80160000 plus 0x1000, whichever buffer is drawn.
            EXPECT_EQ(core.read32(kLayout.packetPointerWord), 0x80161000u);
            EXPECT_EQ(core.read32(kLayout.tableEndWord), c.table + 0x2C00);
            EXPECT_EQ(trace(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                   {1, 0x11}, {2, 0x21}, {3, 5}, {4, 1408}}));
            EXPECT_NE(log.find("section step 0x80010300: returned"), std::string::npos) << log;
        }
        EXPECT_EQ(core.read32(kLayout.currentBufferWord), c.current) << "the redraw's close takes it back";
        // The fixture never sets this word, so zero is its value from before the redraw.
        EXPECT_EQ(core.read32(kLayout.tableBaseWord), 0u);
    }
}

TEST_F(LayoutSection, ARefusedStepEndsTheReplayWithoutTheClosingRoutine) {
    struct Case {
        const char* what;
        std::uint32_t state;
        bool firstFaults;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
    };
    // State 2 is refused only after the first two routines have run, so both are in the trace. The
    // faulting case must stay last, since its load replaces the first routine for the rest of the
    // test.
    const Case cases[] = {
        {"the game state's case refuses", 2, false, {{1, 0x11}, {2, 0x21}}},
        {"the first routine does not return", 1, true, {}},
    };
    for (const Case& c : cases) {
        core.poke32(kTrace, 0);
        core.poke32(kLayout.gameStateWord, c.state);
        // This version jumps away without touching the trace, which is why no call is expected,
        // not even {1, 0x11}.
        if (c.firstFaults) load(kLayout.firstRoutine, "    j 0x8007FF00\n    nop\n");
        GuestRedraw redraw(core);
        // Starting from 1 makes the 0 checked below an answer of the replay, not a leftover.
        std::uint64_t head = 1;
        machine_test::captureLog("", [&] { head = section.replay(core, redraw); });
        EXPECT_EQ(head, 0u) << c.what;
        EXPECT_EQ(trace(), c.calls) << c.what;
    }
}

TEST_F(LayoutSection, TheGateRefusesWhateverTheStateOtherwiseTheTitleDecides) {
    struct Case {
        std::uint32_t gate;
        std::uint32_t state;
        std::optional<std::string> why;
    };
    // The second row has both reasons to refuse and expects the gate's, so the gate is asked
    // before the title. An empty reason means the replay may go ahead.
    const Case cases[] = {
        {1, 0, "the body's gate is set"},
        {1, 3, "the body's gate is set"},
        {0, 3, "state 3 plays a movie"},
        {0, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        core.poke32(kLayout.gateWord, c.gate);
        core.poke32(kLayout.gameStateWord, c.state);
        EXPECT_EQ(section.whyRefused(core), c.why) << c.gate << " " << c.state;
        EXPECT_EQ(section.gameState(core), c.state);
    }
}

TEST_F(LayoutSection, OnlyTheTwoDisplayBufferRecordsAreTheSectionsOwn) {
    struct Case {
        std::uint32_t address;
        bool outside;
    };
    // The rows test both edges of the joined records: 0x80100FFC is just before them, and
    // 0x801010E4 is a word still within the second.
    const Case cases[] = {
        {kLayout.buffer0 - 4, true},
        {kLayout.buffer0, false},
        {kLayout.buffer0 | 0xA0000000, false},  // the same word through another segment
        {kLayout.buffer1 + 0x70, false},
        {kLayout.buffer1 + orvik::kBufferRecordSize, true},
    };
    for (const Case& c : cases) EXPECT_EQ(section.isOutside(c.address), c.outside) << std::hex << c.address;
}

TEST_F(LayoutSection, TheIdleTableIsTheOtherBuffersTableWithTheTableLength) {
    core.poke32(kLayout.currentBufferWord, kLayout.buffer1);
    // The table address fills the low 32 bits and the length the high 32, giving
    // 0x00002C0080140000. The length is widened to 64 bits first, as a 32-bit value can't be
    // shifted by 32.
    EXPECT_EQ(section.idleTable(core), 0x80140000u | std::uint64_t{0x2C00} << 32);
    core.poke32(kLayout.currentBufferWord, kLayout.buffer0);
    EXPECT_EQ(section.idleTable(core), 0x80150000u | std::uint64_t{0x2C00} << 32);
}

}  // namespace
