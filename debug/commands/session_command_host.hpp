#pragma once
// What the command server's built-ins and the dispatcher read of the session around a machine.

#include <cstdint>

namespace psx::game {
class TitleDebugMenu;
}

namespace psx::debug {

class SessionCommandHost {
public:
    struct DisplayOrigin {
        std::uint32_t x = 0;
        std::uint32_t y = 0;
    };

    virtual ~SessionCommandHost() = default;
    // The running title's debug verbs; null when the title has none.
    virtual game::TitleDebugMenu* debugMenu() = 0;
    virtual std::uint64_t presentedFrames() = 0;
    virtual std::uint64_t interpolatedFrames() = 0;
    // The VRAM position of the displayed area.
    virtual DisplayOrigin displayOrigin() = 0;
};

}  // namespace psx::debug
