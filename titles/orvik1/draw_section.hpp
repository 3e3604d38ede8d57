#pragma once
// The first title's draw section, written out by hand: it retargets the game's double-buffered
// draw bookkeeping at the idle display buffer, runs the draw prologue, rebuilds the camera from
// precise angles when the motion left some, then draws the game state through whole guest
// routines or through ranges of them with breaks, putting in the fades, the sarven's shrink and
// the exit-level fog where the game would compute them itself, and finishes the ordering table.

#include <cstdint>

#include "titles/orvik1/gated_section.hpp"
#include "titles/render/redraw/guest_redraw.hpp"

namespace psx::game {
class DrawSectionReplay;
}

namespace orvik1 {

class SectionMotion;

class DrawSection final : public GatedSection {
public:
    explicit DrawSection(SectionMotion& motion) : motion_(&motion) {}
    // The replay that drives the section; it hears of the chains the exit fog relinks.
    void attach(psx::game::DrawSectionReplay& replay) { replay_ = &replay; }

    bool canReplay(psx::Core& core) const override;
    std::uint32_t continuityKey(psx::Core& core) const override;
    std::uint64_t replay(psx::Core& core, psx::game::GuestRedraw& redraw) override;
    // Outside the two display-buffer records.
    bool isOutside(std::uint32_t address) const override;

    bool drawCredits(psx::Core& core, psx::game::GuestRedraw& redraw);
    bool drawSarven(psx::Core& core, psx::game::GuestRedraw& redraw);
    bool drawExitLevel(psx::Core& core, psx::game::GuestRedraw& redraw);

private:
    struct BreakContext;

    bool drawBody(psx::Core& core, psx::game::GuestRedraw& redraw, std::uint32_t state);
    bool drawGameplay(psx::Core& core, psx::game::GuestRedraw& redraw);
    bool rangeWithFade(psx::Core& core, psx::game::GuestRedraw& redraw, std::uint32_t entry, std::uint32_t end);
    // The screen fade at the replay's fraction: true when absent, else whether its step returned.
    bool drawScreenFade(psx::Core& core, psx::game::GuestRedraw& redraw);
    bool soundSlotServed(psx::Core& core);
    static void creditsFade(void* context);
    static void shrink(void* context);
    static void exitFog(void* context);

    SectionMotion* motion_;
    psx::game::DrawSectionReplay* replay_ = nullptr;
    std::uint64_t soundSlotRefusals_ = 0;
    std::uint64_t fogPacketRefusals_ = 0;
};

}  // namespace orvik1
