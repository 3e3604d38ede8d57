#pragma once
// The machine's view of the MDEC: every call goes to the current record.

#include "machine/device_ports.hpp"

namespace psx::mdec {

class MdecDevice final : public MdecPort {
public:
    bool dmaInReady() override;
    bool dmaOutReady(std::uint32_t blockWords) override;
    std::uint32_t dmaRead(std::uint32_t& wordOffset) override;
    std::uint32_t pushInput(const std::uint32_t* words, std::uint32_t n) override;
    void run(std::uint32_t cycles) override;
    std::uint32_t readRegister(std::uint32_t address) override;
    void writeRegister(std::uint32_t address, std::uint32_t value) override;
};

}  // namespace psx::mdec
