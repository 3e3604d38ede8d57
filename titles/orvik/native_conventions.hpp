#pragma once
// How the titles' natives read a call and leave the registers the game's routine would leave.
// Arguments one to four are a0-a3 and the rest are words on the guest stack from sp + 16; a native
// that moves sp, ra or s0-s6 while it works puts them back before it returns.

#include <array>
#include <cstdint>

#include "machine/core.hpp"

namespace orvik {

// Argument 0 is a0; from argument 4 on, the words the caller stored at sp + 16, sp + 20, ...
inline std::uint32_t callArgument(psx::Core& core, std::uint32_t index) {
    if (index < 4) return core.regs[psx::kRegA0 + index];
    return core.read32(core.regs[psx::kRegSp] + 16 + 4 * (index - 4));
}

// The game's register save of a routine that keeps its callee-saved registers: s0-s7, gp, sp, fp
// and ra, in that order, as 12 words from the address.
inline void storeCalleeSaved(psx::Core& core, std::uint32_t address) {
    static constexpr std::array<std::uint32_t, 12> kStored{16, 17, 18, 19, 20, 21, 22, 23, 28, 29, 30, 31};
    for (std::size_t i = 0; i < kStored.size(); ++i)
        core.write32(address + 4 * static_cast<std::uint32_t>(i), core.regs[kStored[i]],
                     psx::InvalidationSource::MappedStore);
}

// Puts ra back as it was when it was made, also when a call inside the scope throws: a native
// that sets ra for a nested guest call returns to its own caller.
class ReturnAddressGuard {
public:
    explicit ReturnAddressGuard(psx::Core& core) : core_(core), ra_(core.regs[psx::kRegRa]) {}
    ~ReturnAddressGuard() { core_.regs[psx::kRegRa] = ra_; }
    ReturnAddressGuard(const ReturnAddressGuard&) = delete;
    ReturnAddressGuard& operator=(const ReturnAddressGuard&) = delete;

private:
    psx::Core& core_;
    std::uint32_t ra_;
};

// Puts sp, ra and s0-s6 back as they were when it was made, on every way out of the scope,
// also when a call inside it throws.
class CalleeSavedGuard {
public:
    explicit CalleeSavedGuard(psx::Core& core) : core_(core) {
        for (std::size_t i = 0; i < kSaved.size(); ++i) values_[i] = core.regs[kSaved[i]];
    }
    ~CalleeSavedGuard() {
        for (std::size_t i = 0; i < kSaved.size(); ++i) core_.regs[kSaved[i]] = values_[i];
    }
    CalleeSavedGuard(const CalleeSavedGuard&) = delete;
    CalleeSavedGuard& operator=(const CalleeSavedGuard&) = delete;

private:
    static constexpr std::array<std::uint32_t, 9> kSaved{psx::kRegSp,     psx::kRegRa,     psx::kRegS0,
                                                          psx::kRegS0 + 1, psx::kRegS0 + 2, psx::kRegS0 + 3,
                                                          psx::kRegS0 + 4, psx::kRegS0 + 5, psx::kRegS0 + 6};

    psx::Core& core_;
    std::array<std::uint32_t, kSaved.size()> values_{};
};

}  // namespace orvik
