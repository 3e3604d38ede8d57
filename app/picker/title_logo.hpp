#pragma once
// A title's logo read from its own title screen: the frame's logo pieces (the textured
// primitives that sample the title's logo textures) redrawn alone over transparent black on a
// scratch GPU, read back as RGBA.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "titles/runtime/game_runtime.hpp"

namespace psx {
class Core;
}

namespace psx::gpu {
struct FrameRecord;
}

namespace psx::host {

// Rows from top to bottom, each pixel red, green, blue, alpha.
struct LogoImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;
    bool operator==(const LogoImage&) const = default;
};

// None when the frame has no logo piece, the pieces cover nothing inside their drawing areas, or
// they drew no texel. The VRAM is 1024 x 512 words. The process's GPU state belongs to the scratch
// device while it works; the device that held it gets its own back at its next use.
std::optional<LogoImage> capture_title_logo(const gpu::FrameRecord& record, std::span<const std::uint16_t> vram,
                                            std::span<const game::PickerLogoRegion> regions);

// The logo of a panel's machine now: only when its runtime names logo regions, the Core belongs
// to a Game and the title screen shows, from the presenter's current record and the machine's VRAM.
std::optional<LogoImage> capture_picker_logo(Core& core);

}  // namespace psx::host
