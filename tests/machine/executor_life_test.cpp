// The executor's life around its runs: the recompiler made on first use and at most eight of
// them per process, the shutdown report, the watchdog's view, the callbacks' invariant, the
// invalidation entry points, the reach report and the store observer's arming.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "executor_machine.hpp"
#include "machine/shadowed_word.hpp"
#include "machine/store_run.hpp"

namespace {

using executor_test::captureLog;
using executor_test::kCode;
using psx::ExecutionResult;
using psx::ExitKind;
using psx::InvalidationSource;
using Status = psx::Executor::ObserverStatus;

struct ExecutorLife : testing::Test, executor_test::ExecutorMachine {};

// The limit is shared by the whole process, so the machines are kept alive in a vector to hold all
// eight slots. The ninth is refused inside its first run, which answers a Fault and counts it
// instead of ending the process.
TEST(ExecutorLimits, TheNinthLiveMachineIsRefusedAndNeverRetried) {
    std::vector<std::unique_ptr<executor_test::ExecutorMachine>> machines;
    for (int i = 0; i < 8; ++i) {
        machines.push_back(std::make_unique<executor_test::ExecutorMachine>());
        ASSERT_TRUE(machines.back()->executor.ensureInit()) << i;
    }
    executor_test::ExecutorMachine ninth;
    ExecutionResult result;
    std::string log = captureLog("", [&] { result = ninth.run(); });
    EXPECT_NE(log.find("[executor:error] refusing to initialize a 9. recompiler machine in one process (8 already live)"),
              std::string::npos)
        << log;
    EXPECT_EQ(result.kind, ExitKind::Fault);
    EXPECT_EQ(result.text, "Recompiler initialization failed");
    EXPECT_EQ(ninth.executor.stats().faults, 1u);

    // Destroying a machine gives its slot back. The refused executor remembers its failure: it
    // answers the same Fault without logging a second attempt.
    machines.pop_back();  // a slot is free now, but the ninth machine does not try again
    log = captureLog("", [&] { result = ninth.run(); });
    EXPECT_EQ(log.find("refusing"), std::string::npos) << log;
    EXPECT_EQ(result.text, "Recompiler initialization failed");
    EXPECT_FALSE(ninth.executor.ensureInit());

    executor_test::ExecutorMachine later;
    EXPECT_TRUE(later.executor.ensureInit()) << "a machine made afterwards gets the free slot";
}

// The guards are made before the machine because the executor hands over its context when the
// recompiler is created. Both pointers lead into the recompiler's own state, so they have to be
// gone once the machine is destroyed.
TEST(ExecutorLimits, TheWatchdogSeesTheCurrentBlockAndTheRegistersWhileTheRecompilerLives) {
    executor_test::FakeGuards guards;
    auto machine = std::make_unique<executor_test::ExecutorMachine>();
    EXPECT_EQ(guards.pcLocation, nullptr) << "no recompiler before the first run";
    ASSERT_TRUE(machine->executor.ensureInit());
    ASSERT_NE(guards.registers, nullptr);
    EXPECT_EQ(guards.registers, psx::rec::recompilerRegisters(machine->executor.recompiler())->gpr.data());
    machine->load("break 1, 0");
    machine->run();
    // Read through the pointer, not from a stored copy: the pc changes as blocks are entered, and
    // after this run the last block is the one at kCode.
    EXPECT_EQ(*guards.pcLocation, kCode);
    machine.reset();
    EXPECT_EQ(guards.pcLocation, nullptr);
    EXPECT_EQ(guards.registers, nullptr);
}

// A GTE command reaches the host without compiled code handing the ring anything: the pc the
// watchdog reads there is the block compiled code entered last, which in the loop's later rounds
// no callback saw.
struct PcAtEachCommand final : executor_test::FakeGte {
    // The pc is read at the moment of each command, through the pointer the executor registered,
    // so `pcs` shows what a watchdog looking right then would see.
    explicit PcAtEachCommand(const executor_test::FakeGuards& guards) : guards(guards) {}
    void execute(std::uint32_t word) override {
        FakeGte::execute(word);
        pcs.push_back(*guards.pcLocation);
    }
    const executor_test::FakeGuards& guards;
    std::vector<std::uint32_t> pcs;
};

TEST(ExecutorLimits, TheWatchdogSeesTheBlockCompiledCodeEnteredLast) {
    executor_test::FakeGuards guards;
    executor_test::ExecutorMachine machine;
    auto gte = std::make_unique<PcAtEachCommand>(guards);
    // Taken before the move: the Core owns the fake afterwards, and this reference remains good as
    // long as the machine lives.
    const PcAtEachCommand& commands = *gte;
    machine.core.gte = std::move(gte);
    machine.load(R"(
    ori $t0, $zero, 3
first:                       # kCode + 4, entered from the second round on
    cop2 0x0180001
    j second
    addiu $t0, $t0, -1
second:                      # kCode + 16
    cop2 0x0180001
    bnez $t0, first
    nop
    break 1, 0
)");
    // $t0 is 3 at the start and drops by one in the delay slot of each `j second`. The branch back
    // is taken at 2 and at 1 and falls through at 0. That makes three rounds with two commands
    // each, six pcs in all.
    ASSERT_EQ(machine.run().kind, ExitKind::HostService);
    // The first round's first command lies in the block at kCode.
    const std::vector<std::uint32_t> expected = {kCode, kCode + 16, kCode + 4, kCode + 16, kCode + 4, kCode + 16};
    // The first command sits at kCode + 4 but belongs to the block entered at kCode. Later rounds
    // jump to `first` directly, so from then on the same command reports kCode + 4.
    EXPECT_EQ(commands.pcs, expected);
}

// One run before the shutdown gives calls=1 in the report. The recompiler is released as well, so
// the executor answers null for it afterwards.
TEST_F(ExecutorLife, ShutdownWritesTheStatisticsLines) {
    load("break 1, 0");
    run();
    const std::string log = captureLog("", [&] { executor.shutdown(); });
    EXPECT_EQ(executor_test::countOf(log, "[guest] shutdown: "), 5u) << log;
    EXPECT_NE(log.find("shutdown: guest: calls=1 "), std::string::npos) << log;
    EXPECT_EQ(executor.recompiler(), nullptr);
}

// The program jumps to 0x1F000000, which is outside RAM. One such fallback is enough to turn all
// five shutdown lines into warnings.
TEST_F(ExecutorLife, ShutdownWarnsWhenTheRecompilerFellBack) {
    load(R"(
    lui $t0, 0x1F00
    jr $t0
    nop
)");
    run();  // the default limit admits the unsafe fetch
    ASSERT_EQ(executor.stats().fallbackCalls, 1u);
    const std::string log = captureLog("", [&] { executor.shutdown(); });
    EXPECT_EQ(executor_test::countOf(log, "[guest:warn] shutdown: "), 5u) << log;
}

// The recompiler is created first, so what the callbacks lack is an active run and not the
// recompiler itself.
TEST_F(ExecutorLife, CallbacksOutsideARunAreABrokenInvariant) {
    ASSERT_TRUE(executor.ensureInit());
    EXPECT_DEATH(executor.onBlockEntry(kCode), "Recompiler callback reached outside recompilerExecute");
    EXPECT_DEATH(executor.onFallbackRequest(1, kCode), "Recompiler callback reached outside recompilerExecute");
}

// Only ranges that compiled code was built from reach the recompiler; every call counts.
TEST_F(ExecutorLife, InvalidationsAreCountedBySourceAndReachTheRecompilerOnceItHoldsCodeThere) {
    EXPECT_FALSE(executor.invalidate(0x10000, 0x10010, psx::InvalidationSource::Native));
    load("break 1, 0");
    run();
    const std::uint64_t callsBefore = psx::rec::recompilerCounters(executor.recompiler())->invalidationCalls;
    const std::uint64_t countedBefore = executor.stats().invalidations;
    EXPECT_TRUE(executor.invalidate(0x10000, 0x10010, psx::InvalidationSource::Native));
    EXPECT_TRUE(executor.invalidate(0x10010, 0x10010, psx::InvalidationSource::Native)) << "empty: nothing dropped";
    EXPECT_TRUE(executor.invalidate(0x180000, 0x180010, psx::InvalidationSource::Native)) << "no code there";
    executor.invalidateAll(psx::InvalidationSource::Savestate);
    EXPECT_EQ(executor.invalidations(psx::InvalidationSource::Native), 4u);
    EXPECT_EQ(executor.invalidations(psx::InvalidationSource::Savestate), 1u);
    EXPECT_EQ(executor.stats().invalidations, countedBefore + 4);
    EXPECT_EQ(psx::rec::recompilerCounters(executor.recompiler())->invalidationCalls, callsBefore + 1);
}

// Ends the run, then the routine that adds v0 = 1 to s0; the tests overwrite its first word, at
// `patched`, with an addiu of 100.
constexpr std::string_view kPatchedRoutine = R"(
    break 1, 0
patched:
    addiu $v0, $zero, 1
    jr $ra
    addu $s0, $s0, $v0
)";

