/*
 * Converts between wide sections and the canvas windows of a machine state, and writes and reads
 * those windows as a byte stream. Writer and reader must agree on the layout: a count byte, then
 * four 32-bit edges and two 64-bit values per window. Reading rejects the whole list as soon as
 * one window is bad.
 */
#include "present/render/canvas_window.hpp"

#include <algorithm>
#include <array>

#include "machine/section_reader.hpp"

namespace psx::present {

namespace {

constexpr std::int32_t kVramWidth = 1024;
constexpr std::int32_t kVramHeight = 512;

std::uint64_t pairOf(const std::array<std::int32_t, 2>& pair) {
    // The casts to unsigned stop a negative low half from sign-extending over the high one: {-1,
    // 2} packs to 0x2FFFFFFFF, and halvesOf restores both signs.
    return std::uint64_t{static_cast<std::uint32_t>(pair[0])} |
           std::uint64_t{static_cast<std::uint32_t>(pair[1])} << 32;
}

std::array<std::int32_t, 2> halvesOf(std::uint64_t value) {
    return {static_cast<std::int32_t>(static_cast<std::uint32_t>(value)),
            static_cast<std::int32_t>(static_cast<std::uint32_t>(value >> 32))};
}

bool sound(const CanvasWindow& w) {
    const std::array<std::int32_t, 2> second = halvesOf(w.second);
    return w.left >= 0 && w.top >= 0 && w.left < w.right && w.right <= kVramWidth && w.top < w.bottom &&
           w.bottom <= kVramHeight && second[0] >= 0 && second[1] >= 0;
}

}  // namespace

CanvasWindow canvasWindowOf(const WideSectionState& section) {
    return {.left = section.rect.x0,
            .top = section.rect.y0,
            .right = section.rect.x1,
            .bottom = section.rect.y1,
            .first = pairOf(section.presentedInsets),
            .second = pairOf(section.drawnInsets)};
}

WideSectionState wideSectionOf(const CanvasWindow& window) {
    return {.rect = {window.left, window.top, window.right, window.bottom},
            .presentedInsets = halvesOf(window.first),
            .drawnInsets = halvesOf(window.second)};
}

void writeCanvasWindows(std::vector<std::uint8_t>& out, std::span<const CanvasWindow> windows) {
    // Cut before the count is written, so the byte matches the number of windows that follow.
    const std::span<const CanvasWindow> kept = windows.first(std::min(windows.size(), kMaxCanvasWindows));
    out.push_back(static_cast<std::uint8_t>(kept.size()));
    for (const CanvasWindow& w : kept) {
        for (const std::int32_t edge : {w.left, w.top, w.right, w.bottom})
            state::putU32(out, static_cast<std::uint32_t>(edge));
        state::putU64(out, w.first);
        state::putU64(out, w.second);
    }
}

std::optional<std::vector<CanvasWindow>> readCanvasWindows(state::SectionReader& in) {
    // A one-byte count bounds this allocation to 255 windows, whatever the stream holds.
    std::vector<CanvasWindow> windows(in.readU8());
    for (CanvasWindow& w : windows) {
        for (std::int32_t* edge : {&w.left, &w.top, &w.right, &w.bottom})
            *edge = static_cast<std::int32_t>(in.readU32());
        w.first = in.readU64();
        w.second = in.readU64();
        if (!in.ok || !sound(w)) return std::nullopt;
    }
    // With a count of zero the loop body does not run, so a failed read of the count shows up
    // here.
    if (!in.ok) return std::nullopt;
    return windows;
}

}  // namespace psx::present
