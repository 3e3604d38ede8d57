#pragma once
// Still pictures (shots, VRAM captures, frame dumps, the present sequence): an RGB8 image, rows
// top to bottom, as a binary PPM when the path ends in ".ppm", else as a PNG.

#include <cstdint>
#include <span>
#include <string>

namespace psx::debug {

// True when the whole file was written. False, with one error line on "image_write", when the
// picture is empty or its bytes disagree with its size (then nothing is created), or when it
// could not be encoded or written; an earlier file at the path then stays as it was. Makes the
// parent directories. Logs nothing on success: the caller says what it wrote.
bool writeImage(const std::string& path, std::span<const std::uint8_t> rgb, std::int32_t width, std::int32_t height);

}  // namespace psx::debug
