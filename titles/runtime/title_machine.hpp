#pragma once
// What a title's code may ask of the machine that runs it, beyond the Core: the Game implements
// this face, so title code below the application reaches the Game's services without knowing it.
// A runtime is handed this face; code that holds only the Core finds it through `of`.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "machine/perf/perf_phases.hpp"
#include "titles/runtime/packet_attribution.hpp"
#include "titles/runtime/widescreen_latch.hpp"

namespace psx {
class Core;
}

namespace psx::config {
struct VideoSettings;
}

namespace psx::hle {
class CdMachine;
struct PlatformServices;
}  // namespace psx::hle

namespace orvik {
class FieldObserver;
}

namespace psx::game {

class FrameDriver;

// A title's display-field clock: every field it delivers runs the pad service, one field of the
// display clock, the guest's VSync callback and the machine's per-field services.
class FieldClock {
public:
    virtual ~FieldClock() = default;
    // Makes the clock its machine's field owner, the one host turns deliver to.
    virtual void publish() = 0;
    // Starts the host turns at the display's field rate; twice aborts.
    virtual void arm() = 0;
    // One display field; false when refused because one is already being delivered.
    virtual bool deliver(std::string_view label, bool present, bool pace) = 0;
    // Commits the current frame outside a field delivery: the presentation fence advances once.
    virtual void presentFrame() = 0;
    // Whether Start or Cross went down at a field since the last call.
    virtual bool takeStartOrCross() = 0;
    virtual std::uint64_t fieldCount() const = 0;
    // Fields delivered since the count was last set.
    virtual std::uint64_t stepFieldCount() const = 0;
    virtual void setStepFieldCount(std::uint64_t count) = 0;
    virtual std::uint64_t presentCount() const = 0;
};

class TitleMachine {
public:
    TitleMachine() = default;
    virtual ~TitleMachine() = default;
    TitleMachine(const TitleMachine&) = delete;
    TitleMachine& operator=(const TitleMachine&) = delete;

    // The face of the Game around the Core; null for a bare machine.
    static TitleMachine* of(Core& core);

    virtual Core& machineCore() = 0;
    virtual hle::PlatformServices& platformServices() = 0;
    virtual hle::CdMachine& cdMachine() = 0;
    // A clock named by the label; counter and root addresses of 0 mean the title has none.
    virtual std::unique_ptr<FieldClock> makeFieldClock(std::string label, std::uint32_t counterAddress,
                                                       std::uint32_t rootAddress, orvik::FieldObserver* observer) = 0;
    // The title ended its run: the session ends at its next end check.
    virtual void endRun() = 0;
    virtual host::PerfPhases& perfPhases() = 0;
    // What the frame drivers tell when a logic frame begins.
    virtual PacketAttribution& packetAttribution() = 0;
    // The Game's frame driver; null while it has none.
    virtual FrameDriver* frameDriverOrNull() = 0;
    // The picture settings the overlay edits, with what the title offers.
    virtual const config::VideoSettings& videoSettings() const = 0;
    // The widescreen state of the machine's last presented picture.
    virtual ProjectionLatch& projectionLatch() = 0;
    // A guest run of a redraw scope stopped at pc: the owner tools keep a row for it. Until they
    // are built the row is only logged.
    virtual void noteStoppedRedraw(std::uint32_t entry, std::uint32_t pc);
};

}  // namespace psx::game
