#pragma once
// The system's source of unpredictable bytes, for secrets the program makes.

#include <cstdint>
#include <span>

namespace platform {

// Fills the bytes from the system's random source; false when it cannot give them all.
bool fill_random(std::span<std::uint8_t> bytes);

}  // namespace platform
