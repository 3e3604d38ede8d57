#pragma once
// The save state's section rows over the Game, the machine every section reads and writes.

#include "state/staged_section.hpp"

namespace psx {
struct Game;
}

namespace psx::state {

using StagedSection = StagedSectionOf<Game>;
using SectionEntry = SectionEntryOf<Game>;
using SaveFunction = SectionEntry::SaveFunction;
using StageFunction = SectionEntry::StageFunction;
template <class Value>
using StagedValue = StagedValueOf<Game, Value>;

}  // namespace psx::state
