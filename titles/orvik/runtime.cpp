/*
 * Assembles a title's session from the derived title's factories and answers the presenter from
 * it. The layer pointers point into the Core's session, so they last no longer than it does.
 */
#include "titles/orvik/runtime.hpp"

namespace orvik {

namespace {

constexpr GuestStateMatch kNoTitleScreen{};

}  // namespace

std::unique_ptr<psx::game::TitleSessionState> Runtime::makeSession(psx::game::TitleMachine&) {
    auto session = std::make_unique<Session>();
    session->warp = makeWarp();
    // Null unless the title overrides the factory.
    session->titleState = makeTitleState();
    return session;
}

const GuestStateMatch& Runtime::titleScreenProbe() const { return kNoTitleScreen; }

const psx::game::CropUiLayers* Runtime::cropUiLayers(psx::Core& core) const { return &Session::of(core).packetLayers; }

const psx::game::OutlineGlyphs* Runtime::outlineGlyphs(psx::Core& core) const {
    return &Session::of(core).packetLayers;
}

}  // namespace orvik
