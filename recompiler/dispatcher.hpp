#pragma once
// The dispatcher: the loop that moves from block to block until the cycle target is reached or
// an exit flag is raised. Until blocks are compiled it is host code, and every block runs in the
// interpreter.

#include <cstdint>

#include "recompiler/state.hpp"

namespace psx::rec {

// Runs from pc with the given remaining cycles; answers the cycles left (0 or below once the
// target is reached). currPc holds the pc to continue at.
std::int64_t runDispatcher(RecompilerState& state, std::uint32_t pc, std::int64_t remaining);

}  // namespace psx::rec
