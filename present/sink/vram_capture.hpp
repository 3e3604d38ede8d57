#pragma once
// Captures of a machine's VRAM as the software GPU holds it: a rectangle as a picture, the whole
// of it as raw halfwords, one row of raw halfwords. Each failure is one error line on
// "gpu_vram" and a false result (or nothing copied); the machine runs on.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "host/pacing/present_sink_face.hpp"

namespace psx {
class Core;
}
namespace psx::gpu {
class GpuDevice;
}

namespace psx::debug {

// The rectangle of VRAM as a picture, in 24-bit colour or 15-bit; no line of its own.
bool writeVramPicture(gpu::GpuDevice& gpu, const std::string& path, const host::DisplayGeometry& area, bool rgb24);

// The rectangle in 15-bit colour.
bool vramImage(Core& core, const std::string& path, const host::DisplayGeometry& area);
// The 1024 x 512 halfwords, row by row, little-endian, into the path as it is (no directories
// are made): true only when every byte was written and the file closed.
bool vramRaw(Core& core, const std::string& path);
// out.size() halfwords of one row from column x on, wrapping round to the row's start; position
// packs x in its low and y in its high 32 bits, both taken modulo the VRAM size. The number copied.
std::size_t readVramRow(Core& core, std::uint64_t position, std::span<std::uint16_t> out);

}  // namespace psx::debug
