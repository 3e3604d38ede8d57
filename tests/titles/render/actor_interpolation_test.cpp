// In-between actor records: positions rounded half to even, angles the short way round with four
// more bits kept, and the rounding back to a plain record.

#include "titles/orvik1/render/actor_interpolation.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using orvik1::ActorRecord;

// Bytes outside position and angles depend only on their index (i * 7, cut to a byte), so two
// records made here agree there, and a test that must tell them apart has to change a byte itself.
ActorRecord record(std::int32_t x, std::int32_t y, std::int32_t z, std::uint8_t a0, std::uint8_t a1, std::uint8_t a2) {
    ActorRecord r{};
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(i * 7);
    const std::int32_t position[3] = {x, y, z};
    std::memcpy(r.data() + orvik1::kActorPosition, position, sizeof position);
    r[orvik1::kActorAngles] = a0;
    r[orvik1::kActorAngles + 1] = a1;
    r[orvik1::kActorAngles + 2] = a2;
    return r;
}

std::int32_t positionOf(const ActorRecord& r, int axis) {
    std::int32_t v = 0;
    std::memcpy(&v, r.data() + orvik1::kActorPosition + 4 * axis, sizeof v);
    return v;
}

// The angle in 1/16 steps: the byte and its fraction.
std::int32_t fineAngle(const orvik1::InBetweenRecord& r, int k) {
    // Each fraction has a byte of its own in fractions, of which the low four bits count, so the
    // result runs from 0 to 4095, a turn being 4096.
    return 16 * r.record[orvik1::kActorAngles + k] + static_cast<std::int32_t>((r.fractions >> (8 * k)) & 0xF);
}

TEST(ActorInterpolation, AnglesTakeTheShortWayAndHalfATurnGoesForward) {
    struct Case {
        std::uint8_t from, to;
        float x;
        std::int32_t fine;  // 16 x from + step x x, modulo a turn
    };
    // From 250 to 5 is -245 bytes, or -3920 sixteenths; adding a turn gives the shorter +176, so x
    // = 0.5 adds 88 and x = 1 gives 4176 - 4096 = 80.
    const Case cases[] = {
        {250, 5, 0.5f, (4000 + 88) % 4096},  // +176 through 0
        {250, 5, 1.0f, 80},
        {0, 128, 0.5f, 1024},         // h = 2048: forward
        {0, 129, 0.5f, 4096 - 1016},  // h = 2064: back by 2032
        {5, 250, 0.25f, 80 - 44},
        {10, 10, 0.75f, 160},
    };
    for (const Case& c : cases) {
        const auto out =
            orvik1::interpolateActorRecord(record(0, 0, 0, c.from, 0, 0), record(0, 0, 0, c.to, 0, 0), c.x);
        EXPECT_EQ(fineAngle(out, 0), c.fine) << int{c.from} << " -> " << int{c.to} << " at " << c.x;
    }
}

// The three ties together pin the rule: truncation would fail the first, rounding half up the
// second, and rounding half away from zero the second and third.
TEST(ActorInterpolation, PositionsRoundHalfToEven) {
    const auto out = orvik1::interpolateActorRecord(record(1, 2, -3, 0, 0, 0), record(2, 3, -2, 0, 0, 0), 0.5f);
    EXPECT_EQ(positionOf(out.record, 0), 2);   // 1.5
    EXPECT_EQ(positionOf(out.record, 1), 2);   // 2.5
    EXPECT_EQ(positionOf(out.record, 2), -2);  // -2.5
}

TEST(ActorInterpolation, EndsGiveTheEarlierPositionOrTheLaterRecord) {
    const ActorRecord earlier = record(100, -200, 300, 10, 20, 30);
    ActorRecord later = record(-50, 70, 90, 40, 50, 60);
    // The pattern puts 0xF1 at byte 71 of both records, so 0x5A shows that this byte comes from
    // the later record even at x = 0, where position and angles are still the earlier one's.
    later[71] = 0x5A;
    const auto atStart = orvik1::interpolateActorRecord(earlier, later, 0.0f);
    for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(positionOf(atStart.record, axis), positionOf(earlier, axis));
    EXPECT_EQ(atStart.record[orvik1::kActorAngles], 10);
    EXPECT_EQ(atStart.record[0], later[0]);
    EXPECT_EQ(atStart.record[71], 0x5A);
    const auto atEnd = orvik1::interpolateActorRecord(earlier, later, 1.0f);
    EXPECT_EQ(atEnd.record, later);
    EXPECT_EQ(atEnd.fractions, 0u);
}

TEST(ActorInterpolation, RoundingRaisesAnglesWithFractionsOfEightOrMore) {
    // The fractions are 8, 7 and 15, one byte apart: 8 is the least that rounds up, and 255 raised
    // by one wraps to 0.
    orvik1::InBetweenRecord in{.record = record(0, 0, 0, 255, 9, 200), .fractions = 8 | 7 << 8 | 15 << 16};
    const ActorRecord out = orvik::roundActorRecordAngles(in);
    EXPECT_EQ(out[orvik1::kActorAngles], 0);
    EXPECT_EQ(out[orvik1::kActorAngles + 1], 9);
    EXPECT_EQ(out[orvik1::kActorAngles + 2], 201);
    EXPECT_EQ(out[0], in.record[0]);
}

TEST(ActorInterpolation, KindIsTheHalfwordAt54) {
    ActorRecord a = record(0, 0, 0, 0, 0, 0), b = record(9, 9, 9, 1, 2, 3);
    EXPECT_TRUE(orvik1::sameRecordKind(a, b));
    // Byte 55 is the second half of the halfword, so a comparison of byte 54 alone would miss this
    // change.
    b[55] ^= 1;
    EXPECT_FALSE(orvik1::sameRecordKind(a, b));
}

}  // namespace
