#pragma once
// The per-machine presentation a session drives, behind the narrow face the session and the
// field clock need: the frame presenter with its present sink. The presenter keeps the contract
// the shell checks (one fence advance per committed frame); its sink shows the pictures in the
// window, or only counts them when the machine has no GPU device.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "host/pacing/frame_pacer.hpp"
#include "host/pacing/present_clock.hpp"
#include "present/presenter/frame_presenter.hpp"

namespace psx {
class Core;
}  // namespace psx

namespace psx::host {

class Presentation {
public:
    using PaneCallback = std::function<void()>;

    virtual ~Presentation() = default;
    // The frame presenter commits the current frame, which covered `fields` display fields; the
    // presentation fence advances by one.
    virtual void commit(Core& core, std::uint32_t fields) = 0;
    virtual std::uint64_t fence() const = 0;
    // Pictures the present sink has shown.
    virtual std::uint64_t presentedPictures() const = 0;
    // A selector panel's presentation: the fixed size puts the present sink in pane mode at that
    // size, clearing it goes back to presenting in the window. In pane mode a built picture goes
    // to the pane host's built callback and the end of its turn to the turn-ended one.
    virtual void setFixedSize(std::int32_t width, std::int32_t height) = 0;
    virtual void clearFixedSize() = 0;
    virtual void setPaneHost(PaneHost host) = 0;
    virtual PanelPicture panelPicture() const = 0;
    // The presenter's run-end line.
    virtual void reportRecords() const {}
    // The records the picture being built shows.
    virtual present::PresentedRecords presentedRecords() const { return {}; }
    // The frame presenter whose records a machine state carries; none in a presentation that
    // only stands in for one.
    virtual present::FramePresenter* framePresenter() { return nullptr; }
};

// The frame presenter behind the session's face; its pictures go to the present sink the Game
// shows them with.
class PresenterPresentation final : public Presentation {
public:
    PresenterPresentation(PresentClock& clock, FramePacer& pacer, PresentSinkFace& sink,
                          const std::int32_t& interpolation)
        : presenter_(clock, pacer, interpolation), sink_(&sink) {
        presenter_.gpuShot = [&sink](const std::string& path) { sink.gpuShot(path); };
    }
    void commit(Core& core, std::uint32_t fields) override { presenter_.commit(core, fields); }
    std::uint64_t fence() const override { return presenter_.fence; }
    std::uint64_t presentedPictures() const override { return sink_->presentedPictures(); }
    void setFixedSize(std::int32_t width, std::int32_t height) override { sink_->enterPaneMode(width, height); }
    void clearFixedSize() override { sink_->leavePaneMode(); }
    void setPaneHost(PaneHost host) override { sink_->setPaneHost(std::move(host)); }
    PanelPicture panelPicture() const override { return sink_->panelPicture(); }
    void reportRecords() const override { presenter_.reportRecords(); }
    present::PresentedRecords presentedRecords() const override { return presenter_.presented(); }
    present::FramePresenter* framePresenter() override { return &presenter_; }

    present::FramePresenter& presenter() { return presenter_; }
    const present::FramePresenter& presenter() const { return presenter_; }

private:
    present::FramePresenter presenter_;
    PresentSinkFace* sink_;
};

// The pane host of a callback pair: the first runs for every built picture, the second at the
// end of its turn. A callback left empty leaves the pane host without it, so the sink does not
// hand pictures over.
inline PaneHost pane_host_of(Presentation::PaneCallback first, Presentation::PaneCallback second) {
    PaneHost host;
    if (first) host.built = [first = std::move(first)](SDL_GPUTexture*, std::int32_t, std::int32_t) { first(); };
    host.turnEnded = std::move(second);
    return host;
}

}  // namespace psx::host
