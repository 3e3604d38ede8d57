/*
 * Routes BIOS service calls to the subsystem that answers them. Card calls, LoadExec and the
 * delivery of an owed CD completion work on the Core passed with the call, while the CD interrupt
 * query, hold and release use the Core stored at construction.
 */
#include "app/game_bios_services.hpp"

#include "app/game.hpp"
#include "hle/cd/stock_libcd.hpp"
#include "host/card/bios_card_services.hpp"
#include "provision/psx_exe.hpp"

namespace psx::host {

namespace {

// The card image of the machine whose BIOS made the call.
CardImage* cardOf(Core& core) {
    // A Core whose game is null or not a Game has no card here; both card calls then answer false
    // without reaching the card services.
    auto* game = dynamic_cast<Game*>(core.game);
    return game != nullptr ? &game->card : nullptr;
}

}  // namespace

bool GameBiosServices::cardCallA0(Core& core, std::uint8_t number) {
    CardImage* card = cardOf(core);
    return card != nullptr && bios_card_a0(*card, number, core);
}

bool GameBiosServices::cardCallB0(Core& core, std::uint8_t number) {
    CardImage* card = cardOf(core);
    return card != nullptr && bios_card_b0(*card, number, core);
}

hle::ExecutableBoot GameBiosServices::bootExecutable(Core& core, std::span<const std::uint8_t> image,
                                                     std::string_view label) {
    return boot_for_load_exec(core, image, label);
}

bool GameBiosServices::cdUsesGuestInterrupts() { return cd::stockCdUsesGuestInterrupts(*core_); }

std::uint8_t GameBiosServices::deliverOwedCdCompletion(Core& core) { return cd::deliverOwedStockCompletion(core); }

bool GameBiosServices::holdCdCompletions() { return cd::holdOwedCompletions(*core_); }

void GameBiosServices::releaseCdCompletions() { cd::releaseOwedCompletions(*core_); }

}  // namespace psx::host
