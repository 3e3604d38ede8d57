#pragma once
// The reverb unit: input downsampled to 22,050 Hz, reflections, combs and two all-pass stages
// over the work area in sound RAM, output upsampled back.

#include <cstdint>

#include "devices/spu/lanes.hpp"
#include "devices/spu/mix_block.hpp"
#include "devices/spu/state.hpp"

namespace psx::spu {

// Work-area access relative to the reverb cursor, wrapping inside the work area.
std::int16_t reverbRead(std::uint16_t offset, std::int32_t extra);
void reverbWrite(std::uint16_t offset, std::int16_t value);

// The end of the sound RAM below which no reverb write lands for as long as the registers stay
// as they are: the work area's start while the cursor is inside it and no write offset carries
// an address past the end of RAM twice, 0 when that cannot be shown, the end of RAM when
// reverb writes are off.
std::uint32_t reverbWriteFloor(const Spu& spu);

struct StereoSample {
    std::int32_t left, right;
};

// The reverb over the samples of a block, its registers, the control register and the interrupt
// address staying as they are: they are read once, and each of the halfwords a step touches
// moves on by one from step to step until one of them or the cursor wraps. Only its steps over
// the work area need to go in order with the rest of each sample; the resampling filters take
// the block's inputs all at once ahead of them and give its outputs all at once after.
class ReverbRun {
public:
    // The block of `count` samples with inputs `left` and `right`, clamped here; both are read
    // four at a time, up to three values past `count`.
    ReverbRun(Spu& spu, const std::int32_t* left, const std::int32_t* right, std::uint32_t count);

    // What the block's next sample does in sound RAM: every other sample, a step of the
    // reflections, combs and all-passes.
    void step() {
        if ((start_ + sample_++) & 1) processStep();
    }

    // The outputs of the block's samples, once every sample has stepped.
    void outputs(std::int32_t* left, std::int32_t* right);

    // The address below which the block's steps neither read nor write: the work area's start
    // when that can be shown, else 0.
    std::uint32_t floor() const;

private:
    // The halfwords a processing step touches, per channel.
    enum Tap : std::uint32_t {
        kSameIn, kCrossIn, kSameOld, kCrossOld, kSameOut, kCrossOut, kComb1, kComb2, kComb3, kComb4,
        kApfIn1, kApfIn2, kApfOut1, kApfOut2, kTapCount
    };
    // The steps of a block, and the outputs of the steps before it its upsampling reads.
    static constexpr std::uint32_t kSteps = kBlockFrames / 2 + 1, kEarlierSteps = 19;

    void downsample(const std::int32_t* left, const std::int32_t* right);
    void processStep();
    // Starts a stretch of steps over which every tap's address grows by one a step.
    void rebase();
    template <bool kIrqWatched>
    void process(const std::int32_t (&down)[2]);
    template <bool kIrqWatched>
    void channel(std::uint32_t c, std::int32_t down);
    // Whether a step of the stretch reads a halfword that it has written before: unless it
    // does, it can read them all first and take the channels side by side.
    bool readsWhatItWrote() const;
    void processSideBySide(const std::int32_t (&down)[2]);

    Spu& spu_;
    std::uint32_t count_, start_, sample_ = 0, steps_ = 0;
    bool writes_, irqEnabled_;
    std::int32_t wall_, reflect_, apf1_, apf2_, negatedApf1_, negatedApf2_;
    std::int32_t input_[2], comb_[4];
    // Each tap's offset from the cursor, wrapped, then its address at the stretch's start.
    std::uint32_t offset_[2][kTapCount];
    std::uint32_t address_[2][kTapCount];
    // Steps taken of the stretch and its length; whether the interrupt address lies in it, and
    // whether its channels go side by side.
    std::uint32_t taken_ = 0, length_ = 0;
    bool stretchWatched_ = false, sideBySide_ = false;
    // The volumes as the side-by-side step takes them: 16-bit values in the low halves of
    // 32-bit lanes, per lane the channel, then the channel again for a second tap.
    struct Volumes {
        lanes::Lanes input, wall, reflect, combs12, combs34, negatedApf1, negatedApf2, apf1, apf2;
    } volumes_;
    // Per channel, the downsampled input of each step of the block, and the outputs of the
    // steps: those before the block, then the block's, then room for the filter's reads.
    // Room for the last four filters' lanes.
    alignas(16) std::int32_t down_[2][kSteps + 3];
    alignas(16) std::int16_t up_[2][kEarlierSteps + kSteps + 8];
};

// One sample of the reverb with clamped inputs; returns the reverb output.
StereoSample stepReverb(Spu& spu, std::int16_t inLeft, std::int16_t inRight);

}  // namespace psx::spu
