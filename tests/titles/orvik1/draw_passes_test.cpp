// The first title's draw-pass conventions (projected vertex words, clip codes, the register save,
// the guards around nested calls), its draw-pass state, and its ordering-table and builder passes
// around guest twins of the routines they wrap.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>

#include "debug/override_diff/override_differential.hpp"
#include "hle/guest_dispatch.hpp"
#include "hle/override_registry.hpp"
#include "machine/core.hpp"
#include "tests/support_title/orvik_programs.hpp"
#include "tests/support_title/twin_differential.hpp"
#include "tests/titles/orvik1/draw_pass_twins.hpp"
#include "tests/titles/orvik1/title1_fixture.hpp"
#include "tests/titles/render/render_machine.hpp"
#include "titles/orvik/native_conventions.hpp"
#include "titles/orvik/render/gte_depth_guard.hpp"
#include "titles/orvik/session.hpp"
#include "titles/orvik1/draw/draw_pass_registration.hpp"
#include "titles/orvik1/draw/draw_pass_state.hpp"
#include "titles/orvik1/draw/pass_conventions.hpp"
#include "titles/orvik1/runtime.hpp"

namespace {

using draw_pass_twins::kFrontPair;
using draw_pass_twins::kPairs;
using render_test::RenderMachine;

TEST(Title1PassConventions, AWordWithoutItsCompanionReadsItsElevenBitFields) {
    RenderMachine m;
    const struct {
        std::uint32_t word;
        float x, y;
    } cases[] = {{0x07FF07FF, -1, -1}, {0x04000400, -1024, -1024}, {0x00F00140, 320, 240}, {0xF8F0F940, 320, 240}};
    for (const auto& c : cases) {
        m.poke(0x80001000, c.word);
        const orvik1::ProjectedVertex v = orvik1::readProjectedVertex(m.writer, 0x80001000);
        EXPECT_EQ(v.word, c.word);
        EXPECT_EQ(v.companion.x, c.x) << std::hex << c.word;
        EXPECT_EQ(v.companion.y, c.y) << std::hex << c.word;
        EXPECT_EQ(v.companion.depth, 0);
        EXPECT_EQ(v.companion.layer, 0);
        EXPECT_EQ(v.companion.w, 0);
    }
}

TEST(Title1PassConventions, AWrittenVertexKeepsItsCompanionUntilTheWordChanges) {
    RenderMachine m;
    m.core.dispatchPc = 0x80023AC4;
    const orvik1::ProjectedVertex written{.word = 0x00780100,
                                          .companion = {.x = 256.25f, .y = 120.5f, .depth = 7, .layer = 2, .w = 3}};
    orvik1::writeVertex(m.writer, 0x80002000, written);
    const orvik1::ProjectedVertex read = orvik1::readProjectedVertex(m.writer, 0x80002000);
    EXPECT_EQ(read.word, written.word);
    EXPECT_EQ(read.companion.x, 256.25f);
    EXPECT_EQ(read.companion.depth, 7);
    EXPECT_EQ(m.core.preciseShadow.lookup(0x80002000, written.word)->provenance, 0x80023AC4u) << "the pass's entry";

    // The game overwrote the word behind the shadow's back: the record no longer counts.
    m.core.poke32(0x80002000, 0x00780101);
    EXPECT_EQ(orvik1::readProjectedVertex(m.writer, 0x80002000).companion.x, 257.0f);
}

TEST(Title1PassConventions, ClipCodesMarkEachEdgeAndKeepTheWord) {
    const orvik::ScreenBounds bounds{.left = 0, .right = 512, .top = 0x00010000, .bottom = 0x01000000};
    const struct {
        std::uint32_t word;
        std::uint32_t bits;
    } cases[] = {
        {0x00780100, 0},            // the middle of the screen
        {0x00000100, 1},            // above the top row
        {0x01000100, 2},            // on the bottom word
        {0x00780000, 4},            // on the left edge
        {0x007801FF, 0},            // the last column inside
        {0x00780200, 8},            // on the right edge
        {0xFFF0FFF0, 1 | 4},        // beyond the top-left corner
        {0x7FFF7FFF, 2 | 8},        // far below and right
    };
    for (const auto& c : cases) {
        const std::uint32_t code = orvik1::clipCode(c.word, bounds);
        EXPECT_EQ(code, c.word << 5 | c.bits) << std::hex << c.word;
    }
    EXPECT_TRUE(orvik1::clippedAway(orvik1::clipCode(0x00000100, bounds) & orvik1::clipCode(0x00000180, bounds)));
    EXPECT_FALSE(orvik1::clippedAway(orvik1::clipCode(0x00000100, bounds) & orvik1::clipCode(0x01000100, bounds)));
}

TEST(Title1PassConventions, TheRegisterSaveIsS0ToS7GpSpFpRaInOrder) {
    RenderMachine m;
    for (std::uint32_t r = 1; r < 32; ++r) m.core.regs[r] = 0x1000 + r;
    m.core.regs[psx::kRegSp] = 0x801FFE00;
    orvik::storeCalleeSaved(m.core, 0x80077DD8);
    const std::uint32_t expected[] = {0x1010, 0x1011, 0x1012, 0x1013, 0x1014, 0x1015,
                                      0x1016, 0x1017, 0x101C, 0x801FFE00, 0x101E, 0x101F};
    for (std::uint32_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(m.peek(0x80077DD8 + 4 * i), expected[i]) << i;
    EXPECT_EQ(m.peek(0x80077DD8 + 48), 0u) << "nothing past the twelve words";
}

// A nested call that never returns or throws: sp, ra, s0-s6 and the GTE's depth pair come back.
TEST(Title1PassConventions, GuardsPutTheRegistersAndTheDepthPairBackOnEveryWayOut) {
    RenderMachine m;
    const auto scope = [&m](bool fails) {
        const orvik::CalleeSavedGuard saved(m.core);
        const orvik::ReturnAddressGuard ra(m.core);
        const orvik::GteDepthGuard depth(m.gte(), 0.25f, 96.0f);
        for (std::uint32_t r = 16; r < 23; ++r) m.core.regs[r] = 0xDEAD0000 + r;
        m.core.regs[psx::kRegSp] -= 64;
        m.core.regs[psx::kRegRa] = 0x80001234;
        EXPECT_EQ(m.gte().depthScale, 0.25f);
        if (fails) throw std::runtime_error("the nested call never returned");
    };
    for (const bool fails : {false, true}) {
        for (std::uint32_t r = 16; r < 23; ++r) m.core.regs[r] = r;
        m.core.regs[psx::kRegSp] = 0x801FFF00;
        m.core.regs[psx::kRegRa] = 0x80010008;
        if (fails)
            EXPECT_THROW(scope(true), std::runtime_error);
        else
            scope(false);
        for (std::uint32_t r = 16; r < 23; ++r) EXPECT_EQ(m.core.regs[r], r);
        EXPECT_EQ(m.core.regs[psx::kRegSp], 0x801FFF00u);
        EXPECT_EQ(m.core.regs[psx::kRegRa], 0x80010008u);
        EXPECT_EQ(m.gte().depthScale, 1.0f);
        EXPECT_EQ(m.gte().depthOffset, 0.0f);
    }
}

// A render machine with the first title's native state in its session.
struct Title1State : RenderMachine {
    Title1State() { session.titleState = std::make_unique<orvik1::NativeState>(); }
    orvik1::DrawPassState& state() { return orvik1::drawPassStateOf(core); }
    void fill(std::uint32_t destination, std::uint32_t length, std::uint32_t caller) {
        orvik1::noteRecordFill(state(), core, {destination, length, caller});
    }
};

TEST(Title1DrawPassState, OnlyHudRecordFillsAreNotedUnderTheirKeys) {
    Title1State m;
    m.poke(0x80075710, 0x80120000);
    m.fill(0x80120000, 87, 0x80019000);
    m.fill(0x80120000, 89, 0x80019000);
    m.fill(0x80120058, 88, 0x80019000);
    EXPECT_TRUE(m.state().fillNotes.empty());

    m.fill(0x80120000, 88, 0x80019000);
    m.fill(0x80120000, 88, 0x80019000);
    m.fill(0x80120000, 88, 0x80019100);
    m.state().builderKey = 0x8001A000;
    m.state().builderOrdinal = 2;
    m.fill(0x80120000, 88, 0x80019000);
    m.fill(0x80120000, 88, 0x80019000);
    const orvik1::FillNote expected[] = {{0x80120000, 0x80019000, 0, 0, 0},
                                         {0x80120000, 0x80019000, 0, 1, 0},
                                         {0x80120000, 0x80019100, 0, 0, 0},
                                         {0x80120000, 0x80019000, 0x8001A000, 2, 0},
                                         {0x80120000, 0x80019000, 0x8001A000, 2, 1}};
    EXPECT_EQ(m.state().fillNotes, std::vector(std::begin(expected), std::end(expected)));
}

TEST(Title1DrawPassState, AnInBetweenFrameKeepsTheHudRecordsOfTheLastRealFrame) {
    orvik1::DrawPassState state{.builderKey = 1,
                                .builderOrdinal = 2,
                                .fillIndex = 3,
                                .builderCalls = {{0x80019000, 2}},
                                .fillNotes = {{}},
                                .keptHudRecords = {{}}};
    state.beginFrame(true);
    EXPECT_EQ(state.builderKey + state.builderOrdinal + state.fillIndex, 0u);
    EXPECT_TRUE(state.builderCalls.empty());
    EXPECT_TRUE(state.fillNotes.empty());
    EXPECT_EQ(state.keptHudRecords.size(), 1u);
    state.beginFrame(false);
    EXPECT_TRUE(state.keptHudRecords.empty());
}

// The fill routine's stand-in as a fill native: it notes the fill and fills as the stand-in does.
void installFillNoter(psx::Core& core) {
    psx::hle::installOverride(
        core, draw_pass_twins::kFill, "test-fill",
        [](psx::Core& c) {
            const orvik1::RecordFill fill{c.regs[psx::kRegA0], c.regs[psx::kRegA2], c.regs[psx::kRegRa]};
            orvik1::noteRecordFill(orvik1::drawPassStateOf(c), c, fill);
            for (std::uint32_t i = 0; i < fill.length; ++i)
                c.write8(fill.destination + i, static_cast<std::uint8_t>(c.regs[psx::kRegA1]),
                         psx::InvalidationSource::MappedStore);
            c.regs[psx::kRegA0] += fill.length;
            c.regs[psx::kRegA2] = 0;
        },
        psx::hle::NativeReturn::Void);
}

// The twin's machine with the builder passes bound, as the title's install binds them.
struct BuilderMachine {
    BuilderMachine() : twin(draw_pass_twins::textBuilderTwin()) {
        session.titleState = std::make_unique<orvik1::NativeState>();
        twin.core().titleSession = &session;
        orvik1::registerDrawPasses(twin.core(), "registerTextBuilderPasses");
        installFillNoter(twin.core());
    }
    ~BuilderMachine() { twin.core().titleSession = nullptr; }
    orvik1::DrawPassState& state() { return orvik1::drawPassStateOf(twin.core()); }
    void call(std::uint32_t script) {
        std::mt19937 random(1);
        twin.prepare(draw_pass_twins::textBuilderTwin().call(script, random));
        twin.core().write32(0x80075710, draw_pass_twins::kRecords, psx::InvalidationSource::Debugger);
        ASSERT_EQ(twin.call().kind, psx::ExitKind::GuestReturn);
    }

    orvik::Session session;
    orvik1_twins::TwinMachine twin;
};

TEST(Title1BuilderPasses, CallsFromOneReturnAddressCountUpAndStartAgainEachFrame) {
    BuilderMachine m;
    for (int i = 0; i < 3; ++i) m.call(0);
    using orvik1::FillNote;
    constexpr std::uint32_t r = orvik1_twins::kReturn;
    // Past the text builder's jal and its slot (its code begins at the next 16-byte boundary).
    constexpr std::uint32_t fillCaller = 0x800181EC;
    const std::vector<FillNote> frame{{draw_pass_twins::kRecords, fillCaller, r, 0, 0},
                                      {draw_pass_twins::kRecords, fillCaller, r, 1, 0},
                                      {draw_pass_twins::kRecords, fillCaller, r, 2, 0}};
    EXPECT_EQ(m.state().fillNotes, frame);
    EXPECT_EQ(m.state().builderKey, 0u) << "no builder call in progress after it";
    m.state().beginFrame(false);
    m.call(0);
    EXPECT_EQ(m.state().fillNotes, std::vector<FillNote>{frame[0]});
}

TEST(Title1BuilderPasses, ANestedBuilderKeepsTheOuterCallsIdentity) {
    BuilderMachine m;
    m.call(1);
    const auto& notes = m.state().fillNotes;
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].builderKey, orvik1_twins::kReturn);
    EXPECT_EQ(notes[1].builderKey, orvik1_twins::kReturn) << "the digit builder's fill";
    EXPECT_EQ(notes[1].ordinal, 0u);
    EXPECT_EQ(notes[0].index, 0u);
    EXPECT_EQ(notes[1].index, 1u);
    EXPECT_EQ(m.state().builderCalls.size(), 1u) << "the inner call is no call of its own";
    EXPECT_EQ(m.twin.core().read8(draw_pass_twins::kRecords + 87), 0x22) << "the routines ran";
}

