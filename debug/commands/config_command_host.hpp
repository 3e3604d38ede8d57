#pragma once
// What the configuration, state and session commands reach of the session around a machine.

#include <cstdint>
#include <string>

namespace psx {
class Core;
}
namespace psx::ui {
class OverlayHost;
}

namespace psx::debug {

class ConfigCommandHost {
public:
    virtual ~ConfigCommandHost() = default;
    // Latches the presentation device off as a failed submit does; false when the session draws
    // on no device, so there is nothing to latch.
    virtual bool latchGpuFault() = 0;
    // The live internal-resolution setting (0 automatic), stored as given.
    virtual void setInternalResolution(std::int32_t value) = 0;
    // The whole machine into a state file, or from one; false with the error text.
    virtual bool saveState(Core& core, const std::string& path, std::string& error) = 0;
    virtual bool loadState(Core& core, const std::string& path, std::string& error) = 0;
    // The title selector started this session; only then is there a selector to return to.
    virtual bool startedFromSelector() = 0;
    // The session ends at its next end check and the selector comes back.
    virtual void requestReturnToSelector() = 0;
    virtual ui::OverlayHost& overlay() = 0;
};

}  // namespace psx::debug
