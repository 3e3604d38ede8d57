#pragma once
// Which renderer executes the drawing commands. Only the software renderer exists; the
// drawing commands and the VRAM copy draw only while it is active.

#include <cstdint>

namespace psx::gpu {

inline constexpr std::int32_t kSoftwareRenderer = 0;

constexpr std::int32_t rendererType() { return kSoftwareRenderer; }
constexpr bool softwareRendererActive() { return rendererType() == kSoftwareRenderer; }

}  // namespace psx::gpu
