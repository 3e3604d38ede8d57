#include "gpu/clut_load.hpp"

namespace psx::gpu {

namespace {

constexpr std::uint32_t kEightBitTag = 0x10000;

template <int Entries>
void loadClut(GpuState& state, std::uint16_t clut, std::uint32_t tag) {
    if (tag == state.ClutCacheTag) return;
    state.DrawTimeAvail -= Entries;
    const std::uint16_t* row = state.GPURAM[(clut >> 6) & 0x1FF];
    const int x = (clut & 0x3F) * 16;
    for (int i = 0; i < Entries; ++i) state.ClutCache[i] = row[(x + i) & (kVramWidth - 1)];
    state.ClutCacheTag = tag;
}

}  // namespace

void loadClut4(GpuState& state, std::uint16_t clut) { loadClut<16>(state, clut, clut & 0x7FFF); }

void loadClut8(GpuState& state, std::uint16_t clut) {
    loadClut<256>(state, clut, (clut & 0x7FFF) | kEightBitTag);
}

}  // namespace psx::gpu
