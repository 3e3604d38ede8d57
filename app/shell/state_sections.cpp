#include "app/shell/state_sections.hpp"

#include <array>

#include "app/shell/game.hpp"

namespace psx::state {
namespace {

// A section whose state is not saved yet: an empty payload, so that the file still carries the
// name and stays loadable once the section is built.
bool saveNothing(Game&, std::vector<std::uint8_t>&, std::string&) { return true; }

class NothingStaged final : public StagedSection {
public:
    void apply(Game&) override {}
};

std::unique_ptr<StagedSection> stageNothing(Game&, SectionReader&, std::string&) {
    return std::make_unique<NothingStaged>();
}

constexpr SectionEntry stub(std::string_view name) { return {name, saveNothing, stageNothing}; }

constexpr std::array<SectionEntry, 15> kTable{
    stub("cpu"),  stub("ram"),    stub("images"), stub("scratchpad"), stub("gte"),
    stub("gpu"),  stub("vuvoru.spu"), stub("vuvoru.mdec"), stub("cdc"), stub("timing"),
    stub("dma"),  stub("hle"),    stub("sio"),    stub("card"),       stub("cd"),
};

}  // namespace

std::span<const SectionEntry> sectionTable() { return kTable; }

}  // namespace psx::state
