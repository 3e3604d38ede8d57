#pragma once
// Whether the tap's shadow and flags equal a device snapshot's draw state and the flags
// drawFlagsOf reads from it, answering as their operator== would. Inline and without branches:
// the tap's step check asks it after every command.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "present/record/frame_record.hpp"

namespace psx::present {

inline bool shadowMatchesDevice(const DrawState& shadow, const DrawFlags& flags, const gpu::DeviceSnapshot& snapshot) {
    const gpu::DeviceDrawState& own = shadow;
    const gpu::DeviceDrawState& device = snapshot.drawState;
    // The fields before the mask bits are 32-bit words without gaps, so their bytes compare as
    // one block; the rest compare one by one.
    constexpr std::size_t kWordBytes = offsetof(gpu::DeviceDrawState, maskSet);
    static_assert(kWordBytes == 14 * sizeof(std::int32_t) && kWordBytes % sizeof(std::uint64_t) == 0 &&
                      offsetof(gpu::DeviceDrawState, skipField) == kWordBytes + sizeof(std::int32_t) &&
                      sizeof(gpu::DeviceDrawState) == kWordBytes + 2 * sizeof(std::int32_t),
                  "every field of the draw state must be compared here");
    // Eight bytes at a time, which the compiler keeps inline where a memcmp call would not be.
    std::uint64_t difference = 0;
    for (std::size_t at = 0; at < kWordBytes; at += sizeof(std::uint64_t)) {
        std::uint64_t a = 0, b = 0;
        std::memcpy(&a, reinterpret_cast<const char*>(&own) + at, sizeof a);
        std::memcpy(&b, reinterpret_cast<const char*>(&device) + at, sizeof b);
        difference |= a ^ b;
    }
    bool same = difference == 0;
    same &= own.maskSet == device.maskSet;
    same &= own.maskCheck == device.maskCheck;
    same &= own.skipField == device.skipField;
    same &= flags.texDisable == (snapshot.texDisable != 0);
    same &= flags.texDisableAllowChange == (snapshot.texDisableAllowChange != 0);
    same &= flags.flipX == (snapshot.flipX != 0);
    same &= flags.flipY == (snapshot.flipY != 0);
    same &= flags.drawToDisplay == (snapshot.dfe != 0);
    same &= flags.shownField == snapshot.shownField;
    return same;
}

}  // namespace psx::present
