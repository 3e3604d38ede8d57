#pragma once
// The "card" row of the section table: the machine's memory card and its BIOS file services.
// Staging checks the whole payload against the open card and touches neither; the staged card
// reaches the card file in one replace once the whole state staged, before anything of the
// machine changes, so a card file that cannot take it refuses the load. The file it replaces is
// kept as "<card>.before-load".

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/game_section.hpp"

namespace psx::state {

bool saveCard(Game& game, std::vector<std::uint8_t>& out, std::string& error);
std::unique_ptr<StagedSection> stageCard(Game& game, SectionReader& in, std::string& error);

}  // namespace psx::state
