#pragma once
// The watchdog and the spin report as the executor, the present clock and the debug server see
// them. The Host installs one of these
// with psx::installProcessGuards once it has armed the watchdog.

#include <cstdint>

#include "app/watchdog.hpp"
#include "machine/executor/ports.hpp"

namespace psx::host {

class WatchdogGuardPort final : public ProcessGuardPort {
public:
    void setGuestContext(const std::uint32_t* pcLocation, const std::uint32_t* registers) override {
        host::setGuestContext(pcLocation, registers);
    }
    void clearGuestContext(const std::uint32_t* pcLocation) override { host::clearGuestContext(pcLocation); }
    void spinFatal(std::uint32_t anchorPc, std::uint32_t lastPc, std::uint64_t instructions) override {
        spin_fatal(anchorPc, lastPc, instructions);
    }
    void heartbeat() override { host::heartbeat(); }
    void presenterReady() override { host::presenterReady(); }
    void pause() override { host::pause(); }
    void resume() override { host::resume(); }
};

}  // namespace psx::host
