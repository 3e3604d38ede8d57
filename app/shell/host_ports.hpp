#pragma once
// The host's window-side services as the sessions see them, with the stand-ins of a headless
// run: no window, no controllers, no GPU faults. The renderer's face comes with the window side.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/host/window/renderer.hpp"

namespace psx::host {

class HostInput {
public:
    virtual ~HostInput() = default;
    // The byte the event pump sets when the window is closed.
    virtual void setQuitFlag(std::uint8_t* flag) = 0;
};

class HeadlessRenderer final : public Renderer {
public:
    bool faultLatched() const override { return false; }
    void setWindowTitle(std::string_view title) override { windowTitle = title; }
    void showFatalMessage() override {}

    std::string windowTitle;
};

class HeadlessInput final : public HostInput {
public:
    void setQuitFlag(std::uint8_t* flag) override { quitFlag = flag; }

    std::uint8_t* quitFlag = nullptr;
};

}  // namespace psx::host
