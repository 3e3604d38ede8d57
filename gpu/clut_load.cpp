/*
 * Copies CLUT entries from a VRAM row into the single cache in GpuState. Both loads compare the
 * tag first, and only a miss reaches fillClut, which charges, copies and retags.
 */
#include "gpu/clut_load.hpp"

namespace psx::gpu {

namespace {

constexpr std::uint32_t kEightBitTag = 0x10000;

// Bit 15 is dropped, so halfwords differing only there share a tag.
std::uint32_t fourBitTag(std::uint16_t clut) { return clut & 0x7FFFu; }
std::uint32_t eightBitTag(std::uint16_t clut) { return fourBitTag(clut) | kEightBitTag; }

template <int Entries>
void fillClut(GpuState& state, std::uint16_t clut, std::uint32_t tag, ClutCharge charge) {
    if (charge == ClutCharge::DrawTime) state.DrawTimeAvail -= Entries;
    const std::uint16_t* row = state.GPURAM[(clut >> 6) & 0x1FF];
    const int x = (clut & 0x3F) * 16;
    // For x = 1008, a 256-entry load wraps to column 0 at i = 16.
    for (int i = 0; i < Entries; ++i) state.ClutCache[i] = row[(x + i) & (kVramWidth - 1)];
    state.ClutCacheTag = tag;
}

}  // namespace

void loadClut4(GpuState& state, std::uint16_t clut, ClutCharge charge) {
    if (state.ClutCacheTag == fourBitTag(clut) || state.ClutCacheTag == eightBitTag(clut)) return;
    fillClut<16>(state, clut, fourBitTag(clut), charge);
}

void loadClut8(GpuState& state, std::uint16_t clut, ClutCharge charge) {
    if (state.ClutCacheTag == eightBitTag(clut)) return;
    fillClut<256>(state, clut, eightBitTag(clut), charge);
}

}  // namespace psx::gpu
