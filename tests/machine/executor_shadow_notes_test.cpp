// What the vertex shadow learns from COP2 moves, word stores and loads that guest code performs.

#include <gtest/gtest.h>

#include <cstring>

#include "executor_fakes.hpp"
#include "machine/executor/shadow_notes.hpp"

namespace {

using psx::PrecisePayload;

// Instruction words are built by hand and passed to the shadow's note functions, with no guest
// code executed. A vertex record starts in the GTE's screen-XY FIFO, moves into a CPU register or
// straight to memory, and from there follows word loads and stores. Along the way the value passed
// with a move or a register store must equal the one recorded, or the record is not carried on.
// The function on top of the dispatch ring is written into new records as their provenance and
// also selects the load probes.
constexpr std::uint32_t kFunction = 0x80044000;  // the guest function on top of the dispatch ring

// Builds a COP2 move: the opcode 0x12 in the top six bits, then the kind of move, the CPU register
// and the COP2 register. For example, mfc2(8, 14) gives 0x48087000.
constexpr std::uint32_t cop2(std::uint32_t rs, std::uint32_t rt, std::uint32_t rd) {
    return (0x12u << 26) | (rs << 21) | (rt << 16) | (rd << 11);
}
constexpr std::uint32_t mfc2(std::uint32_t rt, std::uint32_t rd) { return cop2(0, rt, rd); }
constexpr std::uint32_t cfc2(std::uint32_t rt, std::uint32_t rd) { return cop2(2, rt, rd); }
constexpr std::uint32_t ctc2(std::uint32_t rt, std::uint32_t rd) { return cop2(6, rt, rd); }
// The base register 29 and the offset 0x10 are fixed filler, as the tests pass the effective
// address separately. For SWC2 the rt field names a COP2 data register, not a CPU register.
constexpr std::uint32_t memoryOp(std::uint32_t op, std::uint32_t rt) { return (op << 26) | (29u << 21) | (rt << 16) | 0x10; }
constexpr std::uint32_t kLw = 0x23, kLb = 0x20, kSw = 0x2B, kSwc2 = 0x3A;

// Every test starts with an enabled shadow, one call on the dispatch ring and one projected vertex
// in FIFO slot 2. The references are bound to parts of hw, so hw has to stay declared before them.
struct ShadowNotes : testing::Test {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    psx::PreciseShadow& shadow = core.preciseShadow;
    executor_test::FakeGte* gte = nullptr;

    ShadowNotes() {
        auto fake = std::make_unique<executor_test::FakeGte>();
        gte = fake.get();
        core.gte = std::move(fake);
        shadow.setEnabled(true);
        core.dispatchRing.entries[0] = {kFunction, 0x80010008};
        core.dispatchRing.count = 1;
        // The packed word holds y in its upper half and x in its lower: 0x0064 is 100 and 0x0032
        // is 50. The floats keep the fractions which that word loses, 50.25 and 100.5.
        gte->fifo[2] = {.screenXY = 0x00640032, .x = 50.25f, .y = 100.5f, .depth = 7.0f, .depthOffset = 0.5f, .extra = 3};
    }

    // A missing record is reported as a failure but does not end the test, so an empty payload is
    // returned in place of reading through null.
    PrecisePayload recordOf(std::uint32_t r) {
        const psx::PreciseRecord* record = shadow.trackedRecord(r);
        EXPECT_NE(record, nullptr) << "register " << r;
        return record != nullptr ? record->payload : PrecisePayload{};
    }
};

TEST_F(ShadowNotes, MovingAProjectedVertexOutOfTheGteTracksTheRegister) {
    psx::noteShadowCop2Transfer(core, mfc2(8, 14), 0x00640032);
    const PrecisePayload payload = recordOf(8);
    EXPECT_EQ(payload.x, 50.25f);
    EXPECT_EQ(payload.y, 100.5f);
    EXPECT_EQ(payload.depth, 7.0f);
    EXPECT_EQ(payload.depthOffset, 0.5f);
    EXPECT_EQ(payload.extra, 3.0f);
    EXPECT_EQ(payload.provenance, kFunction);

    psx::noteShadowCop2Transfer(core, mfc2(9, 15), 0x00640032);  // register 15 reads slot 2 as 14
    EXPECT_NE(shadow.trackedRecord(9), nullptr);
}

// Each case first tracks register 8 again, so the null at its end shows that the second move
// removed the record. Register 9 fails although its value matches, because the source register has
// to be a screen-XY one as well.
TEST_F(ShadowNotes, AnyOtherMoveFromTheGteUntracksTheRegister) {
    psx::noteShadowCop2Transfer(core, mfc2(8, 14), 0x00640032);
    psx::noteShadowCop2Transfer(core, mfc2(8, 14), 0x00640033);  // not the FIFO's word any more
    EXPECT_EQ(shadow.trackedRecord(8), nullptr);

    psx::noteShadowCop2Transfer(core, mfc2(8, 14), 0x00640032);
    psx::noteShadowCop2Transfer(core, mfc2(8, 9), 0x00640032);  // not a screen-XY register
    EXPECT_EQ(shadow.trackedRecord(8), nullptr);

    psx::noteShadowCop2Transfer(core, mfc2(8, 14), 0x00640032);
    psx::noteShadowCop2Transfer(core, cfc2(8, 3), 0);
    EXPECT_EQ(shadow.trackedRecord(8), nullptr);
}

// The companion is the payload's 20-byte tail, checked at both ends. A move whose value differs
// from the record's must empty it, or the GTE would keep bytes belonging to an earlier value.
TEST_F(ShadowNotes, MovingATrackedRegisterIntoControlSevenGivesItsCompanion) {
    PrecisePayload payload;
    payload.tail[0] = 0xA1;
    payload.tail[19] = 0xB2;
    shadow.setRegister(10, 0x1234, payload);
    psx::noteShadowCop2Transfer(core, ctc2(10, 7), 0x1234);
    ASSERT_EQ(gte->companion7.size(), 20u);
    EXPECT_EQ(gte->companion7[0], 0xA1);
    EXPECT_EQ(gte->companion7[19], 0xB2);

    psx::noteShadowCop2Transfer(core, ctc2(10, 7), 0x9999);  // the register no longer holds the record's value
    EXPECT_TRUE(gte->companion7.empty());
}

TEST_F(ShadowNotes, StoringATrackedRegisterRecordsTheWord) {
    psx::noteShadowCop2Transfer(core, mfc2(8, 14), 0x00640032);
    core.write32(0x80100000, 0x00640032, psx::InvalidationSource::Cpu);
    psx::noteShadowStore(core, memoryOp(kSw, 8), 0x80100000, 0x00640032);
    const std::optional<PrecisePayload> found = shadow.lookup(0x80100000, 0x00640032);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->x, 50.25f);