// The digit builder never returns inside a text builder call: both calls still leave no builder
// call in progress, so the frame's later fills are not noted under a call that has ended.
TEST(Title1BuilderPasses, ARoutineThatNeverReturnsStillEndsTheBuilderCall) {
    BuilderMachine m;
    std::mt19937 random(1);
    m.twin.prepare(draw_pass_twins::textBuilderTwin().call(1, random));
    m.twin.core().write32(0x80075710, draw_pass_twins::kRecords, psx::InvalidationSource::Debugger);
    m.twin.core().write32(draw_pass_sources::kDigitBuilder, 0x1000FFFF, psx::InvalidationSource::Debugger);  // b .
    m.twin.core().write32(draw_pass_sources::kDigitBuilder + 4, 0, psx::InvalidationSource::Debugger);
    EXPECT_NE(m.twin.call().kind, psx::ExitKind::GuestReturn);
    EXPECT_EQ(m.state().builderKey, 0u);
    EXPECT_EQ(m.state().builderOrdinal, 0u);
    EXPECT_EQ(m.state().fillIndex, 0u);
    EXPECT_EQ(m.state().fillNotes.size(), 1u) << "the text builder's own fill, before the digit builder";
}

orvik1_twins::TwinSetUp withTitle1Session() {
    static orvik::Session session;
    session.titleState = std::make_unique<orvik1::NativeState>();
    return orvik1_twins::withTitleSession(session);
}

