/*
 * Ends a windowless turn: counts a built picture once, then pumps input and tells the renderer it
 * was shown.
 */
#include "app/host/pacing/present_sink_face.hpp"

#include "app/host/input/host_input.hpp"
#include "app/host/window/renderer.hpp"

namespace psx::host {

void HeadlessPresentSink::finishTurn() {
    if (!built_) return;
    built_ = false;
    ++shown_;
    if (input_ != nullptr) input_->pumpEvents();
    if (renderer_ != nullptr) renderer_->pictureShown();
}

}  // namespace psx::host
