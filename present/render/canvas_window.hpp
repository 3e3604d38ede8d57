#pragma once
// A canvas of the record render path as a machine state carries it: a region of VRAM that the
// renderer holds at the internal resolution between frames, with two values of its own. For a
// wide section those are its presented and its drawn inset pairs.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "present/render/record_sections.hpp"

namespace psx::state {
class SectionReader;
}

namespace psx::present {

struct CanvasWindow {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;  // VRAM pixels, right and bottom exclusive
    std::uint64_t first = 0;   // any value
    std::uint64_t second = 0;  // two i32, low word first, neither negative
    bool operator==(const CanvasWindow&) const = default;
};

// The count travels in one byte.
inline constexpr std::size_t kMaxCanvasWindows = 255;

CanvasWindow canvasWindowOf(const WideSectionState& section);
WideSectionState wideSectionOf(const CanvasWindow& window);

// The count, then the first kMaxCanvasWindows windows.
void writeCanvasWindows(std::vector<std::uint8_t>& out, std::span<const CanvasWindow> windows);
// Nothing when the windows run past the stream or one of them is not a region of the 1024 x 512
// VRAM with a non-negative second value.
std::optional<std::vector<CanvasWindow>> readCanvasWindows(state::SectionReader& in);

}  // namespace psx::present
