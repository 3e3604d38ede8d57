#pragma once
// A suspended call that is only its resume address and registers, for the hold skips' tests.

#include <array>
#include <cstdint>

#include "titles/orvik/holds/held_call.hpp"

namespace holds_test {

class FakeHeldCall final : public orvik::HeldCall {
public:
    std::uint32_t resumeAddress() const override { return resume; }
    std::uint32_t suspendedRegister(std::uint32_t index) const override { return registers.at(index); }
    void setSuspendedRegister(std::uint32_t index, std::uint32_t value) override { registers.at(index) = value; }

    std::uint32_t resume = 0;
    std::array<std::uint32_t, 32> registers{};
};

}  // namespace holds_test
