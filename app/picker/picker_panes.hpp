#pragma once
// The panes of one selector picture: per panel its last picture centred in its bounds and its
// logo, both clipped to the slanted column and tinted (the focused panel plain, the others
// dimmed), then the seams between neighbours on top of everything.

#include <cstdint>
#include <span>
#include <vector>

#include "app/picker/picker_layout.hpp"
#include "host/pacing/pane_plan.hpp"

namespace psx::host {

class DeviceRenderer;
class PanelLogo;

// What the selector shows of one panel: its last picture and its logo (null for none).
struct PanelView {
    PanelPicture picture;
    PanelLogo* logo = nullptr;
};

// Refills `out` and returns it. Without a renderer no logo gets a texture and none is drawn.
std::span<const PaneRecord> build_picker_panes(std::vector<PaneRecord>& out, const PickerLayout& layout,
                                               std::span<const PanelView> views, std::int32_t focused,
                                               DeviceRenderer* renderer);

}  // namespace psx::host
