#pragma once
// The machine's section table: the fifteen sections of a save state in the order they are
// built. Loading stages them in the reverse order and applies them only when all staged.

#include <span>

#include "app/game_section.hpp"

namespace psx::state {

std::span<const SectionEntry> sectionTable();

}  // namespace psx::state
