#include "devices/spu/decode_ahead.hpp"

#include <algorithm>
#include <cstring>

#include "devices/spu/decoded_blocks.hpp"
#include "devices/spu/lanes.hpp"
#include "devices/spu/mix_block.hpp"

namespace psx::spu {

namespace {

using lanes::Lanes;

// At a fetch that starts a block: the end flags of the one before, then the header. Returns
// whether the voice was released. The same as loopBack and readHeader, with selects in place of
// the branches on the flags: voices side by side end and start loops at no pattern a branch
// could learn.
bool enterBlock(Spu& spu, std::uint32_t index, std::uint32_t& address) {
    Voice& v = spu.Voices[index];
    const std::uint32_t ends = v.DecodeFlags & 1u;
    const std::uint32_t endMask = 0u - ends;
    address = (address & ~endMask) | (v.LoopAddr & ~7u & kRamMask & endMask);
    spu.BlockEnd |= ends << index;
    bool released = false;
    if (ends && !(v.DecodeFlags & 2) && !(spu.Noise_Mode & (1u << index))) [[unlikely]] {
        v.ADSR.Phase = kRelease;
        v.ADSR.EnvLevel = 0;
        released = true;
    }
    const std::uint16_t h = spu.SPURAM[address];
    v.DecodeShift = h & 0xF;
    v.DecodeWeight = (h >> 4) & 0xF;
    v.DecodeFlags = static_cast<std::uint8_t>(h >> 8);
    const std::uint32_t startsLoop = ((h >> 10) & 1u) & static_cast<std::uint32_t>(!v.IgnoreSampLA);
    std::uint32_t loopMask = 0u - startsLoop;
    // Hidden from the compiler, which would otherwise skip the load of the old loop address
    // behind a branch when the mask is full.
    asm("" : "+r"(loopMask));
    v.LoopAddr = (v.LoopAddr & ~loopMask) | (address & loopMask);
    address += 1;
    v.CurAddr = address;
    return released;
}

// The scaled nibbles of the whole block at `base`, four per halfword, the header's among them.
void scaleBlock(const Spu& spu, std::uint32_t base, const DecodeFilter& filter, std::int16_t (&scaled)[32]) {
    const Lanes words = lanes::load(&spu.SPURAM[base]);
    const Lanes low = _mm_unpacklo_epi16(words, words), high = _mm_unpackhi_epi16(words, words);
    lanes::store(scaled, scaledNibbles(filter, _mm_unpacklo_epi32(low, low)));
    lanes::store(scaled + 8, scaledNibbles(filter, _mm_unpackhi_epi32(low, low)));
    lanes::store(scaled + 16, scaledNibbles(filter, _mm_unpacklo_epi32(high, high)));
    lanes::store(scaled + 24, scaledNibbles(filter, _mm_unpackhi_epi32(high, high)));
}

}  // namespace

void decodeAhead(Spu& spu, DecodeJob& job) {
    Voice& v = spu.Voices[job.index];
    alignas(16) std::int16_t scaled[32];
    DecodeFilter filter = decodeFilter(v);
    std::uint32_t done = 0;
    while (done < job.planned) {
        bool released = false;
        if ((job.address & 7) == 0) {
            released = enterBlock(spu, job.index, job.address);
            filter = decodeFilter(v);
        }
        const std::uint32_t first = job.address & 7;
        const std::uint32_t n = released ? 1 : std::min(job.planned - done, 8 - first);
        scaleBlock(spu, job.address & ~7u, filter, scaled);
        const std::int16_t* in = scaled + 4 * first;
        std::int16_t* to = job.out + 4 * done;
        switch (filterTerms(filter)) {
        case FilterTerms::kNone: filterSamples<FilterTerms::kNone>(filter, in, n, to, job.history); break;
        case FilterTerms::kNewer: filterSamples<FilterTerms::kNewer>(filter, in, n, to, job.history); break;
        case FilterTerms::kBoth: filterSamples<FilterTerms::kBoth>(filter, in, n, to, job.history); break;
        }
        job.address = (job.address + n) & kRamMask;
        done += n;
        if (released) {
            job.decoded = {done, true};
            return;
        }
    }
    job.decoded = {done, false};
}

namespace {

// Rows r[0..7] of eight halfwords become their columns.
void transpose(Lanes (&r)[8]) {
    Lanes t[8];
    for (int k = 0; k < 4; ++k) {
        t[2 * k] = _mm_unpacklo_epi16(r[2 * k], r[2 * k + 1]);
        t[2 * k + 1] = _mm_unpackhi_epi16(r[2 * k], r[2 * k + 1]);
    }
    Lanes u[8];
    for (int k = 0; k < 2; ++k) {
        for (int h = 0; h < 2; ++h) {
            u[4 * k + 2 * h] = _mm_unpacklo_epi32(t[4 * k + h], t[4 * k + 2 + h]);
            u[4 * k + 2 * h + 1] = _mm_unpackhi_epi32(t[4 * k + h], t[4 * k + 2 + h]);
        }
    }
    for (int c = 0; c < 4; ++c) {
        r[2 * c] = _mm_unpacklo_epi64(u[c], u[4 + c]);
        r[2 * c + 1] = _mm_unpackhi_epi64(u[c], u[4 + c]);
    }
}

// Four lanes' four samples, one packed vector per step, oldest first: each lane's samples go
// together to its output.
void storeSamples(const Lanes (&steps)[4], std::int16_t* const* out) {
    const Lanes first = _mm_unpacklo_epi16(steps[0], steps[1]), last = _mm_unpacklo_epi16(steps[2], steps[3]);
    const Lanes low = _mm_unpacklo_epi32(first, last), high = _mm_unpackhi_epi32(first, last);
    _mm_storel_epi64(reinterpret_cast<Lanes*>(out[0]), low);
    _mm_storeh_pd(reinterpret_cast<double*>(out[1]), _mm_castsi128_pd(low));
    _mm_storel_epi64(reinterpret_cast<Lanes*>(out[2]), high);
    _mm_storeh_pd(reinterpret_cast<double*>(out[3]), _mm_castsi128_pd(high));
}

// Kept from one decoding to the next on the thread.
thread_local DecodedBlocks decodedBlocks;

// The lanes of decodeSideBySide: each takes jobs from the queue in turn, the longest first, and
// all of them go block by block in step. A round decodes up to seven halfwords of every lane
// together, in vectors of four lanes whose filter chains run side by side: the next block's
// seven after its header, or the rest of the block a job starts within. A lane whose job ends
// within the block decodes the rest of it aside. Each filter chain waits on itself from one
// sample to the next, so a round runs as many vectors as the lanes in use fill, up to four.
// Voices that play the same sample come to its blocks from the same history, as they were keyed
// on alike: a lane at a block's start that a round has already decoded from the same history,
// in this decoding or an earlier one, takes those samples instead, with no round.
class DecodeLanes {
public:
    DecodeLanes(Spu& spu, DecodeJob* const* jobs, std::uint32_t count) : spu_(spu), count_(count) {
        std::copy(jobs, jobs + count, queue_);
        std::sort(queue_, queue_ + count, [](const DecodeJob* a, const DecodeJob* b) { return a->planned > b->planned; });
    }

