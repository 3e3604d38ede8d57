#pragma once
// The per-machine host services a session drives that this build does not have yet, each behind
// the narrow face the session and the field clock need: the frame presenter with its present
// sink. The stand-in keeps the contract the shell checks (one fence advance per committed frame)
// and does nothing else, so a session runs without a window.

#include <cstdint>
#include <functional>

#include "app/host/pacing/frame_pacer.hpp"
#include "app/host/pacing/present_clock.hpp"
#include "present/record/frame_record.hpp"

namespace psx {
class Core;
}  // namespace psx

namespace psx::host {

struct PanelPicture {
    std::uint64_t texture = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t viewportWidth = 0;
    std::int32_t viewportHeight = 0;
};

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
    virtual void setFixedSize(std::int32_t width, std::int32_t height) = 0;
    virtual void clearFixedSize() = 0;
    virtual void attachPaneCallbacks(PaneCallback first, PaneCallback second) = 0;
    virtual PanelPicture panelPicture() const = 0;
};

// The frame presenter's path without a host renderer: every commit takes the frame's record from
// the GPU device (so the next frame starts a record of its own) and is a present step whose picture
// the present clock shows at the pacer's deadline.
class HeadlessPresentation final : public Presentation {
public:
    HeadlessPresentation(PresentClock& clock, FramePacer& pacer, const HeadlessPresentSink& sink)
        : clock_(&clock), pacer_(&pacer), sink_(&sink) {}
    void commit(Core& core, std::uint32_t fields) override;
    std::uint64_t fence() const override { return fence_; }
    std::uint64_t presentedPictures() const override { return sink_->presentedPictures(); }
    void setFixedSize(std::int32_t, std::int32_t) override {}
    void clearFixedSize() override {}
    void attachPaneCallbacks(PaneCallback, PaneCallback) override {}
    PanelPicture panelPicture() const override { return {}; }
    // The record of the frame committed last, taken from the machine's GPU device.
    const present::FrameRecord& lastRecord() const { return lastRecord_; }

private:
    PresentClock* clock_;
    FramePacer* pacer_;
    const HeadlessPresentSink* sink_;
    std::uint64_t fence_ = 0;
    present::FrameRecord lastRecord_;
};

}  // namespace psx::host
