#pragma once
// Which renderer draws a Game's frames, chosen by TANDREL_RENDER_PATH when the Game is set up.

#include <cstdint>

namespace psx::config {

enum class RenderPath : std::uint8_t {
    Record = 0,  // "record": the frame record drawn on the host GPU
    Device = 1,  // "device"
};

// "record", "device", or "?" for any other value.
const char* render_path_name(RenderPath path);

// The knob's path, compared without regard to case; anything else is warned about and gives
// the fallback.
RenderPath render_path(RenderPath fallback);

}  // namespace psx::config
