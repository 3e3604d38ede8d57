// The first title's draw section on a bare machine whose routines at the game's addresses are
// stand-ins: each logs its address and a0-a3 to a log in RAM and returns; the ranges run through
// the calls their breaks stop at. Every replay runs inside the in-between replay's own redraw
// scope; a thin section around it copies guest RAM just before the scope closes, which is how
// the tests see what the replay wrote and which stand-ins it ran.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <format>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/gte/gte.hpp"
#include "hle/override_registry.hpp"
#include "machine/perf/perf_phases.hpp"
#include "tests/hle/bios_machine.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/titles/render/replay/replay_rig.hpp"
#include "titles/orvik/session.hpp"
#include "titles/orvik1/draw_section.hpp"
#include "titles/orvik1/runtime.hpp"
#include "titles/orvik1/section_motion.hpp"
#include "titles/render/redraw/guest_redraw.hpp"
#include "titles/render/replay/draw_section_replay.hpp"

namespace {

using psx::game::GuestRedraw;

constexpr std::uint32_t kLogged = 0x80011000;  // log(t9, a0-a3)
// The entry with index i starts at kLog + 4 + 20 * i, so entry 2 is at 0x8010042C. The logger and
// inBetween each work this out for themselves and must agree.
constexpr std::uint32_t kLog = 0x80100400;     // count, then {address, a0, a1, a2, a3}
// The stand-in named here reads the GPU's status before it logs, which refuses its run.
constexpr std::uint32_t kRefuseAt = 0x801003FC;
// The packet the ranges hand the fill routine they call.
constexpr std::uint32_t kFillPacket = 0x801003F8;
constexpr std::uint32_t kGameState = 0x800757D8, kSubState = 0x80077058;
// The two records lie back to back, 0x84 bytes each, so together they cover 0x80076EE0 up to and
// including 0x80076FE7. The isOutside test checks exactly those edges.
constexpr std::uint32_t kCurrentBuffer = 0x80075888, kBuffer0 = 0x80076EE0, kBuffer1 = 0x80076F64;
constexpr std::uint32_t kCredits = 0x80075704, kFogSwitch = 0x800758B8, kCutscene = 0x80078D78;
constexpr std::uint32_t kCreditsFade = 0x80075918;
// Each buffer's table holds one empty node, so the replay's walk ends at once.
constexpr std::uint32_t kTable0 = 0x80120000, kTable1 = 0x80120100;
constexpr std::uint32_t kPackets0 = 0x80130000, kPackets1 = 0x80140000;
constexpr std::uint32_t kFront0 = 0x80120200, kFront1 = 0x80120208;
// The packet the exit level hands its fill routine: inside the first buffer record.
constexpr std::uint32_t kFogPacket = 0x80076EF0;
// The top byte differs from the rest on purpose: only the low 24 bits reach the packet, so the
// tests expect 0x345678 there and in the log line.
constexpr std::uint32_t kFogColour = 0x12345678;
// State 7 replays only when an override is installed at this address. Tests that need that state
// install an empty one first.
constexpr std::uint32_t kSoundSlot = 0x80055A78;

// One log entry, with its fields in the order the logger stores them: t9, then a0 to a3.
struct Call {
    std::uint32_t address = 0;
    std::array<std::uint32_t, 4> args{};
};

// The jump is a plain j, so $ra still holds the caller's return address and the logger's jr
// returns straight to the caller. The ori sits in the delay slot and completes t9 before the
// logger reads it. Because ori does not sign-extend, the upper half needs no carry: 0x8001 and
// 0xA40C give 0x8001A40C.
std::string logged(std::uint32_t address) {
    return std::format("    lui   $t9, 0x{:04X}\n    j     0x{:08X}\n    ori   $t9, $t9, 0x{:04X}\n", address >> 16,
                       kLogged, address & 0xFFFF);
}

// A range's stand-in: it logs its entry, runs `body` and goes on at `next`.
std::string passing(std::uint32_t address, std::uint32_t next, const std::string& body = "") {
    return std::format("    lui   $t9, 0x{:04X}\n    jal   0x{:08X}\n    ori   $t9, $t9, 0x{:04X}\n{}    j     0x{:08X}\n"
                       "    nop\n",
                       address >> 16, kLogged, address & 0xFFFF, body, next);
}

// The nop fills the jal's delay slot, so any argument has to be loaded by the code placed before
// this text.
std::string callOf(std::uint32_t routine) { return std::format("    jal   0x{:08X}\n    nop\n", routine); }

// Logs, then answers v0.
std::string answering(std::uint32_t address, const std::string& answer) {
    // The call to the logger overwrites $ra, so it is kept on the stack and the stack pointer must
    // be valid. The answer is worked out after the log call, and its code must leave $sp as it
    // found it.
    return std::format(R"(
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    lui   $t9, 0x{:04X}
    jal   0x{:08X}
    ori   $t9, $t9, 0x{:04X}
{}
    lw    $ra, 4($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 8
)",
                       address >> 16, kLogged, address & 0xFFFF, answer);
}

// What the motion answers, and the fractions it was asked at.
class ScriptedMotion final : public orvik1::SectionMotion {
public:
    // Returns whatever level the test has put in `screen`. As long as a test leaves it alone, the
    // section is expected to draw no fade.
    orvik1::FadeLevel screenFade(psx::Core&, std::optional<float> t) override {
        asked.push_back(t);
        return screen;
    }
    orvik1::FadeLevel exitFade(std::optional<float> t) override {
        asked.push_back(t);
        return exit;
    }
    // Writes a marker word through the redraw scope and not straight into RAM. The test can then
    // find it in the copy taken inside the scope, while the scope's close undoes it.
    void sarvenShrink(psx::Core&, GuestRedraw& redraw, std::optional<float> t) override {
        asked.push_back(t);
        ++shrinks;
        redraw.writeWord(0x8007706C, 0x5EED);
    }
    orvik1::FadeLevel screen;
    orvik1::FadeLevel exit;
    int shrinks = 0;
    // All three methods append here, so one list shows both how often the section asked and with
    // which fraction. An empty list proves that it did not ask at all.
    std::vector<std::optional<float>> asked;
};

// The section as the replay drives it, with guest RAM copied as the replay left it.
class Observed final : public psx::game::ReplaySection {
public:
    explicit Observed(orvik1::DrawSection& section) : section_(section) {}
    // The copy has to be taken here, after the section has finished and before control returns to
    // the replay that owns the scope. Once the scope closes, the log and all other writes are
    // rolled back in core.ram.
    std::uint64_t replay(psx::Core& core, GuestRedraw& redraw) override {
        result = section_.replay(core, redraw);
        inside.assign(core.ram.begin(), core.ram.end());
        return result;
    }
    bool isOutside(std::uint32_t address) const override { return section_.isOutside(address); }

