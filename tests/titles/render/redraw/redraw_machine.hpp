#pragma once
// A machine for redraw scopes: the emulated BIOS reached through guest dispatch, the machine's
// GTE, the vertex shadow on, and guest routines assembled into the program image.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "devices/gte/gte.hpp"
#include "machine/guest_call/guest_call.hpp"
#include "tests/hle/bios_machine.hpp"

namespace redraw_test {

inline constexpr std::uint32_t kReturn = 0x8003FF00;  // in the image; never code
inline constexpr psx::GuestBudget kBudget{1'000'000, 1'000};

struct RedrawMachine : testing::Test {
    bios_test::BiosMachine m;
    psx::Core& core = m.core;

    RedrawMachine() {
        core.gte = std::make_unique<psx::Gte>(&core);
        core.preciseShadow.setEnabled(true);
        core.regs[psx::kRegSp] = 0x801FFE00;
        core.regs[psx::kRegRa] = kReturn;
    }

    psx::Gte& gte() { return static_cast<psx::Gte&>(*core.gte); }
    void load(std::uint32_t address, std::string_view source) { m.load(source, address); }

    // A call as the game would make it, outside any scope.
    psx::ExecutionResult call(std::uint32_t entry, std::span<const std::uint32_t> arguments = {}) {
        core.regs[psx::kRegRa] = kReturn;
        return psx::dispatchGuestWithArguments(core, entry, arguments, kBudget);
    }
};

}  // namespace redraw_test
