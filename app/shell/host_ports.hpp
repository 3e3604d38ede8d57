#pragma once
// The host's renderer as the sessions see it. The window, the GPU device and the record renderer
// come with the host services; until then a host runs headless: no window, no GPU faults.

#include <string>
#include <string_view>

namespace psx::host {

class Renderer {
public:
    virtual ~Renderer() = default;
    // A fault of the host GPU device ends every session with result 6.
    virtual bool faultLatched() const = 0;
    virtual void setWindowTitle(std::string_view title) = 0;
    // Whether a window is shown: the pad service opens real game controllers only then.
    virtual bool windowShown() const = 0;
    // Shown before the process ends because of a latched fault.
    virtual void showFatalMessage() = 0;
};

class HeadlessRenderer final : public Renderer {
public:
    bool faultLatched() const override { return false; }
    void setWindowTitle(std::string_view title) override { windowTitle = title; }
    bool windowShown() const override { return false; }
    void showFatalMessage() override {}

    std::string windowTitle;
};

}  // namespace psx::host
