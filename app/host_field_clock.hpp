#pragma once
// What happens at every display field of a title: the pad service, one field of the display
// clock, the guest's own VSync callback (or the host's count of the field), the presentation of a
// finished frame or the pacing sleep, one field of SPU samples and the BIOS VSync events. A title's
// frame driver owns one, publishes it as its Game's field owner and asks it for fields from its
// own step; host turns ask for them through the published owner.

#include <cstdint>
#include <string>
#include <string_view>

#include "titles/runtime/title_machine.hpp"

namespace psx {
class Core;
struct Game;
}  // namespace psx

namespace orvik {
class FieldObserver;
}

namespace psx::host {

// Where a field is asked for, and whether it ends a frame (present) or waits for host time (pace).
struct FieldSite {
    std::string_view name;
    bool present = false;
    bool pace = false;
};

inline constexpr FieldSite kHostTurnSite{"hostturn", false, false};

class HostFieldClock final : public game::FieldClock {
public:
    // A counter or root address of 0: the title has none.
    HostFieldClock(Game& game, std::string label, std::uint32_t counterAddress, std::uint32_t rootAddress,
                   orvik::FieldObserver* observer = nullptr);
    // A published clock that goes away withdraws itself, so no host turn reaches it afterwards.
    ~HostFieldClock() override;
    HostFieldClock(const HostFieldClock&) = delete;
    HostFieldClock& operator=(const HostFieldClock&) = delete;

    // Makes this clock the field owner of its Game, the one host turns deliver to.
    void publish() override;
    // Starts the host turns at the display's field rate; arming twice aborts.
    void arm() override;
    // False when refused because a field is already being delivered.
    bool deliverField(const FieldSite& site);
    // Commits the current frame outside a field delivery.
    void present();
    // The title's vblank counter word; 0 for a title without one.
    std::uint32_t guestVblankCounter() const;
    // Whether Start or Cross went down at a field since the last call.
    bool takeStartOrCross() override;

    // The title code's face of the clock.
    bool deliver(std::string_view site, bool presents, bool paces) override {
        return deliverField({site, presents, paces});
    }
    void presentFrame() override { present(); }
    std::uint64_t fieldCount() const override { return fields; }
    std::uint64_t stepFieldCount() const override { return stepFields; }
    void setStepFieldCount(std::uint64_t count) override { stepFields = count; }
    std::uint64_t presentCount() const override { return presents; }

    // The handler given to the host clock: a field for the Core's published owner.
    static void hostTurn(Core& core);

    Game* game;
    std::string label;
    std::uint32_t counterAddress;
    std::uint32_t rootAddress;
    orvik::FieldObserver* fieldObserver;
    std::uint32_t fields = 0;
    std::uint64_t stepFields = 0;  // since the frame driver last set the count
    bool inFlight = false;
    bool startOrCross = false;
    bool armed = false;
    std::uint64_t refused = 0;
    std::uint64_t vbl = 0;
    std::uint64_t paced = 0;
    std::uint64_t fieldsSincePresent = 0;
    bool presentedAhead = false;
    std::uint64_t presents = 0;
    std::int64_t created;

private:
    // True when the guest's VSync root counted the field.
    bool runGuestVsyncRoot();
    bool vblankDeliverable() const;
    std::uint64_t takeFieldsSincePresent();
};

}  // namespace psx::host