    // Reads the copy and not live RAM, so a replay must have filled `inside` first. The mask drops
    // the segment bits, turning 0x80100400 into offset 0x100400, and the bytes are joined in
    // little-endian order.
    std::uint32_t word(std::uint32_t address) const {
        const std::uint32_t at = address & 0x1FFFFF;
        return static_cast<std::uint32_t>(inside[at] | inside[at + 1] << 8 | inside[at + 2] << 16 |
                                          inside[at + 3] << 24);
    }
    std::uint16_t half(std::uint32_t address) const {
        const std::uint32_t at = address & 0x1FFFFF;
        return static_cast<std::uint16_t>(inside[at] | inside[at + 1] << 8);
    }

    // Holds the section's last answer: the marked head of the table it drew, or 0 when the replay
    // was refused. It is not cleared between runs.
    std::uint64_t result = 0;
    std::vector<std::uint8_t> inside;

private:
    orvik1::DrawSection& section_;
};

// The order of the members matters. The section takes the motion, the observer takes the section,
// and the replay's initialiser calls parts(), which hands out the observer's address, so each must
// be declared before the one that uses it.
struct SectionRig : testing::Test {
    bios_test::BiosMachine m;
    psx::Core& core = m.core;
    orvik::Session session;
    // A borrowed pointer: the session owns the object, and this one lets tests set and read the
    // camera state directly.
    orvik1::NativeState* state = nullptr;
    ScriptedMotion motion;
    orvik1::DrawSection section{motion};
    Observed observed{section};
    std::int32_t fps60 = 1;
    psx::host::PerfPhases perf;
    psx::game::DrawSectionReplay replay{parts(), fps60, perf};
    replay_test::ReplayRuntime runtime;
    psx::game::InBetweenChains chains;

    // Runs while the members are still being initialised, so it may touch only what is declared
    // above `replay`.
    psx::game::ReplayParts parts() {
        psx::game::ReplayParts p;
        p.section = &observed;
        return p;
    }

    SectionRig() {
        core.gte = std::make_unique<psx::Gte>(&core);
        core.codeImages().add("rest of the executable", psx::packRange(0x40000, 0x80000), 0);
        auto owned = std::make_unique<orvik1::NativeState>();
        // The raw pointer has to be taken before the move, which leaves `owned` empty.
        state = owned.get();
        session.titleState = std::move(owned);
        core.titleSession = &session;
        runtime.replay = &replay;
        core.runtime = &runtime;
        section.attach(replay);
        core.regs[psx::kRegSp] = 0x801FFE00;
        // The program is loaded before the buffers are laid. It spans 0x80011000 to beyond
        // 0x8007CEE4, and the buffer records and draw globals lie inside that span, so loading it
        // later could overwrite them.
        loadStandIns();
        layBuffers();
    }
    // The machine is declared first and so destroyed last. Clearing both pointers keeps the core
    // from holding on to a runtime and a session that are already gone while it is torn down.
    ~SectionRig() override {
        core.runtime = nullptr;
        core.titleSession = nullptr;
    }

