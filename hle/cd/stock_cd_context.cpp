/*
 * Gathers what a stock library routine needs into one bundle of references, and gives those
 * routines their guest stores and the reset of the sector buffer.
 */
#include "hle/cd/stock_cd_context.hpp"

#include <cstdlib>

namespace psx::cd {

StockCd stockCdOf(Core& core) {
    hle::CdMachine* machine = hle::cdMachineOf(core);
    if (machine == nullptr || machine->cdc == nullptr) {
        log::logf(log::kError, "cd", "a stock CD library entry ran on a machine without a CD controller");
        std::abort();
    }
    return {core, *machine, *machine->cdc, machine->stock};
}

void writeGuestBytes(Core& core, std::uint32_t address, std::span<const std::uint8_t> bytes) {
    for (std::uint32_t i = 0; i < bytes.size(); ++i)
        core.write8(address + i, bytes[i], InvalidationSource::MappedStore);
}

void writeGuestZeros(Core& core, std::uint32_t address, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) core.write8(address + i, 0, InvalidationSource::MappedStore);
}

// An equal cursor and end make serveCdGetSector load a fresh frame at the current position.
void forgetBufferedSector(StockCdState& state) {
    state.sectorCursor = 0;
    state.sectorEnd = 0;
    state.bufferedLba = -1;
}

}  // namespace psx::cd
