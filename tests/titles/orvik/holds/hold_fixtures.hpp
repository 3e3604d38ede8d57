#pragma once
// What the hold skips' tests lay out: a powered-on machine for the guest words, and a suspended
// call that is only its resume address and registers.

#include <array>
#include <cstdint>
#include <memory>

#include "machine/game_hardware.hpp"
#include "titles/orvik/holds/held_call.hpp"

namespace holds_test {

struct GuestRam {
    void set(std::uint32_t address, std::int32_t value) {
        core.write32(address, static_cast<std::uint32_t>(value), psx::InvalidationSource::Debugger);
    }
    std::int32_t word(std::uint32_t address) { return static_cast<std::int32_t>(core.read32(address)); }

    std::unique_ptr<psx::GameHardware> hardware = psx::makeGameHardware();
    psx::Core& core = hardware->core;
};

class FakeHeldCall final : public orvik::HeldCall {
public:
    std::uint32_t resumeAddress() const override { return resume; }
    std::uint32_t suspendedRegister(std::uint32_t index) const override { return registers.at(index); }
    void setSuspendedRegister(std::uint32_t index, std::uint32_t value) override { registers.at(index) = value; }

    std::uint32_t resume = 0;
    std::array<std::uint32_t, 32> registers{};
};

}  // namespace holds_test
