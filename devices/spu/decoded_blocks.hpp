#pragma once
// Blocks of ADPCM decoded whole, kept for the voices that come to them again.

#include <cstdint>
#include <cstring>

#include "devices/spu/lanes.hpp"
#include "devices/spu/state.hpp"

namespace psx::spu {

// A block's samples depend on its eight halfwords and the history before them alone, so an
// entry serves wherever both are the same: its halfwords are compared with sound RAM's as they
// are now, so it serves any record that holds them at its address.
struct BlockKey {
    std::uint32_t header = ~0u;  // no block
    std::int16_t m2 = 0, m1 = 0;
    bool operator==(const BlockKey&) const = default;
};
struct DecodedBlock {
    BlockKey key;
    alignas(16) std::uint16_t halfwords[8];
    alignas(16) std::int16_t samples[4 * 7];
};

class DecodedBlocks {
public:
    const DecodedBlock* find(const Spu& spu, const BlockKey& key) const {
        const DecodedBlock& kept = kept_[slotOf(key)];
        if (!(kept.key == key)) return nullptr;
        const lanes::Lanes same = _mm_cmpeq_epi16(lanes::load(kept.halfwords), lanes::load(&spu.SPURAM[key.header]));
        return _mm_movemask_epi8(same) == 0xFFFF ? &kept : nullptr;
    }

    // `samples`: the 28 decoded from the block at the key's header and its history.
    void keep(const Spu& spu, const BlockKey& key, const std::int16_t* samples) {
        DecodedBlock& kept = kept_[slotOf(key)];
        kept.key = key;
        std::memcpy(kept.halfwords, &spu.SPURAM[key.header], sizeof kept.halfwords);
        std::memcpy(kept.samples, samples, sizeof kept.samples);
    }

private:
    static constexpr std::uint32_t kSlotBits = 8;

    static std::uint32_t slotOf(const BlockKey& key) {
        const std::uint32_t history =
            static_cast<std::uint16_t>(key.m1) | static_cast<std::uint32_t>(static_cast<std::uint16_t>(key.m2)) << 16;
        return ((key.header >> 3) * 0x9E3779B1u ^ history * 0x85EBCA6Bu) >> (32 - kSlotBits);
    }

    DecodedBlock kept_[1u << kSlotBits];
};

}  // namespace psx::spu
