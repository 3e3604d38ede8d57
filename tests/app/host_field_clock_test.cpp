// The host field clock on a real Game: what one display field does and in which order, the
// guest's VSync callback and its one-count rule, presentation and pacing accounting, the
// Start/Cross latch, arming and the host turn.

#include "app/host_field_clock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <format>
#include <string>
#include <vector>

#include "app/game.hpp"
#include "devices/spu/hooks.hpp"
#include "hle/bios_hle.hpp"
#include "machine/code_images.hpp"
#include "tests/app/headless_game.hpp"
#include "tests/host/fake_clock.hpp"
#include "tests/host/input_test_support.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support_mips/mips_assembler.hpp"
#include "titles/runtime/field_observer.hpp"
#include "tests/support_title/stateless_driver.hpp"
#include "titles/runtime/frame_driver.hpp"
#include "titles/runtime/game_runtime.hpp"

namespace {

using machine_test::captureLog;
using psx::host::FieldSite;
using psx::host::HostFieldClock;

// Drives a host field clock through single fields and checks their side effects against a shared
// journal. FieldMachine builds a headless Game, swaps in a pad and a presentation that write
// journal lines, and hooks the SPU input and the fake clock's sleeps to do the same, so the order
// of lines is the order of services within a field. Guest callbacks and interrupt handlers are
// real MIPS routines assembled into RAM. Fatal paths run as death tests that build their machine
// inside the child process.
constexpr std::uint32_t kCounter = 0x80020000;
constexpr std::uint32_t kRoot = 0x80020010;
constexpr std::uint32_t kMarker = 0x80020020;  // bumped by the VBLANK interrupt handler
constexpr std::uint32_t kElement = 0x80020040;  // the guest's interrupt chain element
// Both routines lie in the physical range 0x10000 to 0x20000 that FieldMachine registers as code,
// while the data words above start where that range ends.
constexpr std::uint32_t kCallback = 0x80012000;
constexpr std::uint32_t kHandler = 0x80013000;

// The first flag asks for a presentation, the second for pacing. With the fake presentation a
// field with both leaves a commit line and no pace line, though the pace log still counts it as
// paced.
constexpr FieldSite kFrameSite{"step", true, true};
constexpr FieldSite kPaceSite{"pace-only", false, true};
constexpr FieldSite kCommitSite{"commit-only", true, false};

// What the fakes saw, in the order they saw it.
using Journal = std::vector<std::string>;

// Stands in for the pad to show when in a field it is serviced: the display field count is read at
// the call, so a first field that logs 0 was serviced before the count moved.
class JournalPad final : public psx::host::PadService {
public:
    JournalPad(psx::Game& game, Journal& journal) : game_(game), journal_(journal) {}
    void serviceFrame() override {
        journal_.push_back(std::format("pad fields={}", game_.timing.fieldsElapsed()));
    }
    std::uint16_t pressedEdges() const override { return 0; }
    void clearButtons() override {}
    void restoreButtons(std::uint16_t) override {}
    void withholdInput(bool) override {}

private:
    psx::Game& game_;
    Journal& journal_;
};

// Records each commit with the number of fields it was handed and the display count at that
// moment. No picture is held back, so the fence and the number of pictures shown are the same
// value.
class JournalPresentation final : public psx::host::Presentation {
public:
    JournalPresentation(psx::Game& game, Journal& journal) : game_(game), journal_(journal) {}
    void commit(psx::Core&, std::uint32_t fields) override {
        ++fence_;
        journal_.push_back(std::format("commit {} fields={}", fields, game_.timing.fieldsElapsed()));
    }
    std::uint64_t fence() const override { return fence_; }
    std::uint64_t presentedPictures() const override { return fence_; }
    void setFixedSize(std::int32_t, std::int32_t) override {}
    void clearFixedSize() override {}
    void setPaneHost(psx::host::PaneHost) override {}
    psx::host::PanelPicture panelPicture() const override { return {}; }

private:
    psx::Game& game_;
    Journal& journal_;
    std::uint64_t fence_ = 0;
};

// The SPU field runs the SPU, which pulls its CD input once per sample: the first pull of a
// field records whether the BIOS VSync events were already delivered.
struct SpuFieldJournal {
    // Both pointers are borrowed from the current FieldMachine, so they are valid only during its
    // lifetime.
    psx::Game* game = nullptr;
    Journal* journal = nullptr;
};
// This has to be global because the SPU hook is a plain function that gets only the two samples.
// Two machines alive at once would therefore write to the journal of the later one.
SpuFieldJournal g_spuField;

void journalSpuField(std::int32_t& left, std::int32_t& right) {
    // Silence is fed in, as only the timing of the pull matters.
    left = right = 0;
    const std::string entry = std::format("audio events={}", g_spuField.game->biosHle.eventSlots[0].ready);
    // Pulls come once per sample, so a line equal to the last one is dropped. Events turning ready
    // in the middle of the SPU field would still show, as a second line with a different value.
    if (g_spuField.journal->empty() || g_spuField.journal->back() != entry) g_spuField.journal->push_back(entry);
}

// Keeps one entry per field delivered, so the index in the list tells at which field Start was
// reported.
class StartObserver final : public orvik::FieldObserver {
public:
    void fieldDelivered(psx::Core&, bool startPressed) override { seen.push_back(startPressed); }
    std::vector<bool> seen;
};

// A title whose frame driver owns the field clock and publishes it, as titles do.
class ClockDriver final : public psx::testing::StatelessDriver {
public:
    ClockDriver(psx::Game& game, std::uint32_t counter, std::uint32_t root, orvik::FieldObserver* observer)
        : clock(game, "Test title", counter, root, observer) {
        clock.publish();
    }
    void step(psx::Core&, std::uint32_t) override { clock.deliverField(kFrameSite); }
    bool bootFinished() const override { return true; }
    HostFieldClock clock;
};

// Carries the addresses and the observer from the test to the clock. They are passed on when the
// frame driver is made, so later changes here do not reach an existing clock.
class ClockRuntime final : public psx::game::GameRuntime {
public:
    psx::game::TitleDebugMenu* debugMenu() override { return nullptr; }
    void install(psx::game::TitleMachine&) override {}
    std::unique_ptr<psx::game::FrameDriver> makeFrameDriver(psx::game::TitleMachine& machine) override {
        psx::Game& game = static_cast<psx::Game&>(machine);
        return std::make_unique<ClockDriver>(game, counter, root, observer);
    }
    std::uint32_t counter = 0;
    std::uint32_t root = 0;
    orvik::FieldObserver* observer = nullptr;
};

struct Addresses {
    std::uint32_t counter = 0;
    std::uint32_t root = 0;
};

// A Game with its services replaced by recorders. The Game is the last member and is destroyed
// first, while the journal, time, observer and runtime it refers to are still alive.
struct FieldMachine {
    explicit FieldMachine(Addresses addresses = {}, bool fakePad = true) {
        // The runtime is filled in before makeGame, so the frame driver finds these values
        // whenever it is made.
        runtime.counter = addresses.counter;
        runtime.root = addresses.root;
        runtime.observer = &observer;
        game = shell_test::makeGame(runtime);
        // Without the fake the Game keeps its own pad, which the Start and Cross test needs to see
        // key events.
        if (fakePad) game->pad = std::make_unique<JournalPad>(*game, journal);
        game->presentation = std::make_unique<JournalPresentation>(*game, journal);
        // Every pacing sleep of a field covers the fields it was handed.
        game->pacer.clock = &time;
        game->presentClock.clock = &time;
        time.whileSleeping = [this] {
            // The sleep is in nanoseconds: about 16,717,656 becomes 16.718 ms, which divided by
            // the field length gives 1, and three times that gives 3. Rounding takes up the
            // fraction lost in whole nanoseconds.
            const double fields = static_cast<double>(time.slept.back()) / 1e6 / (1e6 / 59'817.0);
            journal.push_back(std::format("pace {}", std::lround(fields)));
            // The hook runs inside the sleep, so deliverField has not returned yet and a field is
            // still in flight.
            if (whileWaiting) whileWaiting(core());
        };
        g_spuField = {.game = game.get(), .journal = &journal};
        // The source is process-wide, so the destructor has to take it out again before the
        // journal and the Game it writes through are gone.
        psx::spu::setXaSource(&journalSpuField);
        core().codeImages().add("field test code", psx::packRange(0x10000, 0x20000), 0);
    }

    ~FieldMachine() { psx::spu::setXaSource(nullptr); }

    psx::Core& core() { return game->core; }
    HostFieldClock& clock() { return static_cast<ClockDriver&>(game->frameDriver()).clock; }

    // Guest code assembled into RAM at base.
    void load(std::uint32_t base, const std::string& source) {
        const std::vector<std::uint32_t> words = psx::testing::assembleMips(source, base);
        // A failed ASSERT leaves only this function; the test that called it goes on.
        ASSERT_FALSE(words.empty());
        for (std::size_t i = 0; i < words.size(); ++i) core().poke32(base + 4 * static_cast<std::uint32_t>(i), words[i]);
    }

    // A routine that adds `step` to the word at `address` and returns.
    void loadAdder(std::uint32_t base, std::uint32_t address, int step) {
        // For 0x80020020 the halves are 0x8002 and 0x20. The nop after lw fills the load delay
        // slot, since the loaded value is not ready for the next instruction, and the last nop
        // fills the delay slot of jr. The routine overwrites $t0 and $t1 without saving them,
        // which the register test relies on.
        load(base, std::format(R"(
    lui   $t0, %hi(0x{0:08X})
    lw    $t1, %lo(0x{0:08X})($t0)
    nop
    addiu $t1, $t1, {1}
    sw    $t1, %lo(0x{0:08X})($t0)
    jr    $ra
    nop
)",
                               address, step));
    }