    void run() {
        for (std::uint32_t k = 0; k < kDecodeLanes; ++k) take(k);
        // Rounds for few lanes cost more than decoding those alone.
        while (active_ > 2) {
            for (std::uint32_t k = 0; k < kDecodeLanes; ++k) serveDecoded(k);
            if (active_ <= 2) break;
            std::uint32_t used = 0;
            for (std::uint32_t k = 0; k < kDecodeLanes; ++k) {
                if (!lane_[k].job) continue;
                enter(k);
                used = k + 1;
            }
            switch ((used + kVectorLanes - 1) / kVectorLanes) {
            case 1: round<1>(); break;
            case 2: round<2>(); break;
            case 3: round<3>(); break;
            default: round<4>(); break;
            }
            for (std::uint32_t k = 0; k < kDecodeLanes; ++k) leave(k);
        }
        for (std::uint32_t k = 0; k < kDecodeLanes; ++k) {
            serveDecoded(k);
            if (lane_[k].job) finishAlone(k);
        }
    }

private:
    static constexpr std::uint32_t kVectorLanes = 4;
    // Lanes go through the transposition eight at a time.
    static constexpr std::uint32_t kGroupLanes = 8;
    // The last address a round can start within a block at: a round reads the seven halfwords
    // after the one before its first.
    static constexpr std::uint32_t kLastMidBlockStart = kRamHalfwords - 7;