    psx::noteShadowStore(core, memoryOp(kSw, 8), 0x80100004, 0x11111111);  // a different value
    EXPECT_FALSE(shadow.lookup(0x80100004, 0x11111111).has_value());
}

// The record is taken from the FIFO directly, so no CPU register has to be tracked first, and the
// provenance is filled in at the store.
TEST_F(ShadowNotes, StoringTheProjectedWordWithSwc2RecordsIt) {
    psx::noteShadowStore(core, memoryOp(kSwc2, 14), 0x80100008, 0x00640032);
    const std::optional<PrecisePayload> found = shadow.lookup(0x80100008, 0x00640032);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->depth, 7.0f);
    EXPECT_EQ(found->provenance, kFunction);
}

// A byte load replaces the register's contents with something that is no longer the packed vertex,
// so the record goes even though the address is the same. A word load from an address without a
// record leaves its register untracked too.
TEST_F(ShadowNotes, AWordLoadCarriesTheRecordIntoTheRegisterAndNarrowLoadsDropIt) {
    psx::noteShadowStore(core, memoryOp(kSwc2, 14), 0x80100008, 0x00640032);
    psx::noteShadowLoad(core, memoryOp(kLw, 12), 0x80100008, 0x00640032);
    EXPECT_NE(shadow.trackedRecord(12), nullptr);
    EXPECT_NE(shadow.derivedRegisters() & (1u << 12), 0u);

    psx::noteShadowLoad(core, memoryOp(kLb, 12), 0x80100008, 0x32);
    EXPECT_EQ(shadow.trackedRecord(12), nullptr);

    psx::noteShadowLoad(core, memoryOp(kLw, 13), 0x80100100, 0x00640032);  // a word without a record
    EXPECT_EQ(shadow.trackedRecord(13), nullptr);
}

TEST_F(ShadowNotes, AProbeOfTheLoadingFunctionShiftsTheDepthOfTheVerticesItStores) {
    const std::uint32_t probed = memoryOp(kLw, 2);
    // The probe names a function and one exact load instruction, with a callback that turns the
    // loaded value into the probe's result and a factor of 1 for the depth shift.
    shadow.addLoadProbe({kFunction, probed, [](std::uint32_t value) { return static_cast<std::int32_t>(value); }, 1.0f});
    psx::noteShadowLoad(core, probed, 0x80100200, 2);  // the probe fires with result 2
    ASSERT_EQ(shadow.probeResult().key, kFunction);

    // A vertex of that function that came back from memory is stored with its depth shifted.
    psx::PrecisePayload payload;
    payload.depth = 10;
    payload.provenance = kFunction;
    // Puts the record in memory first, so that the vertex reaches register 8 through a load and
    // not through a move from the GTE.
    shadow.setWord(0x80100300, 0x5555, payload);
    psx::noteShadowLoad(core, memoryOp(kLw, 8), 0x80100300, 0x5555);
    psx::noteShadowStore(core, memoryOp(kSw, 8), 0x80100400, 0x5555);
    const std::optional<PrecisePayload> stored = shadow.lookup(0x80100400, 0x5555);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->depth, 8.0f);  // 10 - (factor 1 + offset 0) x 2

    psx::noteShadowCop2Transfer(core, ctc2(3, 7), 0);
    EXPECT_EQ(shadow.probeResult().key, 0u) << "a move into control 7 ends the probe's effect";
}

// The fixture enables the shadow, so it is switched off again here. Afterwards neither a move nor
// a store that would otherwise be recorded may track a register or bring the tables into being.
TEST_F(ShadowNotes, ADisabledShadowLearnsNothing) {
    shadow.setEnabled(false);
    psx::noteShadowCop2Transfer(core, mfc2(8, 14), 0x00640032);
    psx::noteShadowStore(core, memoryOp(kSwc2, 14), 0x80100008, 0x00640032);
    EXPECT_EQ(shadow.trackedRegisters(), 0u);
    EXPECT_FALSE(shadow.hasTables());
}

}  // namespace
