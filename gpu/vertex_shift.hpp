#pragma once
// Moves the drawing commands of a run of GP0 words sideways: every vertex word's x (its low
// halfword) gets the delta added, y stays. Finding the vertex words means decoding the commands,
// so a run that holds a poly-line (whose length only its terminator tells) or a command cut by
// the run's end is refused and left as it was.

#include <cstdint>
#include <span>

namespace psx::gpu {

bool shiftVerticesX(std::span<std::uint32_t> words, std::int32_t delta);

}  // namespace psx::gpu