    // Every stand-in, assembled as one program.
    void loadStandIns() {
        std::vector<std::pair<std::uint32_t, std::string>> chunks;
        chunks.emplace_back(kLogged, R"(
    lui   $t0, 0x8010
    lw    $t1, 0x3FC($t0)
    nop
    bne   $t1, $t9, 1f
    nop
    lui   $t1, 0x1F80
    lw    $t1, 0x1814($t1)
1:  lw    $t1, 0x400($t0)
    nop
    sll   $t2, $t1, 2
    addu  $t2, $t2, $t1
    sll   $t2, $t2, 2
    addu  $t2, $t2, $t0
    sw    $t9, 0x404($t2)
    sw    $a0, 0x408($t2)
    sw    $a1, 0x40C($t2)
    sw    $a2, 0x410($t2)
    sw    $a3, 0x414($t2)
    addiu $t1, $t1, 1
    jr    $ra
    sw    $t1, 0x400($t0)
)");
        // These routines only log and return. Tests tell from the log whether the section called
        // them, in what order and with which arguments.
        for (const std::uint32_t a : {0x80019300u, 0x80018908u, 0x80019698u, 0x8002B9CCu, 0x80050BD0u, 0x800573C8u,
                                      0x80018F30u, 0x800189F0u, 0x800190D4u, 0x8005FDD8u, 0x8005FA28u, 0x8005F764u})
            chunks.emplace_back(a, logged(a));
        // The prologue logs the draw globals it finds, the first gameplay step the packet area's.
        chunks.emplace_back(0x80033C50, "    lui $t3, 0x8007\n    lw $a0, 0x5888($t3)\n    lw $a1, 0x5820($t3)\n"
                                        "    lw $a2, 0x581C($t3)\n    lw $a3, 0x57B0($t3)\n" + logged(0x80033C50));
        // The four words read are 0x800756FC, 0x80075710, 0x80075780 and 0x800758B0. The buffer
        // test expects the first three to be the packet area plus 0x1C000 and the last to be
        // cleared.
        chunks.emplace_back(0x800521C0, "    lui $t3, 0x8007\n    lw $a0, 0x56FC($t3)\n    lw $a1, 0x5710($t3)\n"
                                        "    lw $a2, 0x5780($t3)\n    lw $a3, 0x58B0($t3)\n" + logged(0x800521C0));
        // The ordering-table routine answers the table the draw globals name.
        chunks.emplace_back(0x80016784, answering(0x80016784, "    lui $t3, 0x8007\n    lw $v0, 0x5820($t3)\n    nop"));
        // The full 32-bit value is answered, so the section itself has to drop the top byte.
        chunks.emplace_back(0x80017E54, answering(0x80017E54, std::format("    li $v0, 0x{:08X}", kFogColour)));
        // The fog link logs its link and packet, the packet's colour word and the link word.
        chunks.emplace_back(0x800608E0, "    lw $a2, 24($a1)\n    lw $a3, 0($a0)\n" + logged(0x800608E0));
        // The ranges, each from its entry to its end.
        const std::string fill = std::format("    lui   $a0, 0x{:04X}\n    lw    $a0, 0x{:04X}($a0)\n    nop\n{}",
                                             kFillPacket >> 16, kFillPacket & 0xFFFF, callOf(0x8005FDD8));
        // A range may end where another begins, and then the run falls through. 0x8001CFDC goes on
        // to 0x8001D31C and then 0x8001D438, so one replay logs all three unless a break sends it
        // past one.
        const struct {
            std::uint32_t entry, next;
            std::string body;
        } ranges[] = {
            {0x8001A40C, 0x8001C598, fill},
            {0x8001A050, 0x8001A334, ""},
            {0x8007B68C, 0x8007CEC8, fill},
            {0x8001D718, 0x8001E168, ""},
            {0x8001E24C, 0x8001E5E4, ""},
            {0x8001E9C8, 0x8001EA88, ""},
            {0x8001EB80, 0x8001ECA4, ""},
            {0x8007CEE4, 0x8007DCE8, ""},
            // What follows the game's fade call runs only when the range is not resumed past it.
            {0x8007BFD0, 0x8007C1F8, "    li    $a0, 7\n" + callOf(0x800190D4) + callOf(0x8005F764)},
            {0x8007C1F8, 0x8007C260, ""},
            {0x8001CFDC, 0x8001D31C, ""},
            {0x8001D31C, 0x8001D438, ""},
            {0x8001D438, 0x8001D644, ""},
            {0x8001C694, 0x8001C96C, fill + callOf(0x8005FA28) + callOf(0x8005F764)},
        };
        for (const auto& r : ranges) chunks.emplace_back(r.entry, passing(r.entry, r.next, r.body));
        // The assembler's .org can only move forward, so the chunks must be in address order
        // whatever order they were added in.
        std::ranges::sort(chunks, {}, &std::pair<std::uint32_t, std::string>::first);
        std::string program = "    .set noreorder\n";
        // The origin is relative to the load address: the routine at 0x80016784 goes to offset
        // 0x5784. A chunk that grew past the next one's start would make that .org go backwards
        // and fail.
        for (const auto& [address, body] : chunks) program += std::format("    .org 0x{:X}\n", address - kLogged) + body;
        m.load(program, kLogged);
    }

    void layBuffers() {
        const struct {
            std::uint32_t record, packets, table, front;
        } buffers[] = {{kBuffer0, kPackets0, kTable0, kFront0}, {kBuffer1, kPackets1, kTable1, kFront1}};
        for (const auto& b : buffers) {
            core.poke32(b.record + 0x70, b.packets);
            core.poke32(b.record + 0x74, b.table);
            core.poke32(b.record + 0x78, b.front);
            // The top byte gives the node no words, and the low 24 bits, all ones, mark the end of
            // the chain.
            core.poke32(b.table, 0x00FFFFFF);
        }
        // With the first buffer current, a replay draws into the second one unless a test changes
        // this word.
        core.poke32(kCurrentBuffer, kBuffer0);
        core.poke32(kFillPacket, kFogPacket);
    }

