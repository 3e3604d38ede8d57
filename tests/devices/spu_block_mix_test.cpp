// Mixing a run of samples voice by voice must give what mixing them one at a time gives: the
// same scripts played both ways leave the same frames, register reads, interrupt line and state.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "devices/spu/state_fields.hpp"
#include "spu_fixture.hpp"
#include "spu_random.hpp"

namespace psx::spu::test {
namespace {

struct Outcome {
    std::vector<std::int16_t> frames;
    std::vector<std::uint16_t> reads;
    std::vector<int> irq;
    std::map<std::string, std::vector<std::uint8_t>> state;  // by field
};

// The state fields that differ between two outcomes.
std::vector<std::string> differingFields(const Outcome& a, const Outcome& b) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : a.state)
        if (b.state.at(name) != bytes) names.push_back(name);
    return names;
}

// Sample bodies of 1 to 4 blocks at 0x1000 + 0x100 * n: some loop, some end and release. Each
// sets its loop address on its first block: a voice with its loop address still at 0 could
// fetch from the capture buffers, and the mixer would take one sample at a time.
void writeBodies(Spu& spu, Random& random) {
    for (std::uint32_t n = 0; n < 8; ++n) {
        const std::uint32_t blocks = 1 + random.below(4);
        const bool loops = n % 2 == 0;
        for (std::uint32_t b = 0; b < blocks; ++b) {
            const std::uint32_t at = 0x1000 + 0x100 * n + b * 8;
            std::uint16_t flags = b == 0 ? 0x0400 : 0;
            if (b + 1 == blocks) flags |= loops ? 0x0300 : 0x0100;
            spu.SPURAM[at] = static_cast<std::uint16_t>(flags | random.below(5) << 4 | random.below(13));
            for (std::uint32_t i = 1; i < 8; ++i) spu.SPURAM[at + i] = static_cast<std::uint16_t>(random.next());
        }
    }
}

void writeVoice(std::uint32_t v, Random& random) {
    const std::uint32_t r = v << 4;
    // Sweeps of every mode, fixed volumes among them.
    for (std::uint32_t side = 0; side < 2; ++side) writeRegister(r + 2 * side, static_cast<std::uint16_t>(random.next()));
    // Pitches past the step's limit at times, which modulation can take past 16 bits.
    writeRegister(r + 0x4, static_cast<std::uint16_t>(random.below(4) == 0 ? random.next() : random.below(0x4000)));
    writeRegister(r + 0x6, static_cast<std::uint16_t>((0x1000 + 0x100 * random.below(8)) >> 2));
    writeRegister(r + 0x8, static_cast<std::uint16_t>(random.next()));
    writeRegister(r + 0xA, static_cast<std::uint16_t>(random.next()));
    if (random.below(4) == 0) writeRegister(r + 0xE, static_cast<std::uint16_t>((0x1000 + 0x100 * random.below(8)) >> 2));
}

struct Script {
    std::uint32_t seed;
    std::uint16_t control;
    // Rings left as a state from elsewhere may leave them, not as the decoder does.
    bool oddRings = false;
    // A low reverb work area and a comb tap that wraps past the end of sound RAM twice, down
    // into the capture buffers.
    bool combInCaptures = false;
};

