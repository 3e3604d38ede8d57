#pragma once
// The selector's panels: one preview session per title of the panel order, booted cold the first
// time its panel is focused and stepped only while focused, each with the logo read once from the
// title's own title screen and kept in its user data.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/game_session.hpp"
#include "app/picker/logo_reads.hpp"
#include "app/picker/panel_logo.hpp"
#include "host/pacing/pane_plan.hpp"

namespace psx {
class Core;
}

namespace psx::host {

struct HostContext;
class PickerEntries;
class TitleCatalog;

class PickerPanels {
public:
    PickerPanels(TitleCatalog& catalog, const PickerEntries& entries, HostContext& host);
    ~PickerPanels();
    PickerPanels(const PickerPanels&) = delete;
    PickerPanels& operator=(const PickerPanels&) = delete;

    std::int32_t count() const { return static_cast<std::int32_t>(sessions_.size()); }
    std::int32_t focused() const { return focused_; }
    // Null outside the panels or after confirm.
    GameSession* panel(std::int32_t i);
    // All zero outside the panels or before the panel presented a picture.
    PanelPicture picture(std::int32_t i) const;
    // Null without one, and while the panel's booted title shows its own title screen.
    PanelLogo* logo(std::int32_t i);

    // Ignored outside the panels or on the focused one.
    void focus(std::int32_t i);
    // Wraps around both ends.
    void moveFocus(std::int32_t delta);
    // Null until the focused panel has booted.
    Core* focusedCore();
    // Boots the focused panel on its first turn, then steps it once; the fields its machine
    // advanced, 0 when nothing ran.
    std::uint32_t stepFocused();
    // Tears every preview down and makes a fresh window session of the focused title; null
    // without panels.
    std::unique_ptr<GameSession> confirm();

    std::string statusLine();
    void logStatus();

private:
    void tryLogo(std::int32_t i, GameSession& session);

    TitleCatalog* catalog_;
    const PickerEntries* entries_;
    HostContext* host_;
    std::vector<std::unique_ptr<GameSession>> sessions_;
    std::vector<bool> bootTried_;
    std::vector<std::unique_ptr<PanelLogo>> logos_;
    std::vector<LogoReads> logoReads_;
    std::int32_t focused_ = 0;
};

}  // namespace psx::host
