// Guest calls from native code: the one-shot call with arguments and the resumable GuestCall.

#include <gtest/gtest.h>

#include "executor_fakes.hpp"
#include "machine/code_images.hpp"
#include "machine/guest_call/guest_call.hpp"
#include "machine_fakes.hpp"
#include "pal_gpu.hpp"

namespace {

using executor_test::captureLog;
using psx::ExecutionResult;
using psx::ExitKind;
using psx::GuestCall;
using State = psx::GuestCallTurn::State;

// Without their segment bits these are 0x12000 and 0x15008, both inside the code image the machine
// registers.
constexpr std::uint32_t kEntry = 0x80012000;
constexpr std::uint32_t kReturn = 0x80015008;

// A machine with a scripted guest dispatch and one code image at 0x10000-0x20000.
struct Machine {
    // Declared before `core`, which is a reference into this object and is initialized from it.
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    executor_test::FakeRegistry* registry = nullptr;

    // The Core takes ownership of the fake registry; the raw pointer kept here stays usable as
    // long as the Core holds it. The code image is needed because GuestCall::begin ends the
    // process for an entry outside every loaded image.
    Machine() {
        auto fake = std::make_unique<executor_test::FakeRegistry>();
        registry = fake.get();
        core.overrideRegistry = std::move(fake);
        core.codeImages().add("test image", psx::packRange(0x10000, 0x20000), 0);
    }

