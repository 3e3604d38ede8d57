#pragma once
// The second and third titles' draw section, driven by a record of the title's guest addresses:
// it points the draw bookkeeping at the display buffer that is not current, runs the game's two
// leading draw routines, the title's own calls for the game state and the closing routine, which
// answers the ordering-table head. Each title supplies why a game state cannot be replayed and
// what its draw calls are; the frame driver asks the section before every draw.

#include <cstdint>
#include <optional>
#include <string>

#include "titles/orvik/draw_section_layout.hpp"
#include "titles/render/replay/replay_section.hpp"

namespace psx::game {
class GuestRedraw;
}

namespace orvik {

class DrawSection : public psx::game::ReplaySection {
public:
    explicit DrawSection(const DrawSectionLayout& layout) : layout_(&layout) {}

    std::uint64_t replay(psx::Core& core, psx::game::GuestRedraw& redraw) override;
    bool isOutside(std::uint32_t address) const override;

    // Why this game state cannot be replayed; none when it can.
    virtual std::optional<std::string> refusalReason(psx::Core& core, std::uint32_t gameState) const = 0;
    // The title's draw calls for the game state; false when one refused.
    virtual bool drawCase(psx::Core& core, psx::game::GuestRedraw& redraw, std::uint32_t gameState) = 0;
    // The closing draw routine: kReplayedHead | the table head it answers, or 0.
    virtual std::uint64_t finish(psx::Core& core, psx::game::GuestRedraw& redraw, std::uint32_t gameState);

    std::optional<std::string> whyRefused(psx::Core& core) const;
    std::uint32_t gameState(psx::Core& core) const;
    // The layout's one-argument routine.
    bool stepLayoutCall(psx::game::GuestRedraw& redraw, std::uint32_t argument);
    std::uint64_t finishSection(psx::Core& core, psx::game::GuestRedraw& redraw);
    // The table base of the display buffer that is not current, with the table length word in
    // the high half.
    std::uint64_t idleTable(psx::Core& core) const;

    const DrawSectionLayout& layout() const { return *layout_; }

private:
    std::uint32_t idleBuffer(psx::Core& core) const;

    const DrawSectionLayout* layout_;
};

// A title whose own cases are not built yet: it replays no game state.
class PendingDrawSection final : public DrawSection {
public:
    using DrawSection::DrawSection;
    std::optional<std::string> refusalReason(psx::Core& core, std::uint32_t gameState) const override;
    bool drawCase(psx::Core& core, psx::game::GuestRedraw& redraw, std::uint32_t gameState) override;
};

}  // namespace orvik