    // One in-between at t; the stand-ins the replay ran.
    std::vector<Call> inBetween(float t = 0.5f) {
        core.poke32(kLog, 0);
        // Emptying the copy lets the check below tell a replay that never reached the section from
        // one that ran, and keeps an earlier run's log from being returned.
        observed.inside.clear();
        lines = machine_test::captureLog("replay,redraw", [&] { made = replay.makeInBetween(core, t, chains); });
        std::vector<Call> calls;
        if (observed.inside.empty()) return calls;
        const std::uint32_t count = observed.word(kLog);
        // The cap bounds the loop should the count word ever hold something other than a count.
        for (std::uint32_t i = 0; i < count && i < 256; ++i) {
            const std::uint32_t at = kLog + 4 + 20 * i;
            calls.push_back({observed.word(at), {observed.word(at + 4), observed.word(at + 8), observed.word(at + 12),
                                                 observed.word(at + 16)}});
        }
        return calls;
    }
    static std::vector<std::uint32_t> addresses(const std::vector<Call>& calls) {
        std::vector<std::uint32_t> out;
        for (const Call& c : calls) out.push_back(c.address);
        return out;
    }
    void setState(std::uint32_t s) { core.poke32(kGameState, s); }

    // Whether the last in-between succeeded. Together with `lines`, the log text of that run
    // alone, it is replaced by each call of inBetween.
    bool made = false;
    std::string lines;
};

// The body of state 0 with none of its conditions set, between the prologue and the table.
const std::vector<std::uint32_t> kGameplay{0x80033C50, 0x800521C0, 0x80019300, 0x80019698, 0x8002B9CC,
                                           0x80050BD0, 0x800573C8, 0x800189F0, 0x80016784};

TEST_F(SectionRig, CanReplayEveryGameStateByItsWords) {
    struct Case {
        std::uint32_t state;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> words;
        bool replays;
    };
    const std::vector<Case> cases{
        {0, {}, true},  {1, {}, true},  {8, {}, true},  {9, {}, true},  {10, {}, true}, {11, {}, true},
        {12, {}, true}, {14, {}, true}, {4, {}, false}, {5, {}, false}, {16, {}, false}, {0xFFFFFFFF, {}, false},
        {15, {{kCredits, 0xFFFFFFFF}}, false}, {15, {{kCredits, 0}}, true},
        {13, {{kCutscene, 3}}, false}, {13, {{kCutscene, 2}}, true},
    };
    for (const Case& c : cases) {
        // Both words return to 0 before each case, so a value set for state 15 or 13 cannot decide
        // the answer for the next one.
        core.poke32(kCredits, 0);
        core.poke32(kCutscene, 0);
        for (const auto& [address, value] : c.words) core.poke32(address, value);
        setState(c.state);
        EXPECT_EQ(section.canReplay(core), c.replays) << "state " << c.state;
    }
    // The states of the exit fog replay only while its switch is set.
    for (const std::uint32_t s : {2u, 3u, 6u, 7u}) {
        setState(s);
        core.poke32(kFogSwitch, 0);
        EXPECT_FALSE(section.canReplay(core)) << "state " << s;
        core.poke32(kFogSwitch, 1);
        EXPECT_TRUE(section.canReplay(core)) << "state " << s;
    }
}

// The state goes into the upper half of the key. The sub-state is 3 throughout the loop but
// appears in the low half for state 8 only, giving 0x80003, while state 1 gives a bare 0x10000.
TEST_F(SectionRig, TheContinuityKeyIsTheStateExceptThatTheSarvensSubStateCounts) {
    core.poke32(kSubState, 3);
    for (const auto& [s, key] : {std::pair{0u, 0u}, {1u, 0x10000u}, {15u, 0xF0000u}, {8u, 0x80003u}}) {
        setState(s);
        EXPECT_EQ(section.continuityKey(core), key) << "state " << s;
    }
    // State 8 is still set from the last pass of the loop, so the changed sub-state alone has to
    // change the key.
    core.poke32(kSubState, 4);
    EXPECT_EQ(section.continuityKey(core), 0x80004u);
}

// The addresses probe the bytes on both sides of each edge. They also reach the records through
// other segments and through the mirror 2 MB higher, 0x80276EE0, which must count as the same
// memory.
TEST_F(SectionRig, IsOutsideIsFalseOnlyForTheTwoDisplayBufferRecords) {
    for (const auto& [address, outside] :
         {std::pair{0x80076EDCu, true}, {0x80076EE0u, false}, {0x00076F64u, false}, {0xA0076FE4u, false},
          {0x80076FE7u, false}, {0x80076FE8u, true}, {0x80276EE0u, false}, {0x80090000u, true}})
        EXPECT_EQ(section.isOutside(address), outside) << std::format("0x{:08X}", address);
}

TEST_F(SectionRig, TheReplayDrawsIntoTheBufferThatIsNotCurrent) {
    setState(0);
    core.poke32(0x800758B0, 0xC1EA);  // the word the replay clears before drawing
    // The third pair covers a current pointer of 0, which matches neither record. The replay then
    // falls back to the first buffer.
    for (const auto& [current, drawn] : {std::pair{kBuffer1, kBuffer0}, {kBuffer0, kBuffer1}, {0u, kBuffer0}}) {
        SCOPED_TRACE(std::format("current 0x{:08X}", current));
        core.poke32(kCurrentBuffer, current);
        const bool first = drawn == kBuffer0;
        const std::uint32_t packets = first ? kPackets0 : kPackets1;
        const std::vector<Call> calls = inBetween();
        ASSERT_TRUE(made) << lines;
        ASSERT_GE(calls.size(), 2u) << lines;
        EXPECT_EQ(calls[0].address, 0x80033C50u);
        EXPECT_EQ(calls[0].args, (std::array{drawn, first ? kTable0 : kTable1, first ? kFront0 : kFront1, packets}));
        // The replay must have moved the packet pointers to the drawn buffer and cleared
        // 0x800758B0 before the first gameplay step reads them.
        EXPECT_EQ(calls[1].args, (std::array{packets + 0x1C000, packets + 0x1C000, packets + 0x1C000, 0u}));
        // The answer combines a marker with the table's address, so success cannot be mistaken for
        // the 0 of a refusal.
        EXPECT_EQ(observed.result, psx::game::kReplayedHead | (first ? kTable0 : kTable1));
        EXPECT_EQ(core.read32(kCurrentBuffer), current) << "the retarget lives in the scope only";
        EXPECT_EQ(core.read32(0x800758B0), 0xC1EAu);
    }
}

TEST_F(SectionRig, TheGameplayStepsRunInOrderUnderTheirConditions) {
    setState(0);
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> words;
        std::vector<std::uint32_t> expected;
    };
    std::vector<std::uint32_t> noFirst = kGameplay;
    std::erase(noFirst, 0x80019300u);
    std::vector<std::uint32_t> third = kGameplay;
    // Index 3 puts the step after 0x80019300 and before 0x80019698.
    third.insert(third.begin() + 3, 0x80018908u);
    std::vector<std::uint32_t> letterbox = kGameplay;
    // Two from the end is just before 0x800189F0, the body's last step. The final entry is the
    // ordering-table routine, which belongs to the finish and not to the body.
    letterbox.insert(letterbox.end() - 2, 0x80018F30u);
    const std::vector<Case> cases{
        {"no condition", {}, kGameplay},
        {"0x80075690 set", {{0x80075690, 1}}, noFirst},
        {"0x80075714 set", {{0x80075714, 1}}, third},
        {"0x8007570C set", {{0x8007570C, 1}}, letterbox},
        {"0x800756C0 set", {{0x800756C0, 1}}, letterbox},
    };
    for (const Case& c : cases) {
        // All four words are cleared first, so each case runs with its own condition and no other.
        for (const std::uint32_t w : {0x80075690u, 0x80075714u, 0x8007570Cu, 0x800756C0u}) core.poke32(w, 0);
        for (const auto& [address, value] : c.words) core.poke32(address, value);
        const std::vector<Call> calls = inBetween();
        EXPECT_TRUE(made) << c.what << lines;
        EXPECT_EQ(addresses(calls), c.expected) << c.what;
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().args[0], 2048u) << "the table's buckets";
    }
    EXPECT_NE(lines.find("orvik1 section step 0x800189F0: returned"), std::string::npos) << lines;
}

