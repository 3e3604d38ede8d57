#pragma once
// A playing voice's samples of a block in two passes. The first does all that depends on the
// sample before: the pitch steps, then fetching and decoding from one fetch to the next with
// the envelope between, then the volume sweeps. It leaves, per sample, where the interpolation
// reads and at which phase, and the levels to apply. The second does the arithmetic on four
// samples at a time.

#include <cstdint>

#include "devices/spu/decode_ahead.hpp"
#include "devices/spu/envelope_run.hpp"
#include "devices/spu/fetch_plan.hpp"
#include "devices/spu/mix_block.hpp"

namespace psx::spu {

struct VoiceRun {
    // Decoded samples in the order the voice plays them, from the first one waiting in its ring
    // at the start of the run: the whole ring, then what the run decodes, at most one fetch of
    // four per sample.
    static constexpr std::uint32_t kHistory = 4 * kBlockFrames + 32;
    alignas(16) std::int16_t history[kHistory];
    // Per sample of the block: where it reads in the history, its phase and the row of the
    // interpolation table the phase picks, and for the sample after the last, where it would;
    // past that the first pass pads the reads for its search. Levels and volumes are the 16-bit
    // registers, zero-extended.
    static constexpr std::uint32_t kSearchPad = 8;
    alignas(16) std::uint16_t tap[kBlockFrames + 1 + kSearchPad];
    alignas(16) std::uint16_t phase[kBlockFrames + 1 + kLanePad];
    alignas(16) std::uint16_t row[kBlockFrames + 1 + kLanePad];
    alignas(16) std::int32_t envelope[kBlockFrames + kLanePad];
    alignas(16) std::int32_t volume[2][kBlockFrames + kLanePad];
    // A voice whose level and both volumes stay the same all through its run: those three are
    // kept here alone, the arrays left unwritten.
    bool steady = false;
    std::int32_t steadyEnvelope = 0, steadyVolume[2] = {};
};

// A run and what its first pass keeps between the halves around the decoding of an unwatched
// voice, so that several voices' decoding can run side by side.
struct PlannedRun {
    VoiceRun run;
    std::uint32_t from = 0, count = 0;
    std::uint32_t end = 0;  // where the voice stops, as far as is known
    Adsr start{};
    bool releasing = false;  // in release from the start, so the envelope alone can stop it
    EnvelopeRun envelope;
    FetchPlan plan;
    DecodeJob job{};
};

// Whether voice `v` can be played in two passes from where it stands: after its key-on delay,
// with as many samples waiting in its ring as lie between where it reads and where it writes
// (which a loaded state need not have).
bool runsInPasses(const Voice& v);

// The first pass over samples `from` up to the block's count; returns the end of the samples
// the voice plays, after which it is silent. Leaves the lanes past that end at zero level up to
// the next multiple of four from `from`.
std::uint32_t stepVoiceRun(Spu& spu, std::uint32_t index, MixBlock& block, PlannedRun& planned, std::uint32_t from);

// The same for a voice the interrupt does not watch, in two halves: the first leaves the
// planned decoding in `planned.job`, the second takes it once it is done and returns the end.
// A modulated voice takes its pitch from `modulator`, the levels of the voice before it.
void beginPlannedRun(Spu& spu, std::uint32_t index, std::uint32_t count, const std::int32_t* modulator,
                     PlannedRun& planned, std::uint32_t from);
std::uint32_t endPlannedRun(Spu& spu, PlannedRun& planned);

// The second pass over samples `from` up to `end`: the voice's level is the modulator of the
// next, its left and right levels go into the sums.
void playVoiceRun(const Spu& spu, std::uint32_t index, MixBlock& block, const VoiceRun& run, std::uint32_t from,
                  std::uint32_t end);

}  // namespace psx::spu
