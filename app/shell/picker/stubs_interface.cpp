// Interface stubs; the bodies follow.
#include "app/shell/picker/panel_logo.hpp"
#include "app/shell/picker/picker_layout.hpp"
#include "app/shell/picker/picker_panels.hpp"
#include "app/shell/picker/picker_panes.hpp"
#include "app/shell/picker/saved_logo.hpp"
#include "app/shell/picker/title_logo.hpp"

namespace psx::host {

PickerSettings picker_settings(const config::VideoSettings&) { return {}; }
// The layout calls take their arguments and change nothing, so the geometry and bounds below are
// value-initialized whatever was solved or selected.
void PickerLayout::solve(std::int32_t, const PickerSettings&) {}
void PickerLayout::select(std::int32_t) {}
void PickerLayout::setViewport(std::int32_t, std::int32_t) {}
// False on every call, so a caller must not wait for it to turn true.
bool PickerLayout::animate() { return false; }
PanelGeometry PickerLayout::geometry(std::int32_t) const { return {}; }
std::pair<std::int32_t, std::int32_t> PickerLayout::boundsSize(std::int32_t) const { return {}; }
PaneBox place_panel_logo(const PanelGeometry&, std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return {}; }

// The result is none for any record, VRAM or regions, the same answer a frame without a logo
// gives.
std::optional<LogoImage> capture_title_logo(const present::FrameRecord&, std::span<const std::uint16_t>,
                                            std::span<const game::PickerLogoRegion>) {
    return std::nullopt;
}
std::optional<LogoImage> capture_picker_logo(Core&) { return std::nullopt; }

SavedLogo::SavedLogo(const TitleIdentity&) {}
std::optional<LogoImage> SavedLogo::load() const { return std::nullopt; }
// Returns false without writing, which matches load finding nothing.
bool SavedLogo::save(const LogoImage&) const { return false; }

PanelLogo::~PanelLogo() = default;
// Only image_ is taken over. Any other member starts from its own initializer here, and keeps its
// old value in the assignment below.
PanelLogo::PanelLogo(PanelLogo&& other) noexcept : image_(std::move(other.image_)) {}
PanelLogo& PanelLogo::operator=(PanelLogo&& other) noexcept {
    image_ = std::move(other.image_);
    return *this;
}
SDL_GPUTexture* PanelLogo::texture(DeviceRenderer&) { return nullptr; }

std::span<const PaneRecord> build_picker_panes(std::vector<PaneRecord>& out, const PickerLayout&,
                                               std::span<const PanelView>, std::int32_t, DeviceRenderer*) {
    // The returned span views the caller's vector, so clearing it first is what makes the result
    // empty and drops panes from an earlier call.
    out.clear();
    return out;
}

// Stores the addresses of all three arguments, so the catalog, entries and host must outlive the
// panels.
PickerPanels::PickerPanels(TitleCatalog& catalog, const PickerEntries& entries, HostContext& host)
    : catalog_(&catalog), entries_(&entries), host_(&host) {}
PickerPanels::~PickerPanels() = default;
// Null for every index, as are the logo, the focused core and the confirmed session below, so
// callers have to test before use.
GameSession* PickerPanels::panel(std::int32_t) { return nullptr; }
PanelPicture PickerPanels::picture(std::int32_t) const { return {}; }
PanelLogo* PickerPanels::logo(std::int32_t) { return nullptr; }
void PickerPanels::focus(std::int32_t) {}
void PickerPanels::moveFocus(std::int32_t) {}
Core* PickerPanels::focusedCore() { return nullptr; }
std::uint32_t PickerPanels::stepFocused() { return 0; }
std::unique_ptr<GameSession> PickerPanels::confirm() { return nullptr; }
// Both branches give an empty string, so the text does not depend on the pointers.
std::string PickerPanels::statusLine() const { return catalog_ && entries_ && host_ ? std::string{} : std::string{}; }
void PickerPanels::logStatus() const {}
void PickerPanels::tryLogo(std::int32_t, GameSession&) {}

}  // namespace psx::host
