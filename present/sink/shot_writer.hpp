#pragma once
// A read-back picture of four bytes a pixel written as a shot, with the share of its pixels
// that are not black in the line that reports it.

#include <cstdint>
#include <string>
#include <string_view>

#include "host/window/gpu_resources.hpp"

namespace psx::debug {

// `pixels` holds size.width x size.height pixels, red first, or blue first when `bgra` is set;
// the fourth byte is not looked at. Success and failure are one line each on `channel`.
bool writeShot(std::string_view channel, const std::string& path, const std::uint8_t* pixels, host::TextureSize size,
               bool bgra);

}  // namespace psx::debug
