#pragma once
// The parts of its machine that a stock CD library routine works on, found from the Core.

#include <cstdint>
#include <span>

#include "devices/cd/cd_controller.hpp"
#include "hle/cd/cd_machine.hpp"
#include "machine/core.hpp"

namespace psx::cd {

struct StockCd {
    Core& core;
    hle::CdMachine& machine;
    Cdc& cdc;
    StockCdState& state;
};

// The library's services are registered only for a machine with a CD side: one without it is a
// broken set-up and aborts.
StockCd stockCdOf(Core& core);

// Guest stores of the library's answers and mirrors.
void writeGuestBytes(Core& core, std::uint32_t address, std::span<const std::uint8_t> bytes);
void writeGuestZeros(Core& core, std::uint32_t address, std::uint32_t count);

// The next stock read starts anew: CdGetSector's buffered sector is dropped.
void forgetBufferedSector(StockCdState& state);

}  // namespace psx::cd