TEST_F(SectionRig, APresentScreenFadeIsDrawnBeforeTheBodysLastStepAtTheReplaysFraction) {
    setState(0);
    motion.screen = {.value = 0x40, .present = true};
    const std::vector<Call> calls = inBetween(0.25f);
    ASSERT_TRUE(made) << lines;
    std::vector<std::uint32_t> expected = kGameplay;
    expected.insert(expected.end() - 2, 0x800190D4u);
    EXPECT_EQ(addresses(calls), expected);
    // Third from the end is the fade, followed by the last step and the table routine. It is
    // called with 2 and then the level three times, once for each colour channel.
    EXPECT_EQ(calls[calls.size() - 3].args, (std::array{2u, 0x40u, 0x40u, 0x40u}));
    EXPECT_EQ(motion.asked, (std::vector<std::optional<float>>{0.25f}));
}

TEST_F(SectionRig, EachStateDrawsItsRoutinesAndTheExitFogStatesFinishTheTableWithNoBuckets) {
    // Without this override state 7 would stop after the prologue, and its row in the table below
    // would fail.
    const psx::hle::InstallResult sound =
        psx::hle::tryInstallOverride(core, kSoundSlot, "sound slot", [](psx::Core&) {});
    ASSERT_TRUE(sound.installed);
    core.poke32(kFogSwitch, 1);
    core.poke32(kCutscene, 0);
    struct Case {
        std::uint32_t state;
        std::vector<std::uint32_t> body;
        std::uint32_t buckets;
    };
    const std::vector<Case> cases{
        {1, {0x8001A050}, 2048},         {9, {0x8001A050}, 2048},         {2, {0x8001A40C}, 0},
        {3, {0x8001A40C}, 0},            {6, {0x8001A40C}, 0},            {7, {0x8007B68C}, 0},
        {11, {0x8001D718}, 2048},        {12, {0x8001E24C}, 2048},        {14, {0x8001E9C8}, 2048},
        {13, {0x8007CEE4}, 2048},
    };
    for (const Case& c : cases) {
        setState(c.state);
        std::vector<std::uint32_t> expected{0x80033C50};
        expected.insert(expected.end(), c.body.begin(), c.body.end());
        expected.push_back(0x80016784);
        const std::vector<Call> calls = inBetween();
        EXPECT_TRUE(made) << "state " << c.state << lines;
        EXPECT_EQ(addresses(calls), expected) << "state " << c.state << ": the fill's call is skipped";
        if (!calls.empty()) EXPECT_EQ(calls.back().args[0], c.buckets) << "state " << c.state;
    }
}