    void setWord(std::uint32_t address, std::uint32_t value) {
        core().write32(address, value, psx::InvalidationSource::Debugger);
    }

    Journal journal;
    host_test::FakeClock time;
    // A plain function pointer, so a static function such as HostFieldClock::hostTurn fits but a
    // capturing lambda does not.
    void (*whileWaiting)(psx::Core&) = nullptr;
    StartObserver observer;
    ClockRuntime runtime;
    std::unique_ptr<psx::Game> game;
};

// ---- one field ----

TEST(HostFieldClock, AFieldWithoutRootOrCounterRunsEveryServiceInOrder) {
    FieldMachine m;
    psx::hle::BiosHle& bios = m.game->biosHle;
    const std::uint32_t rootCounterEvent = bios.openEvent(0xF0000009, 0xFFFFFFFF, psx::hle::kEventModeMark, 0);
    const std::uint32_t vblankEvent = bios.openEvent(0xF2000003, 0xFFFFFFFF, psx::hle::kEventModeMark, 0);
    // Both events are enabled first, because the BIOS marks only enabled events as ready.
    bios.eventCall(psx::hle::EventOperation::Enable, rootCounterEvent);
    bios.eventCall(psx::hle::EventOperation::Enable, vblankEvent);
    // This is the cached view of physical address 0. A clock that took counter address 0 literally
    // would turn the word into 0x12345679.
    m.setWord(0x80000000, 0x12345678);  // what a missing counter address must leave alone

    EXPECT_TRUE(m.clock().deliverField(kFrameSite));

    // The pad before the display clock, the presentation after it, the SPU field before the events.
    EXPECT_EQ(m.journal, (Journal{"pad fields=0", "commit 1 fields=1", "audio events=0"}));
    EXPECT_NE(m.game->interrupts.stat & 1u, 0u) << "the display field raised VBLANK";
    EXPECT_EQ(bios.eventSlots[static_cast<std::size_t>(bios.eventSlot(rootCounterEvent))].ready, 1u);
    EXPECT_EQ(bios.eventSlots[static_cast<std::size_t>(bios.eventSlot(vblankEvent))].ready, 1u);
    EXPECT_EQ(m.core().read32(0x80000000), 0x12345678u);
    EXPECT_EQ(m.clock().fields, 1u);
    EXPECT_FALSE(m.clock().inFlight);
}

TEST(HostFieldClock, ThePaceLineCountsFieldsPacesAndPresents) {
    // The counter has an address but there is no root, so the host itself adds one per field: 41
    // becomes 42, then 43.
    FieldMachine m({.counter = kCounter});
    m.setWord(kCounter, 41);
    const std::string log = captureLog("pace", [&] {
        m.clock().deliverField(psx::host::kHostTurnSite);
        m.clock().deliverField(kFrameSite);
    });
    // The search starts at the unit, as the measured time in front of it is not fixed. A host turn
    // raises only vbl, while the step field raises all three counts.
    EXPECT_NE(log.find("ms vbl=1 pace=0 present=0 refused=0 | site=hostturn counter=42\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ms vbl=2 pace=1 present=1 refused=0 | site=step counter=43\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[pace] t="), std::string::npos) << log;
}

// ---- the title's vblank counter ----

struct CounterCase {
    const char* name;
    Addresses addresses;
};

TEST(HostFieldClock, WithoutACallbackTheHostCountsEachFieldOnce) {
    // Two ways to have no callback: no address to look at, or an address whose word is still 0.
    // Both must fall back to the host's own count.
    const CounterCase cases[] = {
        {"no root address", {.counter = kCounter, .root = 0}},
        {"root word 0", {.counter = kCounter, .root = kRoot}},
    };
    for (const CounterCase& c : cases) {
        SCOPED_TRACE(c.name);
        FieldMachine m(c.addresses);
        m.setWord(kCounter, 7);
        for (int i = 0; i < 3; ++i) m.clock().deliverField(psx::host::kHostTurnSite);
        EXPECT_EQ(m.clock().guestVblankCounter(), 10u);
        EXPECT_EQ(m.clock().fields, 3u);
    }
}

TEST(HostFieldClock, AVsyncCallbackCountsTheFieldAsAGuestCallThatGivesTheRegistersBack) {
    FieldMachine m({.counter = kCounter, .root = kRoot});
    // The callback does the counting here, as a title's own VSync routine would.
    m.loadAdder(kCallback, kCounter, 1);
    m.setWord(kRoot, kCallback);
    m.setWord(kCounter, 100);
    // Distinct values are planted in the registers a guest call disturbs. If they were not
    // restored, $t0 would come back as 0x80020000, the upper half the adder loads, and $t1 as the
    // new count.
    m.core().regs[psx::kRegSp] = 0x801FFF00;
    m.core().regs[psx::kRegRa] = 0x80010ABC;
    m.core().regs[psx::kRegT0] = 0x1111;
    m.core().regs[psx::kRegT0 + 1] = 0x2222;

    for (int i = 0; i < 2; ++i) EXPECT_TRUE(m.clock().deliverField(psx::host::kHostTurnSite));

    // Had both sides counted, two fields would have moved the counter from 100 to 104.
    EXPECT_EQ(m.clock().guestVblankCounter(), 102u) << "the host must not count a field the callback counted";
    EXPECT_EQ(m.core().regs[psx::kRegSp], 0x801FFF00u);
    EXPECT_EQ(m.core().regs[psx::kRegRa], 0x80010ABCu);
    EXPECT_EQ(m.core().regs[psx::kRegT0], 0x1111u) << "the callback's scratch registers belong to the interrupted code";
    EXPECT_EQ(m.core().regs[psx::kRegT0 + 1], 0x2222u);
    EXPECT_EQ(m.game->biosHle.inHandler, 0u);
}

TEST(HostFieldClock, InsideAGuestHandlerTheCallbackIsNotCalledAndTheCounterStays) {
    FieldMachine m({.counter = kCounter, .root = kRoot});
    m.loadAdder(kCallback, kCounter, 1);
    m.setWord(kRoot, kCallback);
    m.setWord(kCounter, 100);
    // Marks the guest as already inside a handler before the field arrives. The field is still
    // delivered, but neither the callback nor the host adds to the counter in its place.
    m.game->biosHle.inHandler = 1;
    EXPECT_TRUE(m.clock().deliverField(psx::host::kHostTurnSite));
    EXPECT_EQ(m.clock().guestVblankCounter(), 100u);
    EXPECT_EQ(m.clock().fields, 1u);
}

TEST(HostFieldClockDeathTest, ACallbackThatCountsTwoFieldsAborts) {
    // The machine is built inside the statement, so the abort and all its state stay in the child
    // process. The brackets are escaped because the expected text is a regular expression.
    EXPECT_DEATH(
        {
            FieldMachine m({.counter = kCounter, .root = kRoot});
            m.loadAdder(kCallback, kCounter, 2);
            m.setWord(kRoot, kCallback);
            m.setWord(kCounter, 5);
            m.clock().deliverField(psx::host::kHostTurnSite);
        },
        "\\[fields:error\\] Test title guest vblank root advanced counter 5 -> 7; host scheduler requires exactly "
        "one field");
}

// Without a callback a pending, enabled VBLANK goes to the guest's interrupt chain at the field.
TEST(HostFieldClock, WithoutACallbackAPendingVblankIsDeliveredToTheGuest) {
    const CounterCase cases[] = {
        {"no root address", {.counter = 0, .root = 0}},
        {"root word 0", {.counter = 0, .root = kRoot}},
    };
    for (const CounterCase& c : cases) {
        SCOPED_TRACE(c.name);
        FieldMachine m(c.addresses);
        m.loadAdder(kHandler, kMarker, 1);
        // The chain element is written by hand: the handler address goes at offset 4, and the word
        // at offset 8 is cleared so that the handler is the only routine it names.
        m.setWord(kElement + 4, kHandler);
        m.setWord(kElement + 8, 0);
        captureLog("", [&] { m.game->biosHle.enqueueInterrupt(0, kElement); });
        // Bit 0 is VBLANK, the same bit the first test reads in stat. Only the mask is set here;
        // the field raises the request.
        m.game->interrupts.mask = 1;
        m.clock().deliverField(psx::host::kHostTurnSite);
        // A fresh machine starts the marker at 0, so 1 means that the handler ran exactly once.
        EXPECT_EQ(m.core().read32(kMarker), 1u);
    }
}

// ---- presentation and pacing ----

struct AccountingCase {
    const char* name;
    const char* steps;  // h host turn field, f frame field, p pace-only field, c commit-only field, P present
    Journal expected;
    bool noFieldCount = false;  // the pacer was handed no fields and paced one
};

TEST(HostFieldClock, PresentsAndPacesHandOnTheFieldsSinceTheLastPresent) {
    // In fPf the field hands on 1, the present right after it finds nothing new and hands on 1
    // ahead, and the next field is then already covered and hands on 0. In ccf the two commit-only
    // fields hand on 0 without settling anything, so the last field brings all 3. In fPp the pacer
    // receives 0 because the present counted ahead; it then paces one field and sets warnedQuota.
    const AccountingCase cases[] = {
        {"a present right after a presenting field counts ahead", "fPf", {"commit 1", "commit 1", "commit 0"}},
        {"a present after host turns covers them", "hhhP", {"commit 3"}},
        {"pace-only hands the fields since present", "hhp", {"pace 3"}},
        {"each pace-only field hands on its own", "pp", {"pace 1", "pace 1"}},
        {"pace-only right after a present hands none", "fPp", {"commit 1", "commit 1", "pace 1"}, true},
        {"commit-only fields keep counting", "ccf", {"commit 0", "commit 0", "commit 3"}},
        {"presents ahead twice", "PPhP", {"commit 1", "commit 1", "commit 1"}},
    };
    for (const AccountingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh machine, since counts left over from the last one would change
        // what is handed on.
        FieldMachine m;
        for (const char* step = c.steps; *step != 0; ++step) {
            switch (*step) {
            case 'h': m.clock().deliverField(psx::host::kHostTurnSite); break;
            case 'f': m.clock().deliverField(kFrameSite); break;
            case 'p': m.clock().deliverField(kPaceSite); break;
            case 'c': m.clock().deliverField(kCommitSite); break;
            case 'P': m.clock().present(); break;
            }
        }
        Journal handed;
        // Pad and audio lines are left out and the display count is cut off, so \"commit 1
        // fields=1\" becomes \"commit 1\". A pace line has no such suffix and stays whole.
        for (const std::string& line : m.journal)
            if (line.starts_with("commit") || line.starts_with("pace")) handed.push_back(line.substr(0, line.find(" fields")));
        EXPECT_EQ(handed, c.expected);
        EXPECT_EQ(m.game->pacer.warnedQuota, c.noFieldCount);
    }
}

TEST(HostFieldClock, AFieldAskedForWhileOneIsDeliveredIsRefusedAndCounted) {
    FieldMachine m;
    // The pace-only site is used below because it really sleeps, which gives the hook a moment
    // inside the delivery.
    m.whileWaiting = &HostFieldClock::hostTurn;  // a host turn falls due during the pacing sleep
    bool delivered = false;
    const std::string log = captureLog("pace", [&] { delivered = m.clock().deliverField(kPaceSite); });
    EXPECT_TRUE(delivered);
    EXPECT_NE(log.find("[pace] field refused at hostturn: one is already in flight (refused=1)\n"), std::string::npos)
        << log;
    EXPECT_EQ(m.clock().refused, 1u);
    EXPECT_EQ(m.clock().fields, 1u);
    EXPECT_EQ(m.game->timing.fieldsElapsed(), 1u) << "the refused field must not advance the display clock";

    // Without the hook nothing asks for a second field during the sleep, so this call shows that
    // the in-flight mark was cleared.
    m.whileWaiting = nullptr;
    EXPECT_TRUE(m.clock().deliverField(kPaceSite)) << "the delivery in flight ended";
}

// ---- Start and Cross ----

TEST(HostFieldClock, StartOrCrossLatchesOnceAtTheFieldItWentDown) {
    // No root, no counter and the Game's own pad, so key events take the full path from the event
    // queue to the latch.
    FieldMachine m({}, false);
    HostFieldClock& clock = m.clock();
    // The event queue is shared by the process, and keys left by another test would spoil the
    // first check.
    input_test::drainEvents();

    clock.deliverField(psx::host::kHostTurnSite);
    EXPECT_FALSE(clock.takeStartOrCross());

    // A pushed key has no effect until the next field services the pad, so each push is followed
    // by a delivery.
    input_test::pushKey(SDL_SCANCODE_K, true);  // Cross
    clock.deliverField(psx::host::kHostTurnSite);
    EXPECT_TRUE(clock.takeStartOrCross());
    EXPECT_FALSE(clock.takeStartOrCross());
    clock.deliverField(psx::host::kHostTurnSite);
    clock.deliverField(psx::host::kHostTurnSite);
    EXPECT_FALSE(clock.takeStartOrCross()) << "holding Cross sets nothing more";

    // Cross goes up and Start goes down before the same field, so the latch set next comes from
    // Start alone.
    input_test::pushKey(SDL_SCANCODE_K, false);
    input_test::pushKey(SDL_SCANCODE_RETURN, true);  // Start
    clock.deliverField(psx::host::kHostTurnSite);
    input_test::pushKey(SDL_SCANCODE_RETURN, false);
    // Start is already up at this field and nothing has read the latch yet.
    clock.deliverField(psx::host::kHostTurnSite);
    EXPECT_TRUE(clock.takeStartOrCross()) << "the latch holds until taken";

    // The observer hears only Start, and only at the field it went down.
    EXPECT_EQ(m.observer.seen, (std::vector<bool>{false, false, false, false, true, false}));
}

// ---- arming and the host turn ----

TEST(HostFieldClock, ArmingStartsHostTurnsThatDeliverToThePublishedOwner) {
    FieldMachine m({.counter = kCounter});
    m.setWord(kCounter, 5);
    const std::string log = captureLog("", [&] { m.clock().arm(); });
    // The number logged is the guest counter, which was set to 5; the clock itself has delivered
    // no field yet.
    EXPECT_NE(log.find("[fields] Test title host field clock armed at field 5\n"), std::string::npos) << log;
    psx::host::HostClock& turns = m.game->hostTurns;
    // At 33,868,800 CPU cycles a second, 59.817 fields give about 566,206.9 cycles each, and the
    // period is the whole part.
    EXPECT_EQ(turns.period, 566'206u) << "one field at 59.817 Hz";
    ASSERT_TRUE(turns.handler);

    // Calling the handler directly stands for the executor reaching the end of a period.
    turns.handler(m.core());
    EXPECT_EQ(m.clock().fields, 1u);
    EXPECT_EQ(m.clock().guestVblankCounter(), 6u);
    EXPECT_EQ(m.journal, (Journal{"pad fields=0", "audio events=0"})) << "a host turn neither presents nor paces";

    // A newer owner takes the host turns over.
    HostFieldClock other(*m.game, "Other", 0, 0);
    other.publish();
    turns.handler(m.core());
    EXPECT_EQ(other.fields, 1u);
    EXPECT_EQ(m.clock().fields, 1u);
}

TEST(HostFieldClockDeathTest, BrokenArmingAndOwnershipAbortWithTheirLines) {
    EXPECT_DEATH(
        {
            FieldMachine m;
            m.clock().arm();
            m.clock().arm();
        },
        "\\[fields:error\\] Test title host field clock armed twice");
    EXPECT_DEATH(
        {
            FieldMachine m;
            m.game->fieldOwner = nullptr;
            HostFieldClock::hostTurn(m.core());
        },
        "\\[fields:error\\] no title field owner is published for this Core");
    EXPECT_DEATH(
        {
            std::unique_ptr<psx::GameHardware> bare = psx::makeGameHardware();
            HostFieldClock::hostTurn(bare->core);
        },
        "no title field owner is published for this Core");
    // A clock that went away is no longer the owner.
    EXPECT_DEATH(
        {
            FieldMachine m;
            {
                HostFieldClock gone(*m.game, "Gone", 0, 0);
                gone.publish();
            }
            HostFieldClock::hostTurn(m.core());
        },
        "no title field owner is published for this Core");
}

}  // namespace