    struct Lane {
        DecodeJob* job = nullptr;
        std::uint32_t left = 0, done = 0;
        std::uint32_t decoding = 0;  // halfwords of the job in this round
        bool released = false;
        // The round decodes the whole block after its header from this history: what it
        // gives is kept for the lanes that come to the same block from the same history.
        bool wholeBlock = false;
        BlockKey key{};
    };

    // Lane k's job takes, block by block from where it stands at a block's start, the blocks
    // already decoded from the same history, entering each as the round would. The job's
    // place is kept in locals meanwhile: the voice's fields that entering a block writes could
    // otherwise be the job's for all the compiler knows.
    void serveDecoded(std::uint32_t k) {
        while (lane_[k].job) {
            Lane& l = lane_[k];
            DecodeJob& job = *l.job;
            const Voice& v = spu_.Voices[job.index];
            std::uint32_t address = job.address, done = l.done, left = l.left;
            std::int16_t m2 = m2_[k], m1 = m1_[k];
            bool released = false;
            while ((address & 7) == 0) {
                // Where the block is entered: past an end flag, the loop address.
                const std::uint32_t header = (v.DecodeFlags & 1) ? v.LoopAddr & ~7u & kRamMask : address;
                const BlockKey key{header, m2, m1};
                const DecodedBlock* found = decodedBlocks.find(spu_, key);
                if (!found) break;
                const DecodedBlock& kept = *found;
                released = enterBlock(spu_, job.index, address);
                const std::uint32_t decoding = released ? 1 : std::min(left, 7u);
                // A whole block as one copy of known size, which stays inline.
                if (decoding == 7) {
                    std::memcpy(job.out + 4 * done, kept.samples, sizeof kept.samples);
                } else {
                    std::copy(kept.samples, kept.samples + 4 * decoding, job.out + 4 * done);
                }
                address = (address + decoding) & kRamMask;
                done += decoding;
                left -= decoding;
                m2 = kept.samples[4 * decoding - 2];
                m1 = kept.samples[4 * decoding - 1];
                if (released || left == 0) break;
            }
            job.address = address;
            l.done = done;
            l.left = left;
            l.released = released;
            m2_[k] = m2;
            m1_[k] = m1;
            if (!released && left > 0) return;
            finish(k);
        }
    }

    // Gives lane k the next job that needs lanes, if any; an idle lane reads zeros and writes to
    // scratch.
    void take(std::uint32_t k) {
        Lane& l = lane_[k];
        while (queued_ < count_) {
            DecodeJob& job = *queue_[queued_++];
            l = {&job, job.planned, 0, 0, false};
            if ((job.address & 7) != 0 && job.address > kLastMidBlockStart && l.left > 0) {
                // Up to the end of the last block of sound RAM, alone.
                DecodeJob start = job;
                start.planned = std::min(l.left, 8 - (job.address & 7));
                decodeAhead(spu_, start);
                job.address = start.address;
                job.history = start.history;
                l.left -= start.planned;
                l.done = start.planned;
            }
            if (l.left == 0) {
                job.decoded = {l.done, false};
                continue;
            }
            m2_[k] = static_cast<std::int16_t>(job.history.m2);
            m1_[k] = static_cast<std::int16_t>(job.history.m1);
            ++active_;
            return;
        }
        l = {};
        block_[k] = kSilentBlock;
        out_[k] = idle_;
        mask_[k] = 0;
        scale_[k] = 0;
        older_[k] = 0;
        newer_[k] = 0;
    }

