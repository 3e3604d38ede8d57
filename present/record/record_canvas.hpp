#pragma once
// Which VRAM pixels were written since the emulated GPU's texture cache last started afresh (a
// new texture page, depth class or texture disable, a cache clear, a VRAM copy, a CPU transfer
// either way, a GPU reset). A textured primitive whose texels lie on such pixels samples what
// only the software GPU knows, so the tap records the pixels the device drew for it instead.
// The marks persist from frame to frame and travel in the tap's state.

#include <cstdint>
#include <vector>

#include "present/record/frame_record.hpp"
#include "present/record/vram_mask.hpp"

namespace psx::present {

class RecordCanvas {
public:
    // Every pixel stale.
    void reset();
    // No pixel stale.
    void clear();
    // Clears when the texture page, the depth class (4-bit or not) or texture disable changed.
    void setTexturePage(const DrawState& state, bool texDisable);
    // Marks the rectangle clamped to VRAM; an empty one marks nothing.
    void markRect(const VramRect& rect);
    // Whether row has a marked pixel in [x0, x1), columns taken modulo 1024.
    bool rowRangeStale(std::int32_t row, std::int32_t x0, std::int32_t x1) const;
    // Whether the textured primitive's texels lie on marked pixels.
    bool readsStale(const RecordPrimitive& primitive) const;
    // Marks what the primitive drew, then answers readsStale for a textured one.
    bool markAndCheck(const RecordPrimitive& primitive);

    const VramMask& stale() const { return stale_; }
    std::int32_t pageX() const { return pageX_; }
    std::int32_t pageY() const { return pageY_; }
    bool depthNotZero() const { return depthNotZero_; }
    bool texDisable() const { return texDisable_; }

    bool operator==(const RecordCanvas& other) const;

    // The canvas stream of the tap's state: the map, its row summary and the key.
    void write(std::vector<std::uint8_t>& out) const;
    // Reads into this canvas; false (this canvas unspecified) when the stream does not decode.
    bool read(state::SectionReader& in);

private:
    VramMask stale_;
    std::int32_t pageX_ = 0, pageY_ = 0;
    bool depthNotZero_ = false;
    bool texDisable_ = false;
};

}  // namespace psx::present
