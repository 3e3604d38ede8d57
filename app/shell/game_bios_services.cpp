/*
 * Connects BIOS services to the executable loader and the stock CD library code, and declines both
 * kinds of card call by returning false.
 */
#include "app/shell/game_bios_services.hpp"

#include "hle/cd/stock_libcd.hpp"
#include "provision/psx_exe.hpp"

namespace psx::host {

bool GameBiosServices::cardCallA0(Core&, std::uint8_t) { return false; }

bool GameBiosServices::cardCallB0(Core&, std::uint8_t) { return false; }

hle::ExecutableBoot GameBiosServices::bootExecutable(Core& core, std::span<const std::uint8_t> image,
                                                     std::string_view label) {
    return boot_for_load_exec(core, image, label);
}

// This query and the hold and release calls work on the stored core_, while delivery works on the
// core the caller passes.
bool GameBiosServices::cdUsesGuestInterrupts() { return cd::stockCdUsesGuestInterrupts(*core_); }

std::uint8_t GameBiosServices::deliverOwedCdCompletion(Core& core) { return cd::deliverOwedStockCompletion(core); }

bool GameBiosServices::holdCdCompletions() { return cd::holdOwedCompletions(*core_); }

// Counterpart of holdCdCompletions, on the same core.
void GameBiosServices::releaseCdCompletions() { cd::releaseOwedCompletions(*core_); }

}  // namespace psx::host
