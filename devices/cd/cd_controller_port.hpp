#pragma once
// The controller as the machine core sees it: the I/O bus, DMA channel 3 and the machine timing
// reach a `Cdc` through this port.

#include "devices/cd/cd_controller.hpp"
#include "machine/device_ports.hpp"

namespace psx::cd {

class CdcPort final : public CdPort {
public:
    explicit CdcPort(Cdc& cdc) : cdc_(cdc) {}

    // Installs the clock as the controller's time callback (null removes it).
    void setTimeSource(const TimeSource* clock) override;
    std::uint8_t readRegister(std::uint32_t port) override { return cdc_.readRegister(port); }
    void writeRegister(std::uint32_t port, std::uint8_t value) override { cdc_.writeRegister(port, value); }
    std::uint32_t dmaRead(std::uint32_t* words, std::uint32_t n) override { return cdc_.dmaRead(words, n); }
    bool nextEventTime(std::uint64_t& time) override;
    bool poll() override { return cdc_.poll(); }
    bool takeInterruptLatch() override;
    std::uint8_t indexRegister() const override { return static_cast<std::uint8_t>(cdc_.indexRegister); }
    std::uint32_t headLba() const override { return cdc_.headLba; }

private:
    Cdc& cdc_;
};

}  // namespace psx::cd