TEST_F(SectionRig, TheFadedRangesDrawAPresentScreenFadeOnlyOnceTheyReachTheirEnd) {
    core.poke32(kCutscene, 0);
    motion.screen = {.value = 0x55, .present = true};
    for (const auto& [state, entry] : {std::pair{14u, 0x8001E9C8u}, {13u, 0x8007CEE4u}}) {
        SCOPED_TRACE(std::format("state {}", state));
        setState(state);
        // The end of the loop body leaves an address to refuse in this word, so it must be cleared
        // before the second state can run to its end.
        core.poke32(kRefuseAt, 0);
        motion.asked.clear();
        const std::vector<Call> faded = inBetween(0.75f);
        EXPECT_TRUE(made) << lines;
        ASSERT_EQ(addresses(faded), (std::vector<std::uint32_t>{0x80033C50, entry, 0x800190D4, 0x80016784}));
        EXPECT_EQ(faded[2].args, (std::array{2u, 0x55u, 0x55u, 0x55u}));
        EXPECT_EQ(motion.asked, (std::vector<std::optional<float>>{0.75f}));

        // A fade that does not return refuses the replay before the table is finished.
        core.poke32(kRefuseAt, 0x800190D4);
        // The range has already run and the fade is logged, but the table routine is missing: a
        // refusal here stops the replay before its finish.
        EXPECT_EQ(addresses(inBetween()), (std::vector<std::uint32_t>{0x80033C50, entry, 0x800190D4}));
        EXPECT_FALSE(made);

        // A range that does not reach its end draws no fade.
        core.poke32(kRefuseAt, entry);
        // The refused fade above also asked for a level, so the list is emptied to show that this
        // run asks for none.
        motion.asked.clear();
        EXPECT_EQ(addresses(inBetween()), (std::vector<std::uint32_t>{0x80033C50, entry}));
        EXPECT_FALSE(made);
        EXPECT_TRUE(motion.asked.empty());
    }
}

TEST_F(SectionRig, TheCreditsDrawThroughTheirFadeUpToProgress98) {
    setState(15);
    core.poke32(kCreditsFade, 1);
    motion.screen = {.value = 0x90, .present = true};
    // At 99 the credits take the other range, and the present screen fade is not drawn, although
    // its switch is set.
    core.poke32(kCredits, 99);
    EXPECT_EQ(addresses(inBetween()), (std::vector<std::uint32_t>{0x80033C50, 0x8001EB80, 0x80016784}));
    core.poke32(kCredits, 98);
    const std::vector<Call> faded = inBetween();
    EXPECT_TRUE(made) << lines;
    EXPECT_EQ(addresses(faded), (std::vector<std::uint32_t>{0x80033C50, 0x8007BFD0, 0x800190D4, 0x8007C1F8, 0x80016784}));
    ASSERT_EQ(faded.size(), 5u);
    EXPECT_EQ(faded[2].args, (std::array{2u, 0x90u, 0x90u, 0x90u})) << "the fade's step, not the game's call";
    // Without the fade switch the game's own call runs.
    core.poke32(kCreditsFade, 0);
    const std::vector<Call> plain = inBetween();
    ASSERT_EQ(addresses(plain),
              (std::vector<std::uint32_t>{0x80033C50, 0x8007BFD0, 0x800190D4, 0x8005F764, 0x8007C1F8, 0x80016784}));
    EXPECT_EQ(plain[2].args[0], 7u);
    // A fade step that does not return fails the credits after their range ran to its end.
    core.poke32(kCreditsFade, 1);
    core.poke32(kRefuseAt, 0x800190D4);
    const std::vector<Call> refused = inBetween();
    EXPECT_FALSE(made);
    // 0x8007C1F8 still runs after the refused fade, but the table routine does not, so the failure
    // is acted on only once the range is over.
    EXPECT_EQ(addresses(refused), (std::vector<std::uint32_t>{0x80033C50, 0x8007BFD0, 0x800190D4, 0x8007C1F8}));
}

