#pragma once
// Which renderer draws a Game's frames, chosen by TANDREL_RENDER_PATH when the Game is set up.

#include <cstdint>
#include <optional>
#include <string_view>

namespace psx::config {

enum class RenderPath : std::uint8_t {
    Record = 0,  // "record": the frame record drawn on the host GPU
    Device = 1,  // "device"
};

// "record", "device", or "?" for any other value.
const char* render_path_name(RenderPath path);

// The path a word names, compared without regard to case; none for any other word.
std::optional<RenderPath> render_path_named(std::string_view word);
// Whether the knob name is TANDREL_RENDER_PATH, compared without regard to case.
bool names_render_path_knob(std::string_view name);

// The knob's path, compared without regard to case; anything else is warned about and gives
// the fallback.
RenderPath render_path(RenderPath fallback);

}  // namespace psx::config
