#pragma once
// The pad service as the field clock and the session boot see it.

#include <cstdint>

namespace psx::host {

class PadService {
public:
    static constexpr std::uint16_t kStart = 1u << 3;
    static constexpr std::uint16_t kCross = 1u << 14;

    virtual ~PadService() = default;
    // Once per field: the host's buttons become the guest's port-1 word.
    virtual void serviceFrame() = 0;
    // Buttons that went down at the last service (set bits = pressed).
    virtual std::uint16_t pressedEdges() const = 0;
    // The port-1 word becomes 0xFFFF (nothing held).
    virtual void clearButtons() = 0;
    // A Game without the player's input focus sees no buttons.
    virtual void withholdInput(bool withhold) = 0;
    // A loaded machine state's buttons: held as they were, so the next field reports edges
    // against them and none before it.
    virtual void restoreButtons(std::uint16_t buttons) = 0;
};

}  // namespace psx::host
