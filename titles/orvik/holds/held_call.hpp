#pragma once
// The suspended guest call a hold skip shortens: where it waits, and the registers its next turn
// loads.

#include <cstdint>

#include "machine/guest_call/guest_call.hpp"

namespace orvik {

class HeldCall {
public:
    virtual ~HeldCall() = default;
    virtual std::uint32_t resumeAddress() const = 0;
    // Only while the call is suspended.
    virtual std::uint32_t suspendedRegister(std::uint32_t index) const = 0;
    virtual void setSuspendedRegister(std::uint32_t index, std::uint32_t value) = 0;
};

// The frame driver's own guest call.
class SuspendedGuestCall final : public HeldCall {
public:
    explicit SuspendedGuestCall(psx::GuestCall& call) : call_(call) {}
    std::uint32_t resumeAddress() const override { return call_.resumePc(); }
    std::uint32_t suspendedRegister(std::uint32_t index) const override { return call_.suspendedRegister(index); }
    void setSuspendedRegister(std::uint32_t index, std::uint32_t value) override {
        call_.setSuspendedRegister(index, value);
    }

private:
    psx::GuestCall& call_;
};

}  // namespace orvik
