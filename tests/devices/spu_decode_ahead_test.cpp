// Decoding voices side by side must leave every job and every voice as decoding each one alone
// does: the same samples, history, fetch address and count, header fields, loop address,
// release and end flags, voices that share a sample among them.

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

// Decodes `jobs` side by side in `sideBySide` and each alone in a copy of it in `alone`, and
// compares what they leave.
void expectSideBySideAsAlone(Spu* sideBySide, Spu* alone, std::vector<DecodeJob> jobs) {
    const std::size_t count = jobs.size();
    std::vector<std::vector<std::int16_t>> outs(count, std::vector<std::int16_t>(kOut, kGuard));
    std::vector<std::vector<std::int16_t>> wants = outs;
    std::vector<DecodeJob> wanted = jobs;
    std::vector<DecodeJob*> queue;
    for (std::size_t k = 0; k < count; ++k) {
        jobs[k].out = outs[k].data();
        wanted[k].out = wants[k].data();
        queue.push_back(&jobs[k]);
    }
    std::memcpy(static_cast<void*>(alone), sideBySide, sizeof(Spu));

    select(sideBySide);
    decodeSideBySide(*sideBySide, queue.data(), static_cast<std::uint32_t>(count));
    select(alone);
    for (DecodeJob& job : wanted) decodeAhead(*alone, job);

    for (std::size_t k = 0; k < count; ++k) {
        SCOPED_TRACE(testing::Message() << "job " << k << " of " << count);
        const DecodeJob& got = jobs[k];
        const DecodeJob& want = wanted[k];
        EXPECT_EQ(got.decoded.fetches, want.decoded.fetches);
        EXPECT_EQ(got.decoded.released, want.decoded.released);
        EXPECT_EQ(got.address, want.address);
        EXPECT_EQ(got.history.m1, want.history.m1);
        EXPECT_EQ(got.history.m2, want.history.m2);
        EXPECT_EQ(outs[k], wants[k]);  // the guard past the samples included
        const Voice& v = sideBySide->Voices[got.index];
        const Voice& w = alone->Voices[got.index];
        EXPECT_EQ(v.CurAddr, w.CurAddr);
        EXPECT_EQ(v.LoopAddr, w.LoopAddr);
        EXPECT_EQ(v.DecodeShift, w.DecodeShift);
        EXPECT_EQ(v.DecodeWeight, w.DecodeWeight);
        EXPECT_EQ(v.DecodeFlags, w.DecodeFlags);
        EXPECT_EQ(v.ADSR.Phase, w.ADSR.Phase);
        EXPECT_EQ(v.ADSR.EnvLevel, w.ADSR.EnvLevel);
    }
    EXPECT_EQ(sideBySide->BlockEnd, alone->BlockEnd);
}

TEST(SpuDecodeAhead, SideBySideDecodesAsEachAlone) {
    Spu* sideBySide = allocState();
    Spu* alone = allocState();
    Random random{2024};
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        select(sideBySide);
        power();
        writeBlocks(*sideBySide, random);
        sideBySide->Noise_Mode = random.next();
        sideBySide->BlockEnd = random.next();
        const std::uint32_t count = 1 + random.below(kVoiceCount);
        std::vector<DecodeJob> jobs;
        // In half the trials voices follow the one before at times: the same sample from the
        // same place and history, for another length, so that lanes come to the same blocks
        // from the same history, as voices keyed on alike do.
        const bool follows = trial % 2 == 1;
        for (std::uint32_t k = 0; k < count; ++k) {
            jobs.push_back(prepareVoice(*sideBySide, k, random, nullptr));
            if (follows && k > 0 && random.below(3) != 0) {
                const std::uint32_t planned = jobs.back().planned;
                sideBySide->Voices[k] = sideBySide->Voices[k - 1];
                jobs.back() = {k, planned, nullptr, jobs[k - 1].history, jobs[k - 1].address, {}};
            }
        }
        expectSideBySideAsAlone(sideBySide, alone, jobs);
        if (HasFailure()) break;
    }
    select(nullptr);
    freeState(alone);
    freeState(sideBySide);
}

// Three blocks alike in a row whose filter leaves no history, the last samples of each 0, and
// a different block elsewhere. One voice ends the block before the row with a loop back to that
// block, reaching the row's start as others decode it from the same history: it must take the
// block it loops to. Decoded again once the blocks hold other samples, the voices must hear
// those.
TEST(SpuDecodeAhead, AVoiceTakesTheBlockItEntersAsSoundRamHoldsIt) {
    Spu* sideBySide = allocState();
    Spu* alone = allocState();
    constexpr std::uint32_t kRow = 0x1000, kLoop = 0x8000;
    for (std::uint16_t seed : {0x1234, 0x2345}) {
        SCOPED_TRACE(testing::Message() << "samples from " << seed);
        select(sideBySide);
        power();
        for (std::uint32_t b = 0; b < 3; ++b) {
            sideBySide->SPURAM[kRow + 8 * b] = 0x0004;  // shift 4, no filter, no flags
            for (std::uint32_t i = 1; i < 7; ++i) sideBySide->SPURAM[kRow + 8 * b + i] = static_cast<std::uint16_t>(seed * i);
        }
        sideBySide->SPURAM[kLoop] = 0x0004;
        for (std::uint32_t i = 1; i < 8; ++i) sideBySide->SPURAM[kLoop + i] = static_cast<std::uint16_t>(0x7531 * i + seed);
        std::vector<DecodeJob> jobs;
        for (std::uint32_t k = 0; k < 3; ++k) {
            Voice& v = sideBySide->Voices[k];
            v.DecodeShift = 4;
            v.DecodeWeight = 0;
            // Voice 1 stands within the row's first block, which it ends with a loop back.
            v.DecodeFlags = k == 1 ? 0x03 : 0;
            v.LoopAddr = kLoop;
            const std::uint32_t address = k == 1 ? kRow + 1 : kRow + 8;
            v.CurAddr = address;
            jobs.push_back({k, 21, nullptr, {0, 0}, address, {}});
        }
        expectSideBySideAsAlone(sideBySide, alone, jobs);
    }
    select(nullptr);
    freeState(alone);
    freeState(sideBySide);
}

}  // namespace
}  // namespace psx::spu::test
