#pragma once
// The motion clip's file: an animated PNG of frames of one size, each shown for its own delay,
// played once.

#include <cstdint>
#include <span>
#include <string>

namespace psx::debug {

// `frames` holds delays.size() frames of width x height four-byte pixels (red, green, blue and a
// byte the clip does not keep) back to back. True when the whole file was written. False, with
// one error line on "image_write", when there is nothing to write or the sizes disagree (then
// nothing is created), or a frame did not deflate or the file could not be written; an earlier
// file at the path then stays as it was. Makes the parent directories.
bool writeApngClip(const std::string& path, std::span<const std::uint8_t> frames, std::int32_t width,
                   std::int32_t height, std::span<const std::uint16_t> delaysMs);

}  // namespace psx::debug
