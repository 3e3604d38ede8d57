#include "devices/spu/decode_ahead.hpp"

#include <algorithm>

#include "devices/spu/lanes.hpp"
#include "devices/spu/mix_block.hpp"

namespace psx::spu {

namespace {

using lanes::Lanes;

// At a fetch that starts a block: the end flags of the one before, then the header. Returns
// whether the voice was released.
bool enterBlock(Spu& spu, std::uint32_t index, std::uint32_t& address) {
    Voice& v = spu.Voices[index];
    v.CurAddr = address;
    const bool released = (v.DecodeFlags & 1) && loopBack(spu, index);
    readHeader(spu, v);
    address = v.CurAddr;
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

// The lanes' filter state: the last two samples of each lane in the low halves of M1 and M2.
struct LaneChains {
    Lanes m2, m1;
};

// Four samples of every lane from the halfwords in the low halves of `words`, into `out`,
// oldest first; each 64-bit quarter of the two results holds one lane's four samples.
[[gnu::always_inline]] inline void decodeLanes(Lanes words, const Lanes (&filter)[4], LaneChains& chains,
                                               Lanes (&out)[2]) {
    const Lanes masked = _mm_and_si128(words, filter[3]);
    Lanes samples[4];
    for (int k = 0; k < 4; ++k) {
        const Lanes nibble = _mm_srai_epi32(_mm_slli_epi32(masked, 28 - 4 * k), 28);
        Lanes sum = _mm_madd_epi16(nibble, filter[2]);
        sum = _mm_add_epi32(sum, _mm_srai_epi32(_mm_madd_epi16(chains.m1, filter[0]), 6));
        sum = _mm_add_epi32(sum, _mm_srai_epi32(_mm_madd_epi16(chains.m2, filter[1]), 6));
        // The saturating pack is the clamp; its halves copied side by side bring each lane's
        // sample back to the low half of its 32 bits.
        samples[k] = _mm_packs_epi32(sum, sum);
        chains.m2 = chains.m1;
        chains.m1 = _mm_unpacklo_epi16(samples[k], samples[k]);
    }
    const Lanes first = _mm_unpacklo_epi16(samples[0], samples[1]), last = _mm_unpacklo_epi16(samples[2], samples[3]);
    out[0] = _mm_unpacklo_epi32(first, last);
    out[1] = _mm_unpackhi_epi32(first, last);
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

// The lanes of decodeSideBySide: each takes jobs from the queue in turn. A lane's next halfword
// at iteration i of the loop lies at word[k] + i (modulo 2^32); each iteration writes four
// samples at out[k], and counts down untilEvent[k], the halfwords to the lane's next block or
// its job's end, where it leaves the loop's steady work.
class DecodeLanes {
public:
    DecodeLanes(Spu& spu, DecodeJob* const* jobs, std::uint32_t count) : spu_(spu), jobs_(jobs), count_(count) {}

    void run() {
        for (std::uint32_t k = 0; k < kDecodeLanes; ++k) settle(k, 0);
        load();
        std::uint32_t i = 0;
        for (; active_ > 1; ++i) {
            const std::uint16_t* ram = spu_.SPURAM;
            const Lanes w = _mm_setr_epi32(ram[word_[0] + i], ram[word_[1] + i], ram[word_[2] + i], ram[word_[3] + i]);
            Lanes decoded[2];
            decodeLanes(w, filter_, chains_, decoded);
            _mm_storel_epi64(reinterpret_cast<Lanes*>(out_[0]), decoded[0]);
            _mm_storeh_pd(reinterpret_cast<double*>(out_[1]), _mm_castsi128_pd(decoded[0]));
            _mm_storel_epi64(reinterpret_cast<Lanes*>(out_[2]), decoded[1]);
            _mm_storeh_pd(reinterpret_cast<double*>(out_[3]), _mm_castsi128_pd(decoded[1]));
            for (std::int16_t*& o : out_) o += 4;
            countdown_ = _mm_sub_epi32(countdown_, _mm_set1_epi32(1));
            const int events = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(countdown_, _mm_setzero_si128())));
            if (events == 0) [[likely]] continue;
            store();
            for (std::uint32_t k = 0; k < kDecodeLanes; ++k)
                if (events & (1 << k)) {
                    advance(k, i + 1);
                    settle(k, i + 1);
                }
            load();
        }
        store();
        // The last lane at work goes on alone.
        for (std::uint32_t k = 0; k < kDecodeLanes; ++k) {
            Lane& l = lane_[k];
            if (!l.job) continue;
            advance(k, i);
            DecodeJob rest = *l.job;
            rest.planned = l.left;
            rest.out = l.job->out + 4 * l.done;
            rest.history = {static_cast<std::int16_t>(m2_[k]), static_cast<std::int16_t>(m1_[k])};
            decodeAhead(spu_, rest);
            l.job->history = rest.history;
            l.job->address = rest.address;
            l.job->decoded = {l.done + rest.decoded.fetches, l.released || rest.decoded.released};
        }
    }

private:
    struct Lane {
        DecodeJob* job = nullptr;
        std::uint32_t left = 0, done = 0;
        std::uint32_t since = 0;  // the iteration the lane last settled at
        bool released = false;
    };

    // The halfwords lane k decoded since it last settled, as of iteration `next`.
    void advance(std::uint32_t k, std::uint32_t next) {
        Lane& l = lane_[k];
        const std::uint32_t decoded = next - l.since;
        l.job->address = (l.job->address + decoded) & kRamMask;
        l.done += decoded;
        l.left -= decoded;
    }

    // Makes lane k ready to decode from iteration `next`: a job done is handed back and the
    // next one taken, a block entered; a lane without work reads and writes where it harms
    // nothing. The loop's vectors are reloaded after.
    void settle(std::uint32_t k, std::uint32_t next) {
        Lane& l = lane_[k];
        for (;;) {
            if (!l.job) {
                if (queued_ == count_) break;
                DecodeJob* job = jobs_[queued_++];
                l = {job, job->planned, 0, next, false};
                m2_[k] = job->history.m2;
                m1_[k] = job->history.m1;
                ++active_;
            }
            if (l.left == 0) {
                l.job->history = {static_cast<std::int16_t>(m2_[k]), static_cast<std::int16_t>(m1_[k])};
                l.job->decoded = {l.done, l.released};
                l.job = nullptr;
                --active_;
                continue;
            }
            std::uint32_t& address = l.job->address;
            if ((address & 7) == 0) {
                l.released = enterBlock(spu_, l.job->index, address);
                if (l.released) l.left = 1;
            }
            const DecodeFilter f = decodeFilter(spu_.Voices[l.job->index]);
            filters_[0][k] = f.newer & 0xFFFF;
            filters_[1][k] = f.older & 0xFFFF;
            filters_[2][k] = 1 << (12 - f.shift);
            filters_[3][k] = f.mask;
            untilEvent_[k] = static_cast<std::int32_t>(std::min(l.left, 8 - (address & 7)));
            word_[k] = address - next;
            out_[k] = l.job->out + 4 * l.done;
            l.since = next;
            return;
        }
        // Idle: reads halfword 0, writes to scratch, never comes to an event.
        word_[k] = 0u - next;
        out_[k] = idle_;
        untilEvent_[k] = -1;
        for (auto& filter : filters_) filter[k] = 0;
    }

    void load() {
        for (std::uint32_t n = 0; n < 4; ++n) filter_[n] = lanes::load(filters_[n]);
        chains_ = {lanes::load(m2_), lanes::load(m1_)};
        countdown_ = lanes::load(untilEvent_);
    }
    void store() {
        lanes::store(m2_, chains_.m2);
        lanes::store(m1_, chains_.m1);
        lanes::store(untilEvent_, countdown_);
    }

    Spu& spu_;
    DecodeJob* const* jobs_;
    std::uint32_t count_, queued_ = 0, active_ = 0;
    Lane lane_[kDecodeLanes];
    std::uint32_t word_[kDecodeLanes];
    std::int16_t* out_[kDecodeLanes];
    // Lane values as the vectors take them: the filter's newer and older weights, scale and
    // mask; the chains' last two samples; the countdowns.
    alignas(16) std::int32_t filters_[4][kDecodeLanes];
    alignas(16) std::int32_t m2_[kDecodeLanes], m1_[kDecodeLanes];
    alignas(16) std::int32_t untilEvent_[kDecodeLanes];
    Lanes filter_[4];
    LaneChains chains_;
    Lanes countdown_;
    // Idle lanes write here: a lane falls idle only once the queue is empty, and the others then
    // have at most a block's worth of fetches left.
    alignas(16) std::int16_t idle_[4 * kBlockFrames + 4];
};

}  // namespace

void decodeSideBySide(Spu& spu, DecodeJob* const* jobs, std::uint32_t count) { DecodeLanes(spu, jobs, count).run(); }

}  // namespace psx::spu
