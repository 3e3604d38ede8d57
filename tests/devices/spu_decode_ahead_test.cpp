// Decoding voices side by side must leave every job and every voice as decoding each one alone
// does: the same samples, history, fetch address and count, header fields, loop address,
// release and end flags.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "devices/spu/decode_ahead.hpp"
#include "devices/spu/spu.hpp"
#include "tests/devices/spu_random.hpp"

namespace psx::spu::test {
namespace {

// Blocks of every shift and filter index, in range or not; some start loops, some end with a
// repeat and some without, which releases the voice.
void writeBlocks(Spu& spu, Random& random) {
    constexpr std::uint16_t kFlags[] = {0, 0, 0, 0x04, 0x01, 0x03, 0x06};
    for (std::uint32_t a = 0; a < kRamHalfwords; a += 8) {
        spu.SPURAM[a] = static_cast<std::uint16_t>(kFlags[random.below(std::size(kFlags))] << 8 | random.below(256));
        for (std::uint32_t i = 1; i < 8; ++i) spu.SPURAM[a + i] = static_cast<std::uint16_t>(random.next());
    }
}

// A voice somewhere in its block, the last header it read as random as the blocks, and its
// loop address anywhere; the jobs' voices near the end of sound RAM as well.
DecodeJob prepareVoice(Spu& spu, std::uint32_t index, Random& random, std::int16_t* out) {
    Voice& v = spu.Voices[index];
    const std::uint32_t address = random.below(4) == 0 ? kRamHalfwords - 1 - random.below(64) : random.below(kRamHalfwords);
    v.CurAddr = address;
    v.LoopAddr = random.below(kRamHalfwords);
    v.DecodeShift = static_cast<std::uint8_t>(random.below(16));
    v.DecodeWeight = static_cast<std::uint8_t>(random.below(16));
    v.DecodeFlags = static_cast<std::uint8_t>(random.below(8));
    v.IgnoreSampLA = random.below(4) == 0;
    v.ADSR.Phase = static_cast<std::int32_t>(random.below(4));
    v.ADSR.EnvLevel = static_cast<std::uint16_t>(random.next());
    const std::uint32_t planned = random.below(8) == 0 ? random.below(4) : random.below(800);
    const DecodeHistory history{static_cast<std::int16_t>(random.next()), static_cast<std::int16_t>(random.next())};
    return {index, planned, out, history, address, {}};
}

constexpr std::uint32_t kOut = 4 * 800 + 64;  // every job's samples, and a guard past them
constexpr std::int16_t kGuard = 0x5A5A;

TEST(SpuDecodeAhead, SideBySideDecodesAsEachAlone) {
    Spu* sideBySide = allocState();
    Spu* alone = allocState();
    Random random{2024};
    for (int trial = 0; trial < 60; ++trial) {
        select(sideBySide);
        power();
        writeBlocks(*sideBySide, random);
        sideBySide->Noise_Mode = random.next();
        sideBySide->BlockEnd = random.next();
        const std::uint32_t count = 1 + random.below(kVoiceCount);
        std::vector<std::vector<std::int16_t>> outs(count, std::vector<std::int16_t>(kOut, kGuard));
        std::vector<std::vector<std::int16_t>> wants = outs;
        std::vector<DecodeJob> jobs, wanted;
        std::vector<DecodeJob*> queue;
        for (std::uint32_t k = 0; k < count; ++k) {
            jobs.push_back(prepareVoice(*sideBySide, k, random, outs[k].data()));
            wanted.push_back(jobs.back());
            wanted.back().out = wants[k].data();
        }
        for (DecodeJob& job : jobs) queue.push_back(&job);
        std::memcpy(static_cast<void*>(alone), sideBySide, sizeof(Spu));

        decodeSideBySide(*sideBySide, queue.data(), count);
        select(alone);
        for (DecodeJob& job : wanted) decodeAhead(*alone, job);

        for (std::uint32_t k = 0; k < count; ++k) {
            SCOPED_TRACE(testing::Message() << "trial " << trial << ", job " << k << " of " << count);
            const DecodeJob& got = jobs[k];
            const DecodeJob& want = wanted[k];
            EXPECT_EQ(got.decoded.fetches, want.decoded.fetches);
            EXPECT_EQ(got.decoded.released, want.decoded.released);
            EXPECT_EQ(got.address, want.address);
            EXPECT_EQ(got.history.m1, want.history.m1);
            EXPECT_EQ(got.history.m2, want.history.m2);
            EXPECT_EQ(outs[k], wants[k]);  // the guard past the samples included
            const Voice& v = sideBySide->Voices[k];
            const Voice& w = alone->Voices[k];
            EXPECT_EQ(v.CurAddr, w.CurAddr);
            EXPECT_EQ(v.LoopAddr, w.LoopAddr);
            EXPECT_EQ(v.DecodeShift, w.DecodeShift);
            EXPECT_EQ(v.DecodeWeight, w.DecodeWeight);
            EXPECT_EQ(v.DecodeFlags, w.DecodeFlags);
            EXPECT_EQ(v.ADSR.Phase, w.ADSR.Phase);
            EXPECT_EQ(v.ADSR.EnvLevel, w.ADSR.EnvLevel);
        }
        EXPECT_EQ(sideBySide->BlockEnd, alone->BlockEnd);
        if (HasFailure()) break;
    }
    select(nullptr);
    freeState(alone);
    freeState(sideBySide);
}

}  // namespace
}  // namespace psx::spu::test
