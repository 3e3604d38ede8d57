/*
 * Serves as the sink of a machine that draws no pictures: finishing a turn counts the built
 * picture, pumps input and tells the renderer, while capture requests only log a warning.
 */
#include "host/pacing/present_sink_face.hpp"

#include "host/input/host_input.hpp"
#include "host/window/renderer.hpp"
#include "support/log.hpp"

namespace psx::host {

void HeadlessPresentSink::finishTurn() {
    // A turn with nothing built has no effect, so finishing twice after one build counts one
    // picture.
    if (!built_) return;
    built_ = false;
    ++shown_;
    // Input and renderer are both optional, and each is skipped on its own when absent.
    if (input_ != nullptr) input_->pumpEvents();
    if (renderer_ != nullptr) renderer_->pictureShown();
}

bool HeadlessPresentSink::gpuShot(const std::string& path) {
    vantor::log::logf(vantor::log::kWarn, "gpu_shot", "this machine draws no pictures, nothing captured for {}", path);
    // False tells the caller that no file will come of the request.
    return false;
}

bool HeadlessPresentSink::presentShot(const std::string& path) {
    vantor::log::logf(vantor::log::kWarn, "present_shot", "no present image yet, nothing captured for {}", path);
    return false;
}

void HeadlessPresentSink::armPresentSequence(std::int32_t count, std::string directory) {
    vantor::log::logf(vantor::log::kWarn, "preseq", "this machine draws no pictures, no {} present(s) for {}",
                      count, directory);
}

}  // namespace psx::host