    // Replaces whatever is still queued, so results left from an earlier script cannot leak into
    // the next step.
    void script(std::initializer_list<ExecutionResult> results) { registry->results.assign(results); }
};

struct GuestCallFixture : testing::Test, Machine {};

ExecutionResult ran(ExitKind kind, std::uint32_t pc, std::uint64_t cycles, std::string text = {}) {
    return {kind, pc, cycles, std::move(text)};
}

// Five is the first count that does not fit a0 to a3. The refusal comes back as a Fault at the
// entry, and the empty run list shows that nothing was dispatched.
TEST_F(GuestCallFixture, MoreThanFourArgumentsAreRefusedBeforeAnyGuestCodeRuns) {
    const std::uint32_t args[] = {1, 2, 3, 4, 5};
    ExecutionResult result;
    const std::string log = captureLog("", [&] { result = psx::dispatchGuestWithArguments(core, kEntry, args, {}); });
    EXPECT_NE(log.find("[guest-call:error] refused 5 guest arguments; R3000 call ABI supports at most four"),
              std::string::npos)
        << log;
    EXPECT_EQ(result.kind, ExitKind::Fault);
    EXPECT_EQ(result.pc, kEntry);
    EXPECT_EQ(result.text, "too many guest arguments");
    EXPECT_TRUE(registry->runs.empty());
}

// Registers 4 to 7 are a0 to a3. Two arguments overwrite 4 and 5, while 6 and 7 keep the values
// set beforehand. The recorded a0 is taken at the start of the run, so it shows that the arguments
// were in place before the dispatch.
TEST_F(GuestCallFixture, ArgumentsFillA0OnwardsAndTheOtherArgumentRegistersStay) {
    core.regs[6] = 0x66;
    core.regs[7] = 0x77;
    script({ran(ExitKind::GuestReturn, kReturn, 40)});
    const std::uint32_t args[] = {0x11, 0x22};
    const ExecutionResult result = psx::dispatchGuestWithArguments(core, kEntry, args, {100, 1});
    EXPECT_EQ(result.kind, ExitKind::GuestReturn);
    EXPECT_EQ(core.regs[4], 0x11u);
    EXPECT_EQ(core.regs[5], 0x22u);
    EXPECT_EQ(core.regs[6], 0x66u);
    EXPECT_EQ(core.regs[7], 0x77u);
    ASSERT_EQ(registry->runs.size(), 1u);
    EXPECT_EQ(registry->runs[0].how, "dispatchGuest");
    EXPECT_EQ(registry->runs[0].a0, 0x11u);
    EXPECT_EQ(registry->runs[0].budget.cycles, 100u);
}

// A returned run just answers true. For any other exit the answer is false and the log line is put
// together from the label, the name of the exit kind, the pc, the cycles and the run's own text.
TEST_F(GuestCallFixture, RequireReturnNamesTheLabelAndHowTheRunEnded) {
    EXPECT_TRUE(psx::requireReturn(ran(ExitKind::GuestReturn, kReturn, 1), "vsync"));
    bool answer = true;
    const std::string log = captureLog("", [&] {
        answer = psx::requireReturn(ran(ExitKind::BudgetExhausted, 0x80012340, 566206, "cycle budget exhausted"), "vsync");
    });
    EXPECT_FALSE(answer);
    EXPECT_NE(log.find("[executor:error] vsync required a completed guest call, but execution exited as "
                       "budget-exhausted at 0x80012340 after 566206 cycles: cycle budget exhausted"),
              std::string::npos)
        << log;
}

// guestCall has no failure result for its caller to look at. The block runs in a child process, so
// the scripted Fault is used up there and this process's registry stays empty.
TEST_F(GuestCallFixture, AGuestCallThatDoesNotReturnEndsTheProcess) {
    EXPECT_DEATH(
        {
            script({ran(ExitKind::Fault, kEntry, 0, "boom")});
            psx::guestCall(core, kEntry, {}, {10, 1}, "title loop");
        },
        "title loop required a completed guest call");
}

// The budget uses one number for both cycles and host dispatches, and it depends on the GPU's
// video standard: 566206 on the default machine and 680834 on the PAL one. Inside the scope the
// two numbers can differ, as 1234 and 5 do.
TEST_F(GuestCallFixture, DefaultBudgetIsOneDisplayFieldUnlessAScopeSetsOne) {
    EXPECT_EQ(psx::defaultGuestCallBudget(core).cycles, 566206u);
    EXPECT_EQ(psx::defaultGuestCallBudget(core).hostDispatches, 566206u);
    {
        psx::ScopedGuestBudget scope(core.runStop(), {1234, 5});
        EXPECT_EQ(psx::defaultGuestCallBudget(core).cycles, 1234u);
        EXPECT_EQ(psx::defaultGuestCallBudget(core).hostDispatches, 5u);
    }
    auto pal = psx::makeGameHardware(nullptr, psx::testing::makePalGpu);
    EXPECT_EQ(psx::defaultGuestCallBudget(pal->core).cycles, 680834u);
    EXPECT_EQ(psx::defaultGuestCallBudget(pal->core).hostDispatches, 680834u);
}

// begin() runs no guest code. It writes ra straight into the Core and leaves the call pending with
// the entry as its resume pc.
TEST_F(GuestCallFixture, BeginArmsTheCallAndSetsTheReturnAddress) {
    GuestCall call;
    EXPECT_EQ(call.begin(core, "loop", kEntry, kReturn, 0), kEntry);
    EXPECT_TRUE(call.pending());
    EXPECT_EQ(call.resumePc(), kEntry);
    EXPECT_EQ(core.regs[psx::kRegRa], kReturn);
}

// The first message names the pending call's entry and its resume pc, which are still equal
// because no turn has run. In the second block the entry's offset 0x190000 lies far beyond the
// image's end at 0x20000.
TEST_F(GuestCallFixture, MisusedBeginsEndTheProcess) {
    EXPECT_DEATH(
        {
            GuestCall call;
            call.begin(core, "loop", kEntry, kReturn, 0);
            call.begin(core, "loop", 0x80013000, kReturn, 0);
        },
        "loop began a second call at 0x80013000 while 0x80012000 is still suspended at 0x80012000");
    EXPECT_DEATH(
        {
            GuestCall call;
            call.begin(core, "driver", 0x80190000, kReturn, 0);
        },
        "driver: guest entry 0x80190000 is in NO loaded code image");
}

// One call is followed through three turns costing 500, 300 and 50 cycles. Budget exhaustion and a
// frame boundary both suspend it; only a guest return completes it. Turn and cycle counts add up
// over the whole call, so the last turn reports 3 and 850.
TEST_F(GuestCallFixture, TurnsSuspendOnBudgetAndResumeWhereTheyStopped) {
    GuestCall call;
    call.begin(core, "loop", kEntry, kReturn, 0);
    script({ran(ExitKind::BudgetExhausted, 0x80012100, 500), ran(ExitKind::FrameBoundary, 0x80012200, 300),
            ran(ExitKind::GuestReturn, kReturn, 50)});
    core.regs[2] = 0xAAAA;

    psx::GuestCallTurn turn = call.turn();
    EXPECT_EQ(turn.state, State::Suspended);
    EXPECT_EQ(turn.pc, 0x80012100u);
    EXPECT_EQ(turn.turns, 1u);
    EXPECT_EQ(turn.cycles, 500u);
    EXPECT_EQ(turn.kind, ExitKind::BudgetExhausted);
    // The first turn dispatches the entry. Later turns continue through runGuestAt at the pc where
    // the previous one stopped.
    EXPECT_EQ(registry->runs[0].how, "dispatchGuest");
    EXPECT_EQ(registry->runs[0].budget.cycles, 566206u) << "no budget given: the default";

    core.regs[2] = 0xBBBB;  // native code between turns; the suspended registers come back
    // The first argument is the overridden routine, absent here; the second replaces the default
    // budget for this turn only.
    turn = call.turn(std::nullopt, psx::GuestBudget{700, 2});
    EXPECT_EQ(turn.state, State::Suspended);
    EXPECT_EQ(turn.kind, ExitKind::FrameBoundary);
    EXPECT_EQ(registry->runs[1].how, "runGuestAt");
    EXPECT_EQ(registry->runs[1].pc, 0x80012100u);
    EXPECT_EQ(registry->runs[1].budget.cycles, 700u);

    // v0 changes inside the last run, so the return value must be read after that run and not from
    // the registers saved at the last suspension.
    registry->effect = [](psx::Core& c) { c.regs[2] = 0x1234; };
    turn = call.turn();
    EXPECT_EQ(turn.state, State::Returned);
    EXPECT_EQ(turn.returnValue, 0x1234u);
    EXPECT_EQ(turn.turns, 3u);
    EXPECT_EQ(turn.cycles, 850u);
    EXPECT_FALSE(call.pending());
    EXPECT_EQ(core.guestCallStats.completed, 1u);
    EXPECT_EQ(core.guestCallStats.deepest, 3u);
}

// Three values compete for a0: 0x40 left by the first run, 0x99 written to the Core between turns,
// and 0x41 written into the snapshot. The second run starts with 0x41, so the snapshot is loaded
// over the live registers and edits to it count.
TEST_F(GuestCallFixture, TheSnapshotOfASuspendedTurnIsLoadedByTheNext) {
    GuestCall call;
    call.begin(core, "loop", kEntry, kReturn, 0);
    registry->effect = [](psx::Core& c) { c.regs[4] = 0x40; };
    script({ran(ExitKind::BudgetExhausted, 0x80012100, 500), ran(ExitKind::BudgetExhausted, 0x80012100, 500)});
    call.turn();
    registry->effect = nullptr;
    core.regs[4] = 0x99;
    EXPECT_EQ(call.suspendedRegister(4), 0x40u);
    call.setSuspendedRegister(4, 0x41);
    call.turn();
    EXPECT_EQ(registry->runs[1].a0, 0x41u);
}

// Two limits are checked: a call that has begun but not yet turned has no snapshot at all, and a
// suspended one has registers 0 to 31, so 32 is one too many.
TEST_F(GuestCallFixture, RegistersOutsideASuspendedTurnAreMisuse) {
    EXPECT_DEATH(
        {
            GuestCall call;
            call.begin(core, "loop", kEntry, kReturn, 0);
            call.suspendedRegister(4);
        },
        "loop: no suspended turn holds register 4");
    EXPECT_DEATH(
        {
            GuestCall call;
            call.begin(core, "loop", kEntry, kReturn, 0);
            script({ran(ExitKind::BudgetExhausted, 0x80012100, 500)});
            call.turn();
            call.setSuspendedRegister(32, 1);
        },
        "loop: no suspended turn holds register 32");
}

// With a cap of 3 the third turn still runs and suspends; the fourth is refused. The refusal
// repeats the pc, kind and count of the last real turn, and the run list stays at three. A cap of
// 0 means no limit, which the hundred turns of the second call show.
TEST_F(GuestCallFixture, ATurnCapRefusesTheTurnAfterItWithoutRunning) {
    GuestCall call;
    call.begin(core, "loop", kEntry, kReturn, 3);
    for (int i = 0; i < 3; ++i) registry->results.push_back(ran(ExitKind::BudgetExhausted, 0x80012100, 10));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(call.turn().state, State::Suspended) << i;
    const psx::GuestCallTurn refused = call.turn();
    EXPECT_EQ(refused.state, State::Failed);
    EXPECT_EQ(refused.text, "the call reached its turn cap");
    EXPECT_EQ(refused.kind, ExitKind::BudgetExhausted);
    EXPECT_EQ(refused.pc, 0x80012100u);
    EXPECT_EQ(refused.turns, 3u);
    EXPECT_EQ(registry->runs.size(), 3u);

    GuestCall uncapped;
    uncapped.begin(core, "loop2", kEntry, kReturn, 0);
    for (int i = 0; i < 100; ++i) registry->results.push_back(ran(ExitKind::BudgetExhausted, 0x80012100, 10));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(uncapped.turn().state, State::Suspended) << i;
}

// A turn that uses up its budget without a single guest cycle has made no progress, and resuming
// it again and again could go on forever, so it is a failure. One cycle is enough to count as
// progress. The failed call remains pending and can be turned again.
TEST_F(GuestCallFixture, ABudgetExitWithoutGuestCyclesFailsButOneCycleSuspends) {
    GuestCall call;
    call.begin(core, "loop", kEntry, kReturn, 0);
    script({ran(ExitKind::BudgetExhausted, 0x80012100, 0), ran(ExitKind::BudgetExhausted, 0x80012104, 1)});
    psx::GuestCallTurn turn = call.turn();
    EXPECT_EQ(turn.state, State::Failed);
    EXPECT_EQ(turn.text, "the guest call exhausted a host turn having consumed no guest cycles");
    EXPECT_TRUE(call.pending());
    turn = call.turn();
    EXPECT_EQ(turn.state, State::Suspended);
    EXPECT_EQ(turn.pc, 0x80012104u);
}

// A HostService exit is neither a suspension nor a return. The turn's text joins the name of the
// exit kind with the run's own text, here "break".
TEST_F(GuestCallFixture, OtherExitsFailTheTurnAndLeaveTheCallPending) {
    GuestCall call;
    call.begin(core, "loop", kEntry, kReturn, 0);
    script({ran(ExitKind::HostService, 0x80012344, 30, "break")});
    const psx::GuestCallTurn turn = call.turn();
    EXPECT_EQ(turn.state, State::Failed);
    EXPECT_EQ(turn.kind, ExitKind::HostService);
    EXPECT_EQ(turn.text, "the guest call exited as host-service: break");
    EXPECT_TRUE(call.pending());
}

// No run happened, yet `kind` still holds BudgetExhausted, so a caller has to look at `state`
// before reading anything into `kind`.
TEST_F(GuestCallFixture, ACallThatIsNotPendingCannotTurn) {
    GuestCall call;
    const psx::GuestCallTurn turn = call.turn();
    EXPECT_EQ(turn.state, State::Failed);
    EXPECT_EQ(turn.text, "resumed a guest call that is not pending");
    EXPECT_EQ(turn.kind, ExitKind::BudgetExhausted);
    EXPECT_TRUE(registry->runs.empty());
}

// The routine is passed to every turn. The first run starts at the routine's address and the
// second at 0x80012100, both through runOriginal; without the routine the second turn would go
// through runGuestAt.
TEST_F(GuestCallFixture, AnOverriddenRoutineRunsItsGuestBodyOnEveryTurn) {
    GuestCall call;
    call.begin(core, "diff", kEntry, kReturn, 0);
    script({ran(ExitKind::BudgetExhausted, 0x80012100, 10), ran(ExitKind::GuestReturn, kReturn, 5)});
    call.turn(psx::OverriddenRoutine{kEntry});
    call.turn(psx::OverriddenRoutine{kEntry});
    ASSERT_EQ(registry->runs.size(), 2u);
    EXPECT_EQ(registry->runs[0].how, "runOriginal");
    EXPECT_EQ(registry->runs[0].pc, kEntry);
    EXPECT_EQ(registry->runs[1].how, "runOriginal");
    EXPECT_EQ(registry->runs[1].pc, 0x80012100u);
}

// ra is set first because runToReturn is not given a return address. Budget exits are resumed
// inside the one call and their cycles summed: 10 + 5 + 3 = 18. A frame boundary is not resumed
// but handed to the caller, with the cycles so far, 10 + 4 = 14.
TEST_F(GuestCallFixture, RunToReturnResumesWhileTurnsRunOutOfBudget) {
    core.regs[psx::kRegRa] = kReturn;
    script({ran(ExitKind::BudgetExhausted, 0x80012100, 10), ran(ExitKind::BudgetExhausted, 0x80012200, 5),
            ran(ExitKind::GuestReturn, kReturn, 3)});
    const ExecutionResult result = GuestCall::runToReturn(core, "diff", psx::OverriddenRoutine{kEntry});
    EXPECT_EQ(result.kind, ExitKind::GuestReturn);
    EXPECT_EQ(result.pc, kReturn);
    EXPECT_EQ(result.cycles, 18u);
    EXPECT_EQ(registry->runs.size(), 3u);

    script({ran(ExitKind::BudgetExhausted, 0x80012100, 10), ran(ExitKind::FrameBoundary, 0x80012300, 4)});
    const ExecutionResult yielded = GuestCall::runToReturn(core, "diff", psx::OverriddenRoutine{kEntry});
    EXPECT_EQ(yielded.kind, ExitKind::FrameBoundary);
    EXPECT_EQ(yielded.pc, 0x80012300u);
    EXPECT_EQ(yielded.cycles, 14u);
}

// The cycle count needs more than 32 bits, so a section that kept only the low word would load as
// 5. The second machine registers the same code image and has its own registry, which must receive
// the resumed run.
TEST_F(GuestCallFixture, TheStateSectionCarriesASuspendedCallIntoAnotherMachine) {
    GuestCall call;
    call.begin(core, "title loop", kEntry, kReturn, 7);
    registry->effect = [](psx::Core& c) { c.regs[17] = 0x1717; };
    script({ran(ExitKind::BudgetExhausted, 0x80012100, 0x1'0000'0005)});
    call.turn();
    const std::vector<std::uint8_t> section = call.saveState();
    // The parts are the label's length, the ten characters of the label, seven 32-bit words, the
    // length of the register block, its 140 bytes and one last byte: 187 in all.
    ASSERT_EQ(section.size(), 4 + 10 + 7 * 4 + 4 + 140 + 1u);
    EXPECT_EQ(section[0], 10u);
    EXPECT_EQ(section[4], 't');

    Machine other;
    GuestCall loaded;
    ASSERT_TRUE(loaded.loadState(other.core, section).has_value());
    EXPECT_TRUE(loaded.pending());
    EXPECT_EQ(loaded.label(), "title loop");
    EXPECT_EQ(loaded.resumePc(), 0x80012100u);
    EXPECT_EQ(loaded.turns(), 1u);
    EXPECT_EQ(loaded.cycles(), 0x1'0000'0005u);
    EXPECT_EQ(loaded.suspendedRegister(17), 0x1717u);
    // Saving the loaded call again must give the same bytes, which also covers the fields that
    // have no accessor checked here.
    EXPECT_EQ(loaded.saveState(), section);

    other.script({ran(ExitKind::GuestReturn, kReturn, 1)});
    EXPECT_EQ(loaded.turn().state, State::Returned);
    EXPECT_EQ(other.registry->runs[0].how, "runGuestAt") << "the loaded call runs on the loading machine";
}

// Each copy is damaged in one place: a byte missing at the end, a label length that is too large,
// a wrong register block length, and a byte too many. The target has never begun a call, so it
// must still not be pending after the refusals.
TEST_F(GuestCallFixture, ABrokenSectionIsRefusedAndChangesNothing) {
    GuestCall call;
    call.begin(core, "loop", kEntry, kReturn, 0);
    std::vector<std::uint8_t> section = call.saveState();

    GuestCall target;
    std::vector<std::uint8_t> shortSection(section.begin(), section.end() - 1);
    const auto refused = target.loadState(core, shortSection);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find("guest call"), std::string::npos);
    EXPECT_FALSE(target.pending());

    std::vector<std::uint8_t> hugeLabel = section;
    // The length is stored low byte first, so changing byte 3 turns 4 into 0x7F000004.
    hugeLabel[3] = 0x7F;  // a label far longer than the section
    EXPECT_FALSE(target.loadState(core, hugeLabel).has_value());

    std::vector<std::uint8_t> badSnapshot = section;
    // The index skips the label length, the four characters of "loop" and the seven words, which
    // gives byte 36, the low byte of the block length.
    badSnapshot[4 + 4 + 7 * 4] = 136;  // the register block is 140 bytes
    EXPECT_FALSE(target.loadState(core, badSnapshot).has_value());

    std::vector<std::uint8_t> trailing = section;
    trailing.push_back(0);
    EXPECT_FALSE(target.loadState(core, trailing).has_value());
    EXPECT_FALSE(target.pending());
}

}  // namespace
