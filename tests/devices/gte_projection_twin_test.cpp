// RTPS and RTPT against a twin written the plain way, one register-file access per use through
// the command step, over random register files that reach every flag a projection can raise.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>

#include "devices/gte/arith.hpp"
#include "gte_fixture.hpp"

namespace psx::gte::testing {
namespace {

// Projects vertex n and returns its quotient, which twinCommand needs for the depth cue. It also
// pushes the depth, screen and companion FIFOs by one entry, so vertices must be passed in order.
std::uint32_t twinVertex(Step& step, int n) {
    const Vec3 v = step.vertex(n);
    const Mat3 rt = step.matrix(MatrixBase::Rotation);
    const Vec3 tr = step.vector(VectorBase::Translation);
    std::int64_t depthSum = 0;
    for (int i = 0; i < 3; ++i) {
        const int ch = i + 1;
        // Each partial sum goes through accumulate and the value it returns is carried on, so
        // range and wrap are handled at all three additions and not just on the final sum.
        std::int64_t sum = step.accumulate(ch, tr[i] * 4096 + rt.m[i][0] * v.x);
        sum = step.accumulate(ch, sum + rt.m[i][1] * v.y);
        sum = step.accumulate(ch, sum + rt.m[i][2] * v.z);
        step.setMac(ch, sum >> step.sh());
        // After the loop this holds the sum of row 2 before the sf shift, from which the depth is
        // taken.
        depthSum = sum;
    }
    step.setIr(1, step.saturateIr(1, step.mac(1), step.lm()));
    step.setIr(2, step.saturateIr(2, step.mac(2), step.lm()));
    const std::int64_t depth = depthSum >> 12;
    // Clamped here and not through saturateIr, because the IR3 flag has to follow the depth on the
    // next line and not MAC3.
    step.setIr(3, std::clamp<std::int64_t>(step.mac(3), step.lm() ? 0 : -0x8000, 0x7FFF));
    if (depth < -0x8000 || depth > 0x7FFF) step.flags() |= flag::ir(3);
    if (depth < 0 || depth > 0xFFFF) step.flags() |= flag::kDepthSaturated;
    const auto sz3 = static_cast<std::uint32_t>(std::clamp<std::int64_t>(depth, 0, 0xFFFF));
    step.pushDepth(sz3);
    const std::uint32_t h = step.control(26) & 0xFFFF;
    // Divides by the limited depth, so a negative one counts as 0; the flags are passed in to
    // record an overflow.
    const std::uint32_t q = divide(h, sz3, step.flags());
    const std::int64_t ir1 = step.ir(1), ir2 = step.ir(2);
    const std::int64_t ofx = step.controlS32(24), ofy = step.controlS32(25);
    const std::int64_t sx = step.checkMac0(ir1 * q + ofx) >> 16;
    const std::int64_t sy = step.checkMac0(ir2 * q + ofy) >> 16;
    // MAC0 holds this only until twinCommand stores the depth cue in the same register.
    step.data(24) = static_cast<std::uint32_t>(sy);
    if (sx < -1024 || sx > 1023) step.flags() |= flag::kSX2;
    if (sy < -1024 || sy > 1023) step.flags() |= flag::kSY2;
    const auto sx2 = static_cast<std::uint32_t>(std::clamp<std::int64_t>(sx, -1024, 1023));
    const auto sy2 = static_cast<std::uint32_t>(std::clamp<std::int64_t>(sy, -1024, 1023));
    // Oldest entry first: any other order would overwrite a point before it has moved down.
    step.data(12) = step.data(13);
    step.data(13) = step.data(14);
    step.data(14) = step.data(15) = (sx2 & 0xFFFF) | sy2 << 16;
    const float hf = static_cast<float>(h);
    // The denominator is at least half of H, which limits the ratio to 2: H = 0x1000 at depth 0
    // gives 0x1000 / 0x800. It is 0 only if H and the depth both are, and then the integer
    // quotient steps in.
    const float denominator = std::max(hf * 0.5f, static_cast<float>(sz3));
    const float ratio = denominator > 0 ? hf / denominator : static_cast<float>(q) / 65536.0f;
    const float ofxf = static_cast<float>(ofx) / 65536.0f, ofyf = static_cast<float>(ofy) / 65536.0f;
    const auto limit = [](float value) { return std::max(std::min(value, 1023.0f), -1024.0f); };
    // The sum for x is formed in double and rounded once, the one for y in float. The test
    // compares the companions bit for bit, so the width of each step matters.
    const auto x = static_cast<float>(static_cast<double>(static_cast<float>(ir1) * ratio) + static_cast<double>(ofxf));
    const float y = static_cast<float>(ir2) * ratio + ofyf;
    pushPrecise(step.context(), limit(x), limit(y), denominator);
    return q;
}

// Clears the flags, projects one or three vertices and computes the depth cue once from the last
// quotient. The error bit is derived after every other flag is known, and the word is then copied
// to the control register, since the test compares the register banks too.
void twinCommand(Context& context, std::uint32_t word) {
    context.FLAGS = 0;
    Step step(context, word);
    std::uint32_t q = 0;
    for (int n = 0; n < ((word & 0x3F) == 0x30 ? 3 : 1); ++n) q = twinVertex(step, n);
    const std::int64_t m = step.checkMac0(step.controlS32(28) + step.controlS16(27) * q);
    step.data(24) = static_cast<std::uint32_t>(m);
    // IR0 is taken from m itself, not from the 32-bit word just stored.
    const std::int64_t ir0 = m >> 12;
    if (ir0 < 0 || ir0 > 0x1000) step.flags() |= flag::kIR0;
    step.setIr(0, std::clamp<std::int64_t>(ir0, 0, 0x1000));
    if ((context.FLAGS & flag::kErrorSources) != 0) context.FLAGS |= flag::kError;
    context.regs[1][kCtrlFlag] = context.FLAGS;
}

// Mostly ordinary words, with the ends of the halfword and word ranges often enough that the
// 44-bit sums, the division and MAC0 overflow on both sides.
std::uint32_t randomWord(std::mt19937& random) {
    constexpr std::uint32_t kEnds[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x7FFF7FFF, 0x80008000, 0x7FFFFFFF, 0x80000000,
                                       0xFFFFFFFF};
    switch (random() % 4) {
        case 0: return kEnds[random() % std::size(kEnds)];
        case 1: return random() & 0x0FFF0FFF;
        default: return random();
    }
}

TEST(GteProjectionTwin, RandomRegisterFilesProjectAsTheTwin) {
    // The fixed seed makes every run draw the same rounds, so a reported round number can be
    // reproduced.
    std::mt19937 random(0x6E7E);
    std::uint32_t seenFlags = 0;
    for (int round = 0; round < 40000; ++round) {
        Context ours;
        // Fills the banks directly, so registers also hold words that writeData would have trimmed
        // or extended.
        for (auto& bank : ours.regs) std::generate(bank.begin(), bank.end(), [&] { return randomWord(random); });
        // Recognisable old entries: RTPS pushes one, so two of them must survive the shift with
        // bias and tag intact.
        for (PreciseVertex& v : ours.precise) v = {.x = 1.5f, .y = -2.5f, .depth = 3, .bias = 0, .tag = 7};
        Context twin = ours;
        const std::uint32_t word = (round % 2 == 0 ? 0x01u : 0x30u) | (random() % 2) * kSf | (random() % 2) * kLm;

        select(&ours);
        execute(word);
        select(nullptr);
        twinCommand(twin, word);

        ASSERT_EQ(ours.regs, twin.regs) << "round " << round << " command " << std::hex << word;
        ASSERT_EQ(ours.FLAGS, twin.FLAGS) << "round " << round;
        // Compares bits and not values, so 0.0 and -0.0 count as different and equal NaNs as the
        // same.
        ASSERT_EQ(std::memcmp(ours.precise.data(), twin.precise.data(), sizeof ours.precise), 0) << "round " << round;
        seenFlags |= ours.FLAGS;
    }
    // Every flag a projection can raise; only the colour flags stay out of it.
    EXPECT_EQ(seenFlags, 0xFFFFF000u & ~(flag::colour(1) | flag::colour(2) | flag::colour(3))) << std::hex << seenFlags;
}

// The greatest products of halfwords on top of a translation at the edge where the last partial
// sum of each row first reaches 2^43, and just inside it.
TEST(GteProjectionTwin, TranslationsAtTheEdgeOfTheSumRangeProjectAsTheTwin) {
    // Each product is -0x8000 * -0x8000 = 2^30, so this is the largest translation t with t * 4096
    // + 3 * 2^30 still below 2^43, namely 2146697215. One more lands exactly on 2^43.
    constexpr std::int64_t kLastInside = ((std::int64_t{1} << 43) - 1 - 3 * (std::int64_t{1} << 30)) / 4096;
    for (const std::int64_t translation : {kLastInside, kLastInside + 1, -kLastInside, -kLastInside - 1}) {
        Context ours;
        // The matrix is -0x8000 throughout, so vertices of -0x8000 add to a positive sum and
        // vertices of 0x7FFF to a negative one.
        const std::uint32_t half = translation > 0 ? 0x8000 : 0x7FFF;  // each product of the sign of the sum
        for (std::uint32_t n = 0; n < 5; ++n) ours.regs[1][n] = 0x80008000;
        for (std::uint32_t n = 5; n < 8; ++n) ours.regs[1][n] = static_cast<std::uint32_t>(translation);
        ours.regs[1][26] = 0x100;
        for (std::uint32_t n = 0; n < 6; n += 2) {
            ours.regs[0][n] = half | half << 16;
            ours.regs[0][n + 1] = half;
        }
        Context twin = ours;
        select(&ours);
        execute(0x30 | kSf);
        select(nullptr);
        twinCommand(twin, 0x30 | kSf);
        EXPECT_EQ(ours.regs, twin.regs) << translation;
        EXPECT_EQ(ours.FLAGS, twin.FLAGS) << translation;
        // The negative products are slightly smaller, 0x7FFF * 0x8000, so both negative
        // translations stay inside.
        const bool beyond = translation == kLastInside + 1;
        EXPECT_EQ((twin.FLAGS & flag::macAbove(1)) != 0, beyond) << translation << ": the edge is where the twin says";
    }
}

}  // namespace
}  // namespace psx::gte::testing