    // Sets lane k up for the round: at a block's start it enters the block.
    void enter(std::uint32_t k) {
        Lane& l = lane_[k];
        DecodeJob& job = *l.job;
        const std::uint32_t within = job.address & 7;
        l.wholeBlock = within == 0;
        if (within == 0) {
            l.released = enterBlock(spu_, job.index, job.address);
            l.decoding = l.released ? 1 : std::min(l.left, 7u);
            l.key = {job.address - 1, m2_[k], m1_[k]};
        } else {
            l.released = false;
            l.decoding = std::min(l.left, 8 - within);
        }
        const DecodeFilter f = decodeFilter(spu_.Voices[job.index]);
        block_[k] = &spu_.SPURAM[job.address - 1];
        // A job that decodes fewer than seven halfwords in the round decodes seven aside, to
        // keep what lies past its end.
        out_[k] = l.decoding < 7 ? spill_[k] : job.out + 4 * l.done;
        mask_[k] = static_cast<std::int16_t>(f.mask);
        scale_[k] = static_cast<std::int16_t>(1 << (12 - f.shift));
        // The nibble and the older sample take one multiply-add: n + (m2 * older >> 6) is
        // (n * 64 + m2 * older) >> 6.
        older_[k] = 64 | static_cast<std::int32_t>(static_cast<std::uint32_t>(f.older) << 16);
        newer_[k] = f.newer & 0xFFFF;
    }

    // Takes back what lane k decoded; a job done is handed back and the next one taken.
    void leave(std::uint32_t k) {
        Lane& l = lane_[k];
        if (!l.job) return;
        DecodeJob& job = *l.job;
        const std::int16_t* decoded = l.decoding < 7 ? spill_[k] : job.out + 4 * l.done;
        if (l.wholeBlock) decodedBlocks.keep(spu_, l.key, decoded);
        if (l.decoding < 7) std::copy(spill_[k], spill_[k] + 4 * l.decoding, job.out + 4 * l.done);
        job.address = (job.address + l.decoding) & kRamMask;
        l.done += l.decoding;
        l.left -= l.decoding;
        if (!l.released && l.left > 0) {
            // A round that started within a block decoded past its end: the filter goes on from
            // the block's last samples.
            m2_[k] = job.out[4 * l.done - 2];
            m1_[k] = job.out[4 * l.done - 1];
            return;
        }
        finish(k);
    }

    // Hands lane k's job back, done, and takes the next.
    void finish(std::uint32_t k) {
        Lane& l = lane_[k];
        DecodeJob& job = *l.job;
        job.history = {job.out[4 * l.done - 2], job.out[4 * l.done - 1]};
        job.decoded = {l.done, l.released};
        --active_;
        take(k);
    }

    void finishAlone(std::uint32_t k) {
        Lane& l = lane_[k];
        DecodeJob& job = *l.job;
        DecodeJob rest = job;
        rest.planned = l.left;
        rest.out = job.out + 4 * l.done;
        rest.history = {m2_[k], m1_[k]};
        decodeAhead(spu_, rest);
        job.history = rest.history;
        job.address = rest.address;
        job.decoded = {l.done + rest.decoded.fetches, rest.decoded.released};
        l = {};
    }

