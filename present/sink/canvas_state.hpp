#pragma once
// The record render path's canvases as a machine state saves and restores them. The windows go
// with copies of the presenter's held records, from which the renderer rebuilds its canvases at
// its next draw; a set loaded before the renderer exists waits for it, and is what a save then
// writes.

#include <vector>

#include "present/record/frame_record.hpp"
#include "present/render/canvas_window.hpp"

namespace psx::present {

class CanvasState {
public:
    virtual ~CanvasState() = default;
    virtual std::vector<CanvasWindow> canvasWindows() const = 0;
    virtual void restoreCanvases(std::vector<CanvasWindow> windows, std::vector<FrameRecord> records) = 0;
};

// A machine without a record renderer: a loaded set waits for good. Nothing is ever drawn from
// it, so only the windows are kept, for the next save.
class WaitingCanvases final : public CanvasState {
public:
    std::vector<CanvasWindow> canvasWindows() const override { return windows_; }
    void restoreCanvases(std::vector<CanvasWindow> windows, std::vector<FrameRecord>) override {
        windows_ = std::move(windows);
    }

private:
    std::vector<CanvasWindow> windows_;
};

}  // namespace psx::present