TEST(Title1BuilderPasses, MatchTheRoutinesTheyWrap) {
    orvik1_twins::expectTwinMatches(
        draw_pass_twins::textBuilderTwin(),
        [](psx::Core& core, std::uint32_t) {
            orvik1::registerDrawPasses(core, "registerTextBuilderPasses");
            installFillNoter(core);
        },
        128, 7, withTitle1Session());
}

TEST(Title1OrderingTablePass, MatchesTheRoutineItWraps) {
    orvik1_twins::expectTwinMatches(
        draw_pass_twins::orderingTableTwin(),
        [](psx::Core& core, std::uint32_t) { orvik1::registerDrawPasses(core, "registerOrderingTablePass"); }, 128, 11,
        withTitle1Session());
}

struct OrderingTableMachine {
    OrderingTableMachine() : twin(draw_pass_twins::orderingTableTwin()) {
        twin.core().titleSession = &session;
        orvik1::registerDrawPasses(twin.core(), "registerOrderingTablePass");
    }
    ~OrderingTableMachine() { twin.core().titleSession = nullptr; }
    void call(std::uint32_t index) {
        std::mt19937 random(3);
        twin.prepare(draw_pass_twins::orderingTableTwin().call(index, random));
        ASSERT_EQ(twin.call().kind, psx::ExitKind::GuestReturn);
    }
    std::optional<std::uint64_t> bucketOf(std::uint32_t packet) {
        twin.core().otBuckets.sortForWalk();
        return twin.core().otBuckets.bucketOf(packet);
    }
    std::uint32_t word(std::uint32_t address) { return twin.core().read32(address); }

