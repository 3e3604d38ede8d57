#pragma once
// The motion clip's file: an animated PNG of RGBA frames of one size, each shown for its own
// delay, looping.

#include <cstdint>
#include <span>
#include <string>

namespace psx::debug {

// `frames` holds delays.size() frames of width x height RGBA8 pixels back to back. False (with a
// line on "present_clip") when there is nothing to write, the sizes disagree or the file cannot
// be written; an earlier file at the path then stays as it was.
bool writeApngClip(const std::string& path, std::span<const std::uint8_t> frames, std::int32_t width,
                   std::int32_t height, std::span<const std::uint16_t> delaysMs);

}  // namespace psx::debug