    // The seven halfwords after each lane's `block_` for the lanes of the first `kUsed` vectors.
    // A step's samples of a vector are packed to 16 bits, which clamps them, and kept twice
    // over; the next step takes them as its newer and older samples.
    template <std::uint32_t kUsed>
    void round() {
        constexpr std::uint32_t kGroups = (kUsed * kVectorLanes + kGroupLanes - 1) / kGroupLanes;
        Lanes rows[kGroups][kGroupLanes];
        Lanes mask[kGroups], scale[kGroups];
        for (std::uint32_t g = 0; g < kGroups; ++g) {
            for (std::uint32_t k = 0; k < kGroupLanes; ++k) rows[g][k] = lanes::load(block_[g * kGroupLanes + k]);
            transpose(rows[g]);
            mask[g] = lanes::load(mask_ + g * kGroupLanes);
            scale[g] = lanes::load(scale_ + g * kGroupLanes);
        }
        const auto twice = [](const std::int16_t* four) {
            const Lanes x = _mm_loadl_epi64(reinterpret_cast<const Lanes*>(four));
            return _mm_unpacklo_epi64(x, x);
        };
        Lanes olderWeights[kUsed], newerWeights[kUsed], olderSamples[kUsed], newerSamples[kUsed];
        for (std::uint32_t v = 0; v < kUsed; ++v) {
            olderWeights[v] = lanes::load(older_ + v * kVectorLanes);
            newerWeights[v] = lanes::load(newer_ + v * kVectorLanes);
            olderSamples[v] = twice(m2_ + v * kVectorLanes);
            newerSamples[v] = twice(m1_ + v * kVectorLanes);
        }
        for (std::uint32_t i = 1; i < 8; ++i) {
            Lanes words[kGroups];
            for (std::uint32_t g = 0; g < kGroups; ++g) words[g] = _mm_and_si128(rows[g][i], mask[g]);
            Lanes steps[kUsed][4];
            for (int n = 0; n < 4; ++n) {
                Lanes nibbles[kGroups];
                for (std::uint32_t g = 0; g < kGroups; ++g)
                    nibbles[g] = _mm_mullo_epi16(_mm_srai_epi16(_mm_slli_epi16(words[g], 12 - 4 * n), 12), scale[g]);
                for (std::uint32_t v = 0; v < kUsed; ++v) {
                    // Vector v takes the low or high four lanes of its group's nibbles.
                    const Lanes nibble = nibbles[v / 2];
                    const Lanes withOlder = v % 2 == 0 ? _mm_unpacklo_epi16(nibble, olderSamples[v])
                                                       : _mm_unpackhi_epi16(nibble, olderSamples[v]);
                    const Lanes terms = _mm_add_epi32(
                        _mm_srai_epi32(_mm_madd_epi16(withOlder, olderWeights[v]), 6),
                        _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(newerSamples[v], newerSamples[v]), newerWeights[v]), 6));
                    olderSamples[v] = newerSamples[v];
                    newerSamples[v] = steps[v][n] = _mm_packs_epi32(terms, terms);
                }
            }
            for (std::uint32_t v = 0; v < kUsed; ++v) {
                std::int16_t* out[kVectorLanes];
                for (std::uint32_t k = 0; k < kVectorLanes; ++k) out[k] = out_[v * kVectorLanes + k] + 4 * (i - 1);
                storeSamples(steps[v], out);
            }
        }
        for (std::uint32_t v = 0; v < kUsed; ++v) {
            _mm_storel_epi64(reinterpret_cast<Lanes*>(m2_ + v * kVectorLanes), olderSamples[v]);
            _mm_storel_epi64(reinterpret_cast<Lanes*>(m1_ + v * kVectorLanes), newerSamples[v]);
        }
    }

    static constexpr std::uint16_t kSilentBlock[8] = {};

    Spu& spu_;
    DecodeJob* queue_[kVoiceCount];
    std::uint32_t count_, queued_ = 0, active_ = 0;
    Lane lane_[kDecodeLanes];
    const std::uint16_t* block_[kDecodeLanes];
    std::int16_t* out_[kDecodeLanes];
    // Per lane: the mask of the nibbles heard and the scale, 16-bit; the weights as the multiply-
    // adds take them, 32-bit; the filter's last two samples.
    alignas(16) std::int16_t mask_[kDecodeLanes], scale_[kDecodeLanes];
    alignas(16) std::int32_t older_[kDecodeLanes], newer_[kDecodeLanes];
    alignas(16) std::int16_t m2_[kDecodeLanes], m1_[kDecodeLanes];
    // Where lanes whose jobs end within the round write, and idle lanes.
    alignas(16) std::int16_t spill_[kDecodeLanes][4 * 7];
    alignas(16) std::int16_t idle_[4 * 7];
};

}  // namespace

void decodeSideBySide(Spu& spu, DecodeJob* const* jobs, std::uint32_t count) { DecodeLanes(spu, jobs, count).run(); }

}  // namespace psx::spu