    orvik::Session session;
    orvik1_twins::TwinMachine twin;
};

constexpr std::uint64_t slot(std::uint64_t pair, std::uint64_t first) { return pair << 32 | first; }

TEST(Title1OrderingTablePass, RecordsEachPacketsBucketAndPublishesTheLayers) {
    OrderingTableMachine m;
    m.session.packetLayers.addGlyphPacket(0x80001000, 2);
    // Bucket heads and the front block's, read before the routine joins the chains.
    std::mt19937 random(3);
    const orvik1_twins::TwinCall call = draw_pass_twins::orderingTableTwin().call(5, random);
    m.twin.prepare(call);
    std::vector<std::pair<std::uint32_t, std::uint64_t>> expected;
    const std::uint32_t buckets = m.twin.core().regs[psx::kRegA0];
    for (std::uint32_t i = 0; i < buckets; ++i)
        if (const std::uint32_t head = m.word(kPairs + 8 * i + 4); head != 0) expected.emplace_back(head, slot(i, 0));
    const std::uint32_t frontHead = m.word(kFrontPair + 4);
    if (frontHead != 0) expected.emplace_back(frontHead, slot(0, 1));
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(m.twin.call().kind, psx::ExitKind::GuestReturn);
    for (const auto& [head, bucket] : expected) EXPECT_EQ(m.bucketOf(head), bucket) << std::hex << head;
    EXPECT_EQ(m.session.packetLayers.classify(0x80001000), 0x102) << "published";
    EXPECT_EQ(m.twin.core().regs[psx::kRegV0], expected.front().first) << "the routine's head";
}

