/*
 * Looks up the readout elements once, at construction, and rewrites their texts on each refresh
 * from the machine's render scale and the title's debug menu. The status line is outside that
 * cycle and changes only through set_status.
 */
#include "ui/menu_readouts.hpp"

#include <cstdio>
#include <string>

#include "support/log.hpp"
#include "titles/runtime/game_runtime.hpp"
#include "titles/runtime/title_debug_menu.hpp"
#include "ui/menu_machine.hpp"
#include "ui/rml/element_document.hpp"

namespace psx::ui {

std::string video_readout_text(const present::RenderScale& scale) {
    // The readout is one short line; 191 bytes bound it whatever the numbers.
    char text[192];
    // Five ints of at most 11 characters each plus 34 bytes of fixed text, with each dot two bytes
    // in UTF-8, make 89, so nothing is cut.
    std::snprintf(text, sizeof text, "render %dx%d \u00B7 window %dx%d \u00B7 internal %dx", scale.scaledWidth,
                  scale.scaledHeight, scale.sinkWidth, scale.sinkHeight, scale.scale);
    return text;
}

MenuReadouts::MenuReadouts(rml::Element* element, MenuMachine* machine) : Component(element), machine_(machine) {
    if (element == nullptr || element->getOwnerDocument() == nullptr) return;
    rml::ElementDocument& document = *element->getOwnerDocument();
    video_ = ShownText(document.getElementById("video_readout"));
    status_ = ShownText(document.getElementById("debug_status"));
    count_ = (video_.element() != nullptr ? 1 : 0) + (status_.element() != nullptr ? 1 : 0);
    // Leaving here keeps menu_ null and bound_ empty, so the loop in refresh never touches either
    // pointer.
    if (machine_ == nullptr) return;

    menu_ = machine_->runtime().debugMenu();
    const std::size_t readouts = menu_ != nullptr ? menu_->readouts.size() : 0;
    for (std::size_t index = 0; index < readouts; ++index) {
        // The readout's own index is stored because the document may lack some elements: with
        // elements for 0 and 2 only, bound_[1] holds index 2.
        if (rml::Element* shown = document.getElementById(debug_readout_id(index))) bound_.push_back({ShownText(shown), index});
    }
    count_ += static_cast<int>(bound_.size());
    vantor::log::logf(vantor::log::kDebug, "rmlui", "readouts: video={} status={} title {} of {}",
                      video_.element() != nullptr ? "y" : "n", status_.element() != nullptr ? "y" : "n", bound_.size(),
                      readouts);
}

void MenuReadouts::refresh() {
    // A record of its own is the native picture without a window: 320x240, 0x0, 1x.
    video_.show(video_readout_text(machine_ != nullptr ? machine_->renderScale() : present::RenderScale{}));
    for (Bound& entry : bound_) {
        const game::DebugReadout& readout = menu_->readouts[entry.index];
        // A readout without a value function still shows its label and colon.
        entry.text.show(readout.label + ": " + (readout.value ? readout.value(machine_->core()) : ""));
    }
    Component::refresh();
}

void MenuReadouts::set_status(const std::string& text) { status_.show(text); }

}  // namespace psx::ui