TEST_F(SectionRig, TheSarvensFifthSubStateShrinksAtItsBreakAndResumesPastIt) {
    setState(8);
    core.poke32(kSubState, 5);
    std::vector<Call> calls = inBetween(0.5f);
    EXPECT_TRUE(made) << lines;
    // The run stops at 0x8001D31C, the shrink takes the place of that part, and the range goes on
    // at 0x8001D438. With sub-state 4 below, all three parts are logged and the shrink count stays
    // at 1.
    EXPECT_EQ(addresses(calls), (std::vector<std::uint32_t>{0x80033C50, 0x8001CFDC, 0x8001D438, 0x80016784}));
    EXPECT_EQ(motion.shrinks, 1);
    EXPECT_EQ(motion.asked, (std::vector<std::optional<float>>{0.5f}));
    EXPECT_EQ(observed.word(0x8007706C), 0x5EEDu) << "the shrink writes through the replay's scope";
    EXPECT_NE(lines.find("orvik1 section step 0x8001CFDC to 0x8001D644: reached"), std::string::npos) << lines;
    core.poke32(kSubState, 4);
    calls = inBetween();
    EXPECT_EQ(addresses(calls),
              (std::vector<std::uint32_t>{0x80033C50, 0x8001CFDC, 0x8001D31C, 0x8001D438, 0x80016784}));
    EXPECT_EQ(motion.shrinks, 1);
}

TEST_F(SectionRig, TheExitLevelSkipsItsCallsAndWithoutAFadeLevelItsFogBreakIsAPlainSkip) {
    setState(10);
    core.poke32(kFogSwitch, 0);
    // The skipped calls are 0x8005FDD8, 0x8005FA28 and 0x8005F764. With the fog switch set, only
    // the first is still skipped, as the next run shows.
    EXPECT_EQ(addresses(inBetween()), (std::vector<std::uint32_t>{0x80033C50, 0x8001C694, 0x80016784}))
        << "three calls skipped";
    core.poke32(kFogSwitch, 1);
    const std::vector<Call> calls = inBetween();
    EXPECT_TRUE(made) << lines;
    EXPECT_EQ(addresses(calls), (std::vector<std::uint32_t>{0x80033C50, 0x8001C694, 0x8005FA28, 0x8005F764, 0x80016784}));
    EXPECT_TRUE(chains.relinked.empty());
    EXPECT_EQ(observed.word(0x8007575C), 0u);
}

TEST_F(SectionRig, TheExitFogFillsThePacketWithTheFogColourAndEndsItsRelinkedChain) {
    setState(10);
    core.poke32(kFogSwitch, 1);
    core.poke32(0x80078A50, 0xA50);
    // Only the lowest byte is set, so the test can see that writing the colour into bytes 25 to 27
    // leaves byte 24 alone.
    core.poke32(kFogPacket + 24, 0x000000AA);
    core.poke32(kFogPacket + 28, 0x01000000 | (kTable0 & 0xFFFFFF));  // one word, then the table's chain
    motion.exit = {.value = 0x300, .present = true};
    const std::vector<Call> calls = inBetween(0.5f);
    ASSERT_TRUE(made) << lines;
    ASSERT_EQ(addresses(calls), (std::vector<std::uint32_t>{0x80033C50, 0x8001C694, 0x80017E54, 0x800608E0,
                                                            0x8005FA28, 0x8005F764, 0x80016784}));
    // The fourth argument is compared with itself, since the test makes no demand on it.
    EXPECT_EQ(calls[2].args, (std::array{0xA50u, 0u, 0x300u, calls[2].args[3]}));
    EXPECT_EQ(calls[3].args[0], kFogPacket + 28);
    EXPECT_EQ(calls[3].args[1], kFogPacket);
    EXPECT_EQ(calls[3].args[2], 0x345678AAu) << "bytes 25 to 27 hold the colour";
    EXPECT_EQ(observed.word(0x8007575C), 0x300u);
    // Only the low 24 bits change, from the table's address to the end marker. The word count of 1
    // in the top byte stays, so the packet still draws but the walk does not go on into the table.
    EXPECT_EQ(observed.word(kFogPacket + 28), 0x01FFFFFFu) << "the chain ends at the link";
    ASSERT_EQ(chains.relinked.size(), 1u);
    EXPECT_EQ(chains.relinked[0].head, kFogPacket + 28);
    EXPECT_EQ(chains.relinked[0].end - chains.relinked[0].first, 1u) << "the walk stops at the link";
    EXPECT_NE(lines.find("orvik1 exit fog fill 0x345678 at progress 768"), std::string::npos) << lines;
    // The link is cut only inside the scope; live RAM keeps the game's own chain.
    EXPECT_EQ(core.read32(kFogPacket + 28), 0x01000000 | (kTable0 & 0xFFFFFF));

    // A fog colour that does not return fails the exit level after the range; nothing is linked.
    core.poke32(kRefuseAt, 0x80017E54);
    const std::vector<Call> refused = inBetween(0.5f);
    EXPECT_FALSE(made);
    EXPECT_EQ(addresses(refused),
              (std::vector<std::uint32_t>{0x80033C50, 0x8001C694, 0x80017E54, 0x8005FA28, 0x8005F764}));
}

TEST_F(SectionRig, AFogPacketOutsideGuestMemoryRefusesTheReplayUntouched) {
    setState(10);
    core.poke32(kFogSwitch, 1);
    core.poke32(kFillPacket, 0x80A00000);
    motion.exit = {.value = 0x300, .present = true};
    // The second run shows that the refusal is counted, as the message then reads 2 so far. In
    // both runs the fog colour routine is not even called.
    for (int i = 0; i < 2; ++i) {
        const std::vector<Call> calls = inBetween();
        EXPECT_FALSE(made);
        EXPECT_EQ(addresses(calls), (std::vector<std::uint32_t>{0x80033C50, 0x8001C694, 0x8005FA28, 0x8005F764}));
    }
    EXPECT_TRUE(chains.relinked.empty());
    EXPECT_NE(lines.find("orvik1 exit fog packet 0x80A00000 lies outside guest memory; the replay is refused (2 so far)"),
              std::string::npos)
        << lines;
}

