#pragma once
// The host's window-side services as the sessions see them. The window, the GPU device, the
// record renderer and the controllers come with the host services; until then a host runs
// headless: no window, no controllers, no GPU faults.

#include <cstdint>
#include <string>
#include <string_view>

namespace psx::host {

class Renderer {
public:
    virtual ~Renderer() = default;
    // A fault of the host GPU device ends every session with result 6.
    virtual bool faultLatched() const = 0;
    virtual void setWindowTitle(std::string_view title) = 0;
    // Shown before the process ends because of a latched fault.
    virtual void showFatalMessage() = 0;
    // A host without a window never shows one.
    virtual bool windowShown() const { return false; }
};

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
