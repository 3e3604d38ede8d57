#pragma once
// What the present clock asks of the frame record's presentation side: the present sink that
// builds and shows present images, the overlay it draws over them and the bug-report capture
// that sees every shown present. The frame record provides the real one; a headless session
// counts pictures with HeadlessPresentSink.

#include <cstdint>
#include <span>
#include <string>

#include "host/pacing/pane_plan.hpp"
#include "host/window/window_holder.hpp"

namespace psx::host {

class HostInput;
class Renderer;

// The machine GPU's displayed area, with the title's visible height where it gives one.
struct DisplayGeometry {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The vertical extent the present image is built for.
struct PresentVertical {
    std::int32_t fullHeight = 0;
    std::int32_t offset = 0;
};

// What each presented picture hands to the present clock: the record it shows, the record it
// moves from and how far (an in-between picture), the interval in fields and the fields the
// frame spanned beside the pictures shown for it.
struct PresentInfo {
    std::uint64_t fence = 0;
    std::uint64_t shown = 0;
    bool shownKnown = false;
    std::uint64_t from = 0;
    bool fromKnown = false;
    float t = 0;  // the picture stands at from + (shown − from) × t
    std::int32_t span = 0;
    std::uint32_t fields[2] = {0, 0};
    bool composed = false;
    bool cut = false;
    std::uint32_t logic = 0;
};

class PresentSinkFace {
public:
    virtual ~PresentSinkFace() = default;
    virtual void updateOverlay() = 0;
    // This field's present image for the area, with the native-picture diagnostics and the
    // present-sequence capture that follow it.
    virtual void buildPresent(const DisplayGeometry& area, const PresentVertical& vertical) = 0;
    // Shows a built present image (or hands it to the pane host) and clears it; nothing without one.
    virtual void finishTurn() = 0;
    // Shows the present image again while the renderer is live.
    virtual void showIfLive() = 0;
    // The bug-report capture's view of a shown present.
    virtual void onPresent() = 0;
    // The GPU shot: the displayed VRAM area as the software GPU drew it, or the record picture
    // when the record path composed the last one. False, with its line, when nothing was written.
    virtual bool gpuShot(const std::string& path) = 0;
    // The present shot: the picture the window shows, read back. False, with its line, when
    // nothing was written.
    virtual bool presentShot(const std::string& path) = 0;
    // The next `count` presented pictures, in-between ones included, as numbered PPM files in the
    // directory; a failure to arm is the sink's line.
    virtual void armPresentSequence(std::int32_t count, std::string directory) = 0;
    // A GPU frame dump: the VRAM area as a picture in the display's colour depth; false when it
    // was not written.
    virtual bool dumpGpuFrame(const std::string& path, const DisplayGeometry& area) = 0;
    // The title selector's side, which a sink without pictures of its own has none of: the
    // selector's present draws its panes, in order, into the present image; a panel's sink in
    // pane mode builds its pictures at the pane size and hands them to the pane host.
    virtual void drawPanes(std::span<const PaneRecord> /*panes*/) {}
    virtual void enterPaneMode(std::int32_t /*width*/, std::int32_t /*height*/) {}
    virtual void leavePaneMode() {}
    virtual void setPaneHost(PaneHost /*host*/) {}
    virtual PanelPicture panelPicture() const { return {}; }
    // The size pictures are built at: a pane's in pane mode, else the window's; none without a
    // window of its own.
    virtual WindowSize sinkSize() { return {}; }
    // Pictures whose turn ended shown: in the window, or handed to the pane host. A picture the
    // window had no swapchain image for was dropped, not shown.
    virtual std::uint64_t presentedPictures() const = 0;
};

// Without a window every built picture counts as shown at the next finished turn. Showing a
// picture pumps the host's events, so that a window close and the keys are seen while pictures
// are shown, also when nothing polls the pads; then the window follows a fullscreen toggle.
class HeadlessPresentSink final : public PresentSinkFace {
public:
    explicit HeadlessPresentSink(HostInput* input = nullptr, Renderer* renderer = nullptr)
        : input_(input), renderer_(renderer) {}
    void updateOverlay() override {}
    void buildPresent(const DisplayGeometry&, const PresentVertical&) override { built_ = true; }
    void finishTurn() override;
    void showIfLive() override {}
    void onPresent() override {}
    // It keeps no pictures.
    bool gpuShot(const std::string& path) override;
    bool presentShot(const std::string& path) override;
    void armPresentSequence(std::int32_t count, std::string directory) override;
    bool dumpGpuFrame(const std::string&, const DisplayGeometry&) override { return false; }

    std::uint64_t presentedPictures() const override { return shown_; }

private:
    HostInput* input_;
    Renderer* renderer_;
    bool built_ = false;
    std::uint64_t shown_ = 0;
};

}  // namespace psx::host
