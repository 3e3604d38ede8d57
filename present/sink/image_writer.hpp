#pragma once
// Still pictures of the presentation (shots, the present sequence): an RGB8 image as a binary
// PPM, or as a PNG when the path ends in ".png".

#include <cstdint>
#include <span>
#include <string>

namespace psx::debug {

// False (with a line on "shot") when the sizes disagree or the file cannot be written; an earlier
// file at the path then stays as it was. Makes the parent directories.
bool writeImage(const std::string& path, std::span<const std::uint8_t> rgb, std::int32_t width, std::int32_t height);

}  // namespace psx::debug
