#pragma once
// Texture sampling shared by every textured drawer: the texture window and page through the
// four precomputed terms, the direct-mapped texel cache of four-halfword groups, and the CLUT
// cache for 4-bit and 8-bit texels. The cache is not kept coherent with drawing: a group drawn
// over keeps its cached texels until the cache is invalidated or the entry is refilled.

#include <cstdint>
#include <cstring>

#include "gpu/gpu_state.hpp"
#include "gpu/rectangle_drawer.hpp"

namespace psx::gpu {

inline constexpr std::int32_t kTexelCacheMissCost = 4;

// Where the texel of (u', v') lies: its VRAM halfword column, cache slot and group tag.
struct TexelAddress {
    std::uint32_t column;  // before the group mask, which also wraps it within the row
    std::uint32_t slot;
    std::uint32_t tag;     // (row << 10) | first column of the group
};

// u' and v' are the windowed coordinates in texels of depth D and rows.
template <TextureDepth D>
constexpr TexelAddress texelAddress(std::uint32_t ut, std::uint32_t vt) {
    std::uint32_t column, slot;
    if constexpr (D == TextureDepth::Bits4) {
        column = ut >> 2;
        slot = ((ut >> 4) & 3) | (vt & 0x3F) << 2;
    } else if constexpr (D == TextureDepth::Bits8) {
        column = ut >> 1;
        slot = ((ut >> 3) & 7) | (vt & 0x1F) << 3;
    } else {
        column = ut;
        slot = ((ut >> 2) & 7) | (vt & 0x1F) << 3;
    }
    return TexelAddress{column, slot, vt << 10 | (column & 0x3FC)};
}

// The texel at texture coordinates (u, v), each 0-255; 0 is the transparent texel. A miss
// charges kTexelCacheMissCost and refills one entry. The CLUT of a 4-bit or 8-bit texture is
// whatever the command loaded into ClutCache.
template <TextureDepth D>
inline std::uint16_t fetchTexel(GpuState& state, std::uint32_t u, std::uint32_t v) {
    const std::uint32_t ut = (u & static_cast<std::uint32_t>(state.TexWindowAndX)) +
                             static_cast<std::uint32_t>(state.TexWindowOrX);
    // The terms keep the row below 512; the mask keeps any record from reading past VRAM.
    const std::uint32_t vt = ((v & static_cast<std::uint32_t>(state.TexWindowAndY)) +
                              static_cast<std::uint32_t>(state.TexWindowOrY)) & (kVramHeight - 1);
    const TexelAddress at = texelAddress<D>(ut, vt);
    TexCacheEntry& entry = state.TexCache[at.slot];
    if (entry.tag != at.tag) [[unlikely]] {
        state.DrawTimeAvail -= kTexelCacheMissCost;
        std::memcpy(entry.data, &state.GPURAM[vt][at.column & 0x3FC], sizeof entry.data);
        entry.tag = at.tag;
    }
    const std::uint16_t halfword = entry.data[at.column & 3];
    if constexpr (D == TextureDepth::Bits4) return state.ClutCache[(halfword >> ((ut & 3) * 4)) & 0xF];
    else if constexpr (D == TextureDepth::Bits8) return state.ClutCache[(halfword >> ((ut & 1) * 8)) & 0xFF];
    else return halfword;
}

}  // namespace psx::gpu