TEST(Title1OrderingTablePass, NoBucketsStillWalkTheFrontBlockAndAnchorNothing) {
    OrderingTableMachine m;
    m.call(0);
    const std::uint32_t front = m.word(kFrontPair + 4);
    EXPECT_EQ(m.bucketOf(front), slot(0, 1));
    EXPECT_EQ(m.bucketOf(m.word(kPairs + 4)), std::nullopt);
    EXPECT_EQ(m.twin.core().otBuckets.slotStartAt(front), std::nullopt);
}

TEST(Title1OrderingTablePass, AnEmptyFrontBlockIsAnchoredAtTheFirstFilledBucketsTail) {
    OrderingTableMachine m;
    std::mt19937 random(3);
    m.twin.prepare(draw_pass_twins::orderingTableTwin().call(2, random));
    std::uint32_t tail = 0;
    for (std::uint32_t i = 0; tail == 0 && i < m.twin.core().regs[psx::kRegA0]; ++i) tail = m.word(kPairs + 8 * i);
    ASSERT_NE(tail, 0u);
    ASSERT_EQ(m.twin.call().kind, psx::ExitKind::GuestReturn);
    EXPECT_NE(m.twin.core().otBuckets.slotStartAt(tail), std::nullopt);
}

}  // namespace

namespace {

TEST(Title1DrawPassState, EveryRealFrameDrawStartsTheDrawPassesFrame) {
    title1_test::Title1 title;
    ASSERT_NO_FATAL_FAILURE(title.boot());
    title.stepThroughBoot();
    orvik1::DrawPassState& state = orvik1::drawPassStateOf(title.core());
    state.builderCalls = {{0x80019000, 4}};
    state.keptHudRecords = {{}};
    title.step();
    EXPECT_TRUE(state.builderCalls.empty());
    EXPECT_TRUE(state.keptHudRecords.empty()) << "a real frame";
}

}  // namespace

namespace {

// A damaged count walks main RAM's mirrors, where the game's code reads as bin heads: those
// that point outside main RAM are skipped, not followed.
TEST(Title1OrderingTablePass, AHugeBucketCountIsCutAndHeadsOutsideMainRamAreSkipped) {
    OrderingTableMachine m;
    std::mt19937 random(3);
    m.twin.prepare(draw_pass_twins::orderingTableTwin().call(5, random));
    m.twin.core().regs[psx::kRegA0] = 0xFFFFFFFF;
    ASSERT_EQ(m.twin.call().kind, psx::ExitKind::GuestReturn);
    const std::uint32_t front = m.word(kFrontPair + 4);
    if (front != 0) EXPECT_EQ(m.bucketOf(front), slot(0, 1)) << "the front block is still attributed";
}

}  // namespace

namespace {

// The passes wrap the title's routines at their addresses in the synthetic executable, whose
// draw runs the stand-ins every frame; the tester samples each call and compares the pass with
// the stand-in from the same machine state.
TEST(Title1DrawPasses, MatchTheirTwinsUnderTheTesterForThreeHundredFrames) {
    using psx::debug::OverrideDifferential;
    title1_test::Title1 title;
    ASSERT_NO_FATAL_FAILURE(title.boot());
    title.poke(synthetic::orvik::kDrawPasses, 1);
    const std::filesystem::path report = std::filesystem::path(TANDREL_TEST_BINARY_DIR) / "title1_draw_passes.json";
    auto owned = std::make_unique<OverrideDifferential>(
        title.core(), OverrideDifferential::Config::parse("orvik1-ordering-table orvik1-text-builder "
                                                          "orvik1-digit-builder orvik1-cursor-builder",
                                                          1'000'000, 1, 8192, report.string()));
    const OverrideDifferential& tester = *owned;
    machine_test::captureLog(
        "", [&] { psx::hle::overrideRegistryOf(title.core())->setDifferentialTester(std::move(owned)); });
    title.stepThroughBoot();
    title.step(300);
    EXPECT_GE(title.word(synthetic::orvik::kDrawPassFrames), 300u) << "the draws ran the passes";

    ASSERT_EQ(tester.keys().size(), 4u);
    for (const OverrideDifferential::KeyStats& key : tester.keys()) {
        EXPECT_GE(key.calls, 300u) << key.name;
        EXPECT_EQ(key.sampled, key.calls) << key.name;
        EXPECT_EQ(key.matches, key.sampled)
            << key.name << ": " << (key.firstMismatch ? OverrideDifferential::verdictDetail(*key.firstMismatch) : "");
        EXPECT_EQ(key.mismatches, 0u) << key.name;
        EXPECT_EQ(key.incomparables, 0u) << key.name;
    }
}

}  // namespace
