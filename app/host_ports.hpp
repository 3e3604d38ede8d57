#pragma once
// The host's renderer as the sessions see it, with the stand-in of a headless run: no window,
// no GPU faults. The renderer's face comes with the window side.

#include <string>
#include <string_view>

#include "host/window/renderer.hpp"

namespace psx::host {

class HeadlessRenderer final : public Renderer {
public:
    bool faultLatched() const override { return false; }
    void setWindowTitle(std::string_view title) override { windowTitle = title; }
    bool windowShown() const override { return false; }
    void showFatalMessage() override {}

    std::string windowTitle;
};

}  // namespace psx::host