TEST_F(SectionRig, ARefusedStepOrRangeRefusesTheReplayAndRunsNothingAfterIt) {
    setState(0);
    core.poke32(kRefuseAt, 0x80019698);
    EXPECT_EQ(addresses(inBetween()), (std::vector<std::uint32_t>{0x80033C50, 0x800521C0, 0x80019300, 0x80019698}));
    EXPECT_FALSE(made);
    EXPECT_EQ(observed.result, 0u);
    EXPECT_NE(lines.find("orvik1 section step 0x80019698: refused"), std::string::npos) << lines;

    core.poke32(kRefuseAt, 0x80033C50);
    EXPECT_EQ(addresses(inBetween()), (std::vector<std::uint32_t>{0x80033C50})) << "a refused prologue draws nothing";
    EXPECT_EQ(observed.result, 0u);

    setState(1);
    core.poke32(kRefuseAt, 0x8001A050);
    EXPECT_EQ(addresses(inBetween()), (std::vector<std::uint32_t>{0x80033C50, 0x8001A050}));
    EXPECT_EQ(observed.result, 0u);
    EXPECT_NE(lines.find("orvik1 section step 0x8001A050 to 0x8001A334: refused"), std::string::npos) << lines;
}

TEST_F(SectionRig, StateSevenIsNotReplayedWhileItsSoundSlotIsGuestCode) {
    setState(7);
    // The switch is set so that the fog condition cannot be what stops the replay. The prologue
    // still runs, and the state is turned down only after it.
    core.poke32(kFogSwitch, 1);
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(addresses(inBetween()) == std::vector<std::uint32_t>{0x80033C50});
    EXPECT_FALSE(made);
    EXPECT_NE(lines.find("game state 7 is not replayed (2 so far)"), std::string::npos) << lines;
}

TEST_F(SectionRig, PreciseCameraAnglesRebuildTheCameraAndEveryReplaySpendsThem) {
    setState(0);
    core.poke32(0x8006CBF8, 0);     // sine at angle 0
    core.poke32(0x8006CC78, 4096);  // cosine at angle 0
    // The 40 bytes cover both matrices with their padding, at 0x80076DD0 and 0x80076DE4. The
    // pattern shows whether each element was written.
    for (std::uint32_t i = 0; i < 40; i += 4) core.poke32(0x80076DD0 + i, 0x77777777);
    state->keptCameraAngles = {0, 0, 0};
    state->keptCameraAnglesValid = true;
    state->replaySubStepRotations.push_back({.key = 1, .subStep = 2});
    inBetween();
    ASSERT_TRUE(made) << lines;
    // With all angles 0 the rotation is the identity, where 4096 stands for 1.0. The first matrix
    // also has its middle row scaled by 0.625, so 4096 becomes 2560, while the second keeps 4096.
    const std::array<std::uint16_t, 9> scaled{4096, 0, 0, 0, 2560, 0, 0, 0, 4096};
    const std::array<std::uint16_t, 9> unscaled{4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    for (std::uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(observed.half(0x80076DD0 + 2 * i), scaled[i]) << i;
        EXPECT_EQ(observed.half(0x80076DE4 + 2 * i), unscaled[i]) << i;
    }
    EXPECT_FALSE(state->keptCameraAnglesValid);
    EXPECT_TRUE(state->replaySubStepRotations.empty());

    // Without valid angles the game's matrices stand, and a refused replay spends them too.
    inBetween();
    // Element 4 is the one the scaling changes. It shows the fill pattern again because the first
    // replay's matrices were rolled back and the angles were already spent.
    EXPECT_EQ(observed.half(0x80076DD0 + 8), 0x7777u);
    state->keptCameraAnglesValid = true;
    core.poke32(kRefuseAt, 0x80033C50);
    inBetween();
    EXPECT_FALSE(made);
    EXPECT_FALSE(state->keptCameraAnglesValid);
}

TEST_F(SectionRig, AfterEachReplayTheMachineIsAsBefore) {
    core.poke32(kFogSwitch, 1);
    core.poke32(kFogPacket + 28, 0);
    motion.exit = {.value = 0x300, .present = true};
    for (const std::uint32_t s : {0u, 8u, 10u, 15u}) {
        setState(s);
        // The copy is taken after the state is set, so only the replay's own writes could make a
        // difference. inBetween also zeroes the log count later, so that word must already be 0
        // here for the comparison to hold.
        const std::vector<std::uint8_t> ram(core.ram.begin(), core.ram.end());
        const auto regs = core.regs;
        inBetween();
        EXPECT_TRUE(made) << "state " << s << lines;
        // Guards against a pass for the wrong reason: if the replay had written nothing, the
        // comparison with the restored RAM would prove nothing.
        EXPECT_NE(observed.inside, ram) << "state " << s << ": the replay wrote";
        EXPECT_TRUE(std::equal(ram.begin(), ram.end(), core.ram.begin())) << "state " << s;
        EXPECT_EQ(core.regs, regs) << "state " << s;
    }
}

}  // namespace
