#pragma once
// The "gpu" row of the section table: the software GPU's state stream and run timestamp, the
// host packets, the record tap's frame in progress, the record path's canvas windows and the
// frame presenter's held records. Staging decodes every part without touching the machine: the
// tap into a fresh tap state, the presenter on a scratch presenter.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/game_section.hpp"

namespace psx::state {

bool saveGpu(Game& game, std::vector<std::uint8_t>& payload, std::string& error);
std::unique_ptr<StagedSection> stageGpu(Game& game, SectionReader& in, std::string& error);

}  // namespace psx::state
