#pragma once
// The menu's live texts: the video readout (picture size, window size, internal scale), the
// status line (the reply of the last debug verb run from the menu) and the title's debug
// readouts, each shown in its element of the document when the document has one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "present/render_scale.hpp"
#include "ui/component.hpp"

namespace psx::game {
class TitleDebugMenu;
}  // namespace psx::game

namespace psx::ui {

class MenuMachine;

// "debug_readout_" and the readout's index in decimal; the debug pane defines it, as it names the
// elements it generates with it.
std::string debug_readout_id(std::size_t index);
// "render {}x{} · window {}x{} · internal {}x" of the scaled picture, the sink and the scale.
std::string video_readout_text(const present::RenderScale& scale);

class MenuReadouts final : public Component {
public:
    // Without a machine only the video readout shows, with the native picture and no window.
    MenuReadouts(rml::Element* element, MenuMachine* machine);

    // Rewrites the video readout and every bound title readout.
    void refresh() override;
    // Shows a reply in the status line; an empty one empties it.
    void set_status(const std::string& text);
    // The readout elements found: the video readout, the status line and the bound readouts.
    int count() const { return count_; }

private:
    struct Bound {
        ShownText text;
        std::uint64_t index;
    };

    MenuMachine* machine_;
    const game::TitleDebugMenu* menu_ = nullptr;  // the title's; null without one
    ShownText video_;
    ShownText status_;
    std::vector<Bound> bound_;
    int count_ = 0;
};

}  // namespace psx::ui