// $t1 is built as 0x24020064, the new instruction. The first call adds 1 to $s0, in the delay slot
// of `jr $ra`; the second, after the store, adds 100. If the old block were still in use the sum
// would be 2 instead of 101.
TEST_F(ExecutorLife, GuestStoresIntoCodeDropItSoTheNewCodeRuns) {
    // The program overwrites the word at `patched` with an addiu of 100, then runs it.
    load(std::string(R"(
    lui $t1, 0x2402
    ori $t1, $t1, 100        # addiu $v0, $zero, 100
    la $t2, patched
    jal patched
    nop
    sw $t1, 0($t2)
    jal patched
    nop)") + std::string(kPatchedRoutine));
    const ExecutionResult result = run();
    ASSERT_EQ(result.kind, ExitKind::HostService) << result.text;
    // The program runs on into the routine's leading `break`, which ends it after both calls.
    EXPECT_EQ(core.regs[psx::kRegS0], 101u);
    EXPECT_GE(executor.invalidations(psx::InvalidationSource::Cpu), 1u);
}

// Native code stores through the memory API outside any run; the code it writes over goes too.
TEST(ExecutorStores, StoresFromOutsideTheRunDropTheCodeTheyWriteInto) {
    // Three words come before the routine: `jal`, `nop` and `break`, 12 bytes in all.
    constexpr std::uint32_t kPatched = kCode + 12;
    struct Case {
        const char* name;
        // Memory is little-endian, so the immediate is the instruction's low half at the lower
        // address. Writing 0x0064 or just the byte 0x64 at the same address changes 1 to 100 and
        // leaves the opcode and register fields alone.
        void (*patch)(psx::Core&);  // turns `addiu $v0, $zero, 1` into an addiu of 100
    };
    const Case cases[] = {
        {"word", [](psx::Core& core) { core.write32(kPatched, 0x24020064, InvalidationSource::MappedStore); }},
        {"halfword", [](psx::Core& core) { core.write16(kPatched, 0x0064, InvalidationSource::MappedStore); }},
        {"byte", [](psx::Core& core) { core.write8(kPatched, 0x64, InvalidationSource::MappedStore); }},
        {"word with its record",
         [](psx::Core& core) { psx::writeShadowedWord(core, kPatched, 0x24020064, {}, InvalidationSource::MappedStore); }},
        // From the page below the code up to the patched word, the words between as they were.
        {"run of words across a page",
         [](psx::Core& core) {
             // The run starts at kCode - 8: two words below the code, then `jal`, `nop` and
             // `break` as read back, and the sixth word is the patched one.
             std::array<std::uint32_t, 6> run{};
             for (std::uint32_t i = 0; i < run.size(); ++i) run[i] = core.read32(kPatched - 20 + 4 * i);
             run.back() = 0x24020064;
             ASSERT_TRUE(psx::storeRun(core, kPatched - 20, run, InvalidationSource::MappedStore));
         }},
        {"run of halfwords",
         [](psx::Core& core) {
             const std::array<std::uint16_t, 1> run{0x0064};
             ASSERT_TRUE(psx::storeRun(core, kPatched, run, InvalidationSource::MappedStore));
         }},
        // Saved for the level's rollback, the run still drops the code it writes over.
        {"run of words inside an undo level",
         [](psx::Core& core) {
             // The level is left open here so that the second run happens inside it. The second
             // word of the run is read back and stays `jr $ra`.
             core.undoLog.push();
             const std::array<std::uint32_t, 2> run{0x24020064, core.read32(kPatched + 4)};
             ASSERT_TRUE(psx::storeRun(core, kPatched, run, InvalidationSource::MappedStore));
         }},
    };
    for (const Case& c : cases) {
        // A new machine for each case, so that neither compiled blocks nor patched memory carry
        // over from the one before.
        executor_test::ExecutorMachine m;
        m.core.preciseShadow.setEnabled(true);
        m.load(std::string(R"(
    jal patched
    nop)") + std::string(kPatchedRoutine));
        ASSERT_EQ(m.run().kind, ExitKind::HostService) << c.name;
        c.patch(m.core);
        ASSERT_EQ(m.run().kind, ExitKind::HostService) << c.name;
        EXPECT_EQ(m.core.regs[psx::kRegS0], 101u) << c.name;
        // Only the undo case leaves a level open. It is closed after the checks, since rolling
        // back would take the patch away again.
        if (m.core.undoLog.levelOpen()) m.core.undoLog.pop();
    }
}

// The store that patches the code has run compiled into data before, so it is compiled code's own
// store that meets the code: it must still drop the code it wrote into.
TEST_F(ExecutorLife, CompiledStoresIntoCodeDropItSoTheNewCodeRuns) {
    load(R"(
    lui $t1, 0x2402
    ori $t1, $t1, 2          # addiu $v0, $zero, 2
    lui $t6, 0x8010          # data
    la $t5, patched
    subu $t5, $t5, $t6
    ori $s2, $zero, 10
    move $s0, $zero
again:
    jal patched
    nop
    addiu $s2, $s2, -1
    slti $t3, $s2, 5         # from the sixth call on, the store goes to patched
    subu $t3, $zero, $t3
    and $t3, $t3, $t5
    addu $t2, $t6, $t3
    sw $t1, 0($t2)
    bne $s2, $zero, again
    nop
    break 1, 0
    b .
    nop
patched:
    addiu $v0, $zero, 1
    jr $ra
    addu $s0, $s0, $v0
)");
    const ExecutionResult result = run();
    ASSERT_EQ(result.kind, ExitKind::HostService) << result.text;
    // Calls one to six add 1 each and calls seven to ten add 2 each, 14 in all. With the old block
    // still in place the sum would be 10.
    EXPECT_EQ(core.regs[psx::kRegS0], 6u * 1 + 4u * 2) << "six calls before the patch, four after it";
}

// A CD controller whose data FIFO holds the given words.
struct CdWithData : psx::testing::FakeCd {
    std::vector<std::uint32_t> data;
    // Copies what the FIFO has, fills the rest with zeros and returns the number of real words:
    // asked for 4 with 2 held, it gives two words, two zeros and the answer 2. The words are not
    // used up, so each read starts from the first one again.
    std::uint32_t dmaRead(std::uint32_t* words, std::uint32_t n) override {
        const auto fromFifo = std::min<std::uint32_t>(n, static_cast<std::uint32_t>(data.size()));
        std::copy_n(data.begin(), fromFifo, words);
        std::fill(words + fromFifo, words + n, 0);
        return fromFifo;
    }
};

// RAM is 2 MB, so a write from 0x801FFFFC puts its first four bytes in the last word and continues
// at offset 0. A write from 0xFFFFFFF8 passes the end of the address space after eight bytes and
// also reaches offset 0. A check that takes start and end as one plain range would miss the code
// at the start of RAM.
TEST(ExecutorInvalidation, WritesThatRunPastTheEndOfRamDropTheCodeTheyWriteAtItsStart) {
    // The function at RAM offset 0 answers 1; each write puts an addiu of 2 into its first word
    // through an address whose range runs past the end of RAM (or of the address space).
    constexpr std::uint32_t kAnswerTwo = 0x24020002;  // addiu $v0, $zero, 2
    // Eight bytes that land before RAM offset 0, then the new first word and the old second.
    constexpr std::uint8_t kPatch[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x00, 0x02, 0x24, 0x08, 0x00, 0xE0, 0x03};
    struct Case {
        const char* name;
        std::function<void(psx::Core&)> write;
    };
    CdWithData cd;
    // The first word goes to the last word of RAM and the second to offset 0.
    cd.data = {0, kAnswerTwo};
    const Case cases[] = {
        {"block over the RAM end",
         [&](psx::Core& c) { c.writeBlock(0x801FFFFC, std::span(kPatch + 4, 8), InvalidationSource::MappedStore); }},
        {"block over 4 GiB",
         [&](psx::Core& c) { c.writeBlock(0xFFFFFFF8, std::span(kPatch, 16), InvalidationSource::MappedStore); }},
        {"CD DMA block over the RAM end",
         [&](psx::Core& c) {
             // These are the address, block and control registers of the CD's DMA channel. The
             // control register is written last because its start bit begins the transfer, which
             // must find the address and the two-word count already set.
             c.game->cd = &cd;
             c.write32(0x1F8010B0, 0x801FFFFC, InvalidationSource::MappedStore);
             c.write32(0x1F8010B4, 2, InvalidationSource::MappedStore);
             c.write32(0x1F8010B8, psx::kChcrStart, InvalidationSource::MappedStore);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        executor_test::ExecutorMachine m;
        m.load(R"(
    jal 0x80000000
    nop
    break 1, 0
)");
        m.load(R"(
    addiu $v0, $zero, 1
    jr $ra
    nop
)", 0x80000000);
        // This run compiles the function at offset 0. Without it there would be no old code for
        // the write to drop.
        ASSERT_EQ(m.run().kind, ExitKind::HostService);
        ASSERT_EQ(m.core.regs[psx::kRegV0], 1u);
        c.write(m.core);
        // Checking memory first tells a write that missed its target from one that arrived but
        // left the old block in use.
        ASSERT_EQ(m.core.read32(0x80000000), kAnswerTwo);
        ASSERT_EQ(m.run().kind, ExitKind::HostService);
        EXPECT_EQ(m.core.regs[psx::kRegV0], 2u) << "the function's old code ran";
        // The controller belongs to the test and not to the machine, so the machine lets go of it
        // before the next case.
        m.core.game->cd = nullptr;
    }
}

// The executor owns the report and may destroy it at any time, so the pcs and the destroyed flag
// live in the test and the report holds only pointers to them.
TEST_F(ExecutorLife, TheReachReportNotesEveryBlockEntryAndIsReplacedWhole) {
    struct Report : psx::ReachReportPort {
        std::vector<std::uint32_t>* pcs;
        bool* destroyed;
        Report(std::vector<std::uint32_t>* p, bool* d) : pcs(p), destroyed(d) {}
        ~Report() override { *destroyed = true; }
        void note(std::uint32_t pc) override { pcs->push_back(pc); }
    };
    std::vector<std::uint32_t> first, second;
    bool firstGone = false, secondGone = false;
    executor.setReachReport(std::make_unique<Report>(&first, &firstGone));
    load(R"(
    b next
    nop
next:
    break 1, 0
)");
    run();
    // `b next` and its delay slot take eight bytes, so the second block begins at kCode + 8.
    EXPECT_EQ(first, (std::vector<std::uint32_t>{kCode, kCode + 8}));
    executor.setReachReport(std::make_unique<Report>(&second, &secondGone));
    // The old report is destroyed during the replacement itself, not at the executor's shutdown.
    EXPECT_TRUE(firstGone);
    executor.shutdown();
    EXPECT_TRUE(secondGone) << "the executor's end writes the report";
}

// The journal answers no reads and counts how often execution is entered and left, along with the
// deepest nesting. A test attaches it to the Core by hand, and its mode can be switched before the
// run.
struct ExecutorJournal : ExecutorLife {
    struct Journal : psx::SideEffectJournal {
        Mode journalMode = Mode::Original;
        int depth = 0, deepest = 0, checks = 0;
        bool throwAfterRun = false;
        Mode mode() const override { return journalMode; }
        bool answerRead(std::uint32_t, std::uint32_t, std::uint32_t&) override { return false; }
        void recordRead(std::uint32_t, std::uint32_t, std::uint32_t) override {}
        bool recordWrite(std::uint32_t, std::uint32_t, std::uint32_t) override { return true; }
        // The depth is raised before it is compared, so a single entry gives a deepest value of 1.
        void enterExecution() override { deepest = std::max(deepest, ++depth); }
        void leaveExecution() override { --depth; }
        void checkAfterRun() override {
            // Counted before the throw, so a check that throws is still a check that was made.
            ++checks;
            if (throwAfterRun) throw std::runtime_error("discarded run touched a device");
        }
    } journal;
};

TEST_F(ExecutorJournal, EachRecompilerCallRaisesTheDepthAndIsCheckedAfterwards) {
    load("break 1, 0");
    core.journal = &journal;
    run();
    // The Core holds a bare pointer, and the journal, a member of the derived fixture, is
    // destroyed before the machine in its base. The pointer is therefore taken back before the
    // test ends.
    core.journal = nullptr;
    EXPECT_EQ(journal.deepest, 1);
    EXPECT_EQ(journal.depth, 0);
    EXPECT_EQ(journal.checks, 1);
}

// The exception leaves through run(), and the depth is back at 0 all the same, so leaveExecution
// was called despite the throw.
TEST_F(ExecutorJournal, TheAfterRunCheckThrowsThroughTheRun) {
    load("break 1, 0");
    core.journal = &journal;
    journal.throwAfterRun = true;
    EXPECT_THROW(run(), std::runtime_error);
    core.journal = nullptr;
    EXPECT_EQ(journal.depth, 0);
}

// The store goes to 0x1F801814, a GPU register, so it needs a memory callback, and that one is
// counted. In Native mode the callback must not move the device clock: the time stays 0 and no
// commit is made.
TEST_F(ExecutorJournal, DeviceTimeStandsStillWhileTheJournalDefersIt) {
    load(R"(
    lui $t1, 0x1F80
    sw $zero, 0x1814($t1)
    break 1, 0
)");
    journal.journalMode = psx::SideEffectJournal::Mode::Native;
    core.journal = &journal;
    run();
    core.journal = nullptr;
    EXPECT_EQ(hw->timing.now(), 0u);
    EXPECT_EQ(executor.stats().deviceClockCommits, 0u);
    EXPECT_EQ(executor.stats().memoryCallbacks, 1u);
}

// ---- store observer ----

struct Observer : psx::StoreObserverPort {
    std::vector<psx::StoreObservation> seen;
    int reports = 0;
    void onObservation(const psx::StoreObservation& observation) override { seen.push_back(observation); }
    void report(const psx::ObservedStoreTable&) override { ++reports; }
};

int g_installerAnswer = 0;
std::vector<std::uint32_t> g_installedPcs;
// Stands in for the recompiler's hook installer. It is a plain function, so its answer and its
// record are globals. The pcs are copied even when the answer is an error, and the callback is
// dropped, so no hook fires by itself and tests call onStoreHook directly.
int installHooks(psx::rec::RecompilerState*, std::span<const std::uint32_t> pcs, psx::rec::PcHookCallback, void*) {
    g_installedPcs.assign(pcs.begin(), pcs.end());
    return g_installerAnswer;
}

struct ExecutorStoreObserver : ExecutorLife {
    Observer observer;
    // The globals outlive each test and are reset here. The installer is set before a test can arm
    // anything.
    ExecutorStoreObserver() {
        g_installerAnswer = 0;
        g_installedPcs.clear();
        executor.setPcHookInstaller(installHooks);
    }
};

// Nine pcs are more than the table holds. The request is turned down before the installer is
// asked, which the empty list shows, and the table stays unarmed.
TEST_F(ExecutorStoreObserver, RequestsTheTableCannotHoldAreInvalid) {
    const std::vector<std::uint32_t> nine = {0x80010000, 0x80010004, 0x80010008, 0x8001000C, 0x80010010,
                                             0x80010014, 0x80010018, 0x8001001C, 0x80010020};
    EXPECT_EQ(executor.setStoreObserver(nine, &observer), Status::Invalid);
    EXPECT_FALSE(executor.observedStores().armed);
    EXPECT_TRUE(g_installedPcs.empty());
    EXPECT_EQ(executor.setStoreObserver({}, &observer), Status::Invalid) << "an observer without pcs";
}

// The two known error codes have statuses of their own; another failure, here -5, becomes Refused.
// In each case the table must not be left armed, since no hook was installed. Without an installer
// the answer is Refused as well.
TEST_F(ExecutorStoreObserver, TheRecompilersRefusalsBecomeStatuses) {
    const std::uint32_t pcs[] = {0x80010010};
    for (auto [answer, status] : {std::pair{psx::rec::kErrInvalid, Status::Invalid},
                                  std::pair{psx::rec::kErrBusy, Status::Busy}, std::pair{-5, Status::Refused}}) {
        g_installerAnswer = answer;
        EXPECT_EQ(executor.setStoreObserver(pcs, &observer), status) << answer;
        EXPECT_FALSE(executor.observedStores().armed);
    }
    executor.setPcHookInstaller(nullptr);
    EXPECT_EQ(executor.setStoreObserver(pcs, &observer), Status::Refused) << "a recompiler without pc hooks";
}

// The table is read through one reference from arming to clearing, so clearing has to reset it in
// place.
TEST_F(ExecutorStoreObserver, ArmingAndClearing) {
    const std::uint32_t pcs[] = {0x80010010, 0x80010020};
    ASSERT_EQ(executor.setStoreObserver(pcs, &observer), Status::Done);
    EXPECT_EQ(g_installedPcs, (std::vector<std::uint32_t>{0x80010010, 0x80010020}));
    const psx::ObservedStoreTable& table = executor.observedStores();
    EXPECT_TRUE(table.armed);
    EXPECT_EQ(table.count, 2u);
    EXPECT_EQ(table.entries[1].pc, 0x80010020u);

    load(R"(
    .rept 10
    nop
    .endr
    break 1, 0
)");
    run();
    // Ten `nop` and one `break` make 11. Only the sum is checked, because the split between
    // interpreted and compiled instructions does not matter here.
    EXPECT_EQ(table.fallbackInstructions + table.jitInstructions, 11u) << "instructions run while armed";

    // No pcs together with a null observer is the request to clear. No pcs with an observer is
    // invalid instead.
    EXPECT_EQ(executor.setStoreObserver({}, nullptr), Status::Done);
    EXPECT_FALSE(table.armed);
    EXPECT_EQ(table.count, 0u);
    EXPECT_EQ(table.observer, nullptr);
    executor.shutdown();
    EXPECT_EQ(observer.reports, 0) << "a cleared watch has no report";
}

// The stops are delivered by hand, with the registers set to what the guest would hold at each
// one. The base, data register and offset are not passed in; they come from the store instruction
// loaded at the watched pc.
TEST_F(ExecutorStoreObserver, EachStopAtAWatchedStoreIsRecordedAndHandedOn) {
    constexpr std::uint32_t kStorePc = kCode + 0x20;
    load("sw $a1, -8($a0)", kStorePc);  // base $a0, data $a1, offset -8
    const std::uint32_t pcs[] = {kStorePc};
    ASSERT_EQ(executor.setStoreObserver(pcs, &observer), Status::Done);
    psx::rec::GuestRegisters& registers = *psx::rec::recompilerRegisters(executor.recompiler());

    registers.gpr[4] = 0x80100010;
    registers.gpr[5] = 0x1111;
    // The second argument tells a stop before the store from one after it, and the third is passed
    // on to the observer as the hook value.
    executor.onStoreHook(kStorePc, false, 77);
    executor.onStoreHook(kStorePc, true, 78);
    registers.gpr[4] = 0x80100020;
    registers.gpr[5] = 0x2222;
    executor.onStoreHook(kStorePc, false, 90);
    executor.onStoreHook(kCode + 0x24, false, 91);  // no entry watches it

    const psx::ObservedStoreTable& table = executor.observedStores();
    const psx::ObservedStore& entry = table.entries[0];
    // Two stops came before the store and one after it. The address is the base minus 8:
    // 0x80100008 for the first two stops and 0x80100018 for the third, hence a single address
    // change.
    EXPECT_EQ(entry.before, 2u);
    EXPECT_EQ(entry.after, 1u);
    EXPECT_EQ(entry.addressChanges, 1u);
    EXPECT_TRUE(entry.firstSeen);
    EXPECT_EQ(entry.first.address, 0x80100008u);
    EXPECT_EQ(entry.first.value, 0x1111u);
    EXPECT_EQ(entry.previous.address, 0x80100008u);
    EXPECT_EQ(entry.last.address, 0x80100018u);
    EXPECT_EQ(entry.last.value, 0x2222u);
    EXPECT_EQ(entry.last.base, 4u);
    EXPECT_EQ(entry.last.data, 5u);
    EXPECT_EQ(entry.last.offset, -8);
    EXPECT_EQ(table.observations, 3u);
    // The stop at an unwatched pc is counted here only; it adds nothing to the observations and is
    // not handed to the observer.
    EXPECT_EQ(table.unmatched, 1u);

    ASSERT_EQ(observer.seen.size(), 3u);
    EXPECT_TRUE(observer.seen[1].after);
    EXPECT_EQ(observer.seen[2].hookValue, 90u);
    EXPECT_EQ(observer.seen[2].write.address, 0x80100018u);
    EXPECT_EQ(observer.seen[2].registers[5], 0x2222u);

    // The watch is still armed at this point, so the shutdown reports it once.
    executor.shutdown();
    EXPECT_EQ(observer.reports, 1);
}

}  // namespace