Outcome play(const Script& script, bool inBlocks) {
    Spu* record = allocState();
    select(record);
    power();
    irqLevels.clear();
    xaLeft = xaRight = 0;
    Random random{script.seed};
    Spu& spu = *spu_cur;
    writeBodies(spu, random);
    writeRegister(0x1A2, script.combInCaptures ? 0x8040 : 0xE000);
    for (std::uint32_t n = 0; n < 32; ++n)
        writeRegister(0x1C0 + 2 * n, static_cast<std::uint16_t>(n < 10 ? random.next() : 0x0100 + random.below(0x1E00)));
    if (script.combInCaptures) writeRegister(0x1C0 + 2 * 12, 0xFFFF);
    writeRegister(0x180, 0x3FFF);
    writeRegister(0x182, 0x3FFF);
    writeRegister(0x184, 0x4000);
    writeRegister(0x186, 0x4000);
    writeRegister(0x1A4, static_cast<std::uint16_t>((0x1000 + 0x100 * random.below(8) + 8) >> 2));
    writeRegister(0x1AA, script.control);
    for (std::uint32_t v = 0; v < kVoiceCount; ++v) writeVoice(v, random);
    for (std::uint32_t r : {0x190u, 0x194u, 0x198u}) {  // modulation, noise, reverb
        const std::uint32_t mask = random.next() & random.next();
        writeRegister(r, static_cast<std::uint16_t>(mask));
        writeRegister(r + 2, static_cast<std::uint16_t>(mask >> 16));
    }

    // Every voice fetches from its body from the start, not from address 0.
    writeRegister(0x188, 0xFFFF);
    writeRegister(0x18A, 0x00FF);
    update(kCyclesPerSample);
    if (script.oddRings) {
        for (Voice& v : spu.Voices) {
            v.DecodeAvail = random.below(33);
            v.DecodeReadPos = random.below(32);
            v.DecodeWritePos = random.below(32);
        }
    }

    Outcome out;
    std::int16_t frames[kMixFrames * 2];
    for (int step = 0; step < 120; ++step) {
        if (step % 3 == 0) {
            const std::uint32_t on = random.next() & random.next();
            writeRegister(0x188, static_cast<std::uint16_t>(on));
            writeRegister(0x18A, static_cast<std::uint16_t>(on >> 16));
        }
        if (step % 5 == 2) {
            const std::uint32_t off = random.next() & random.next() & random.next();
            writeRegister(0x18C, static_cast<std::uint16_t>(off));
            writeRegister(0x18E, static_cast<std::uint16_t>(off >> 16));
        }
        if (step % 4 == 1) writeVoice(random.below(kVoiceCount), random);
        xaLeft = static_cast<std::int16_t>(random.next());
        xaRight = static_cast<std::int16_t>(random.next());
        // Now and then more than a block's worth, split into blocks.
        const std::uint32_t samples = 1 + random.below(step % 6 == 1 ? 2200 : step % 2 ? 300 : 20);
        if (inBlocks) {
            update(static_cast<std::int32_t>(samples) * kCyclesPerSample);
        } else {
            for (std::uint32_t s = 0; s < samples; ++s) update(kCyclesPerSample);
        }
        const std::int32_t n = takeOutput(frames, -1);
        out.frames.insert(out.frames.end(), frames, frames + 2 * n);
        out.reads.push_back(readRegister(0x19C));
        out.reads.push_back(readRegister(0x19E));
        out.reads.push_back(readRegister(0x1AE));
        for (std::uint32_t v = 0; v < kVoiceCount; ++v) out.reads.push_back(readRegister(v << 4 | 0xC));
    }
    out.irq = irqLevels;
    for (const StateFieldEntry& field : stateFields(spu)) {
        const auto* p = static_cast<const std::uint8_t*>(field.data);
        out.state[field.key].assign(p, p + field.size);
    }
    select(nullptr);
    freeState(record);
    return out;
}

class SpuBlockMix : public SpuTest, public ::testing::WithParamInterface<Script> {};

TEST_P(SpuBlockMix, BlocksMixAsSamplesOneAtATime) {
    const Outcome blocks = play(GetParam(), true);
    const Outcome samples = play(GetParam(), false);
    EXPECT_EQ(blocks.frames, samples.frames);
    EXPECT_EQ(blocks.reads, samples.reads);
    EXPECT_EQ(blocks.irq, samples.irq);
    EXPECT_EQ(differingFields(blocks, samples), std::vector<std::string>{});
    select(record_);
}

constexpr std::uint16_t kPlaying = kCtrlEnable | kCtrlUnmute | kCtrlReverbWrite | 0x1200;
constexpr Script kScripts[] = {
    {1, kPlaying}, {2, kPlaying}, {3, kPlaying}, {4, kPlaying | kCtrlIrqEnable}, {5, kPlaying | kCtrlIrqEnable},
    {6, kPlaying, true}, {7, kPlaying | kCtrlIrqEnable, true}, {8, kPlaying, false, true},
};
INSTANTIATE_TEST_SUITE_P(Scripts, SpuBlockMix, ::testing::ValuesIn(kScripts));

}  // namespace
}  // namespace psx::spu::test
