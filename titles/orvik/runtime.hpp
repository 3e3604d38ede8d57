#pragma once
// The base of the three Orvik title runtimes: the session every machine of a title gets, the
// title-screen probe, and what the titles answer alike: their widescreen projection is this base's
// own, and the presenter's questions about packets go to the session's packet layers.

#include <memory>
#include <span>

#include "titles/orvik/session.hpp"
#include "titles/orvik/title_screen_probe.hpp"
#include "titles/runtime/game_runtime.hpp"
#include "titles/runtime/guest_widescreen_projection.hpp"

namespace orvik {

class Runtime : public psx::game::GameRuntime, public psx::game::GuestWidescreenProjection {
public:
    // The session, with the title's warp and title state.
    std::unique_ptr<psx::game::TitleSessionState> makeSession(psx::game::TitleMachine& machine) override;
    bool declaresInterpolation() const override { return true; }
    psx::game::GuestWidescreenProjection* widescreenProjection() override { return this; }
    const psx::game::CropUiLayers* cropUiLayers(psx::Core& core) const override;
    const psx::game::OutlineGlyphs* outlineGlyphs(psx::Core& core) const override;
    bool atTitleScreen(psx::Core& core) const override { return titleScreenProbe().matches(core); }
    std::span<const psx::game::PickerLogoRegion> pickerLogoRegions() const override {
        return titleScreenProbe().logoPieces;
    }

    // A record that names no logo piece: no title screen is ever seen.
    virtual const GuestStateMatch& titleScreenProbe() const;
    virtual std::unique_ptr<Warp> makeWarp() const = 0;
    virtual std::unique_ptr<TitleState> makeTitleState() const { return nullptr; }
};

}  // namespace orvik
