#pragma once
// A model of the console's CD library (libcd) linked into each game: its entries are served on
// the host as hardware services that drive the CD controller, the CD-XA stream and the disc
// directly, and keep the game's own library variables in step with them so that the game code
// that stays emulated sees the state it expects.
//
// StockLibcd leaves reading to the game, which reads sectors through the controller; when the
// title serves no CdRead but names its ready-callback variable, a ReadN or ReadS runs the game's
// ready callback from the host sector after sector. GuestInterruptLibcd serves CdRead on the
// host: the whole transfer lands at once, the controller owes the read's data-ready interrupt,
// and the BIOS interrupt delivery runs the game's read callback when it falls due.

#include <cstdint>
#include <span>

#include "hle/cd/stock_cd_state.hpp"
#include "machine/execution_result.hpp"

namespace psx::hle {
class CdMachine;
class HardwareServiceTable;
}  // namespace psx::hle

namespace psx::cd {

class StockLibcd {
public:
    virtual ~StockLibcd() = default;

    virtual bool usesGuestInterrupts() const { return false; }
    // 1 nothing delivered, 2 the callback ran and returned, 3 it did not return (its stop is posted).
    virtual std::uint8_t deliverOwedCompletion(Core& core);
    // The ready callback with a0 = 1 (data ready) and a1 = 0.
    virtual ExecutionResult callReadyCallback(Core& core, std::uint32_t callback);
    virtual void onReadStarted(Core& core);
    virtual void onStockReadDelivered(Core& core, const StockRead& read, std::uint8_t mode);

    // Publishes the library in the machine, sets the controller's host pacing and registers every
    // entry the title serves.
    void install(hle::CdMachine& machine, hle::HardwareServiceTable& table);
    // Every command entry: logs, mirrors into the game's variables and drives the controller.
    void prepareCommand(Core& core);
    void runReadyLoop(Core& core);

    // Guest entries; 0: not served.
    std::uint32_t readEntry = 0;
    std::uint32_t readSyncEntry = 0;
    std::uint32_t commandStatusEntry = 0;
    std::uint32_t commandEntry = 0;
    std::uint32_t commandEntryB = 0;
    std::uint32_t commandNoResultEntry = 0;
    std::uint32_t syncEntry = 0;
    std::uint32_t searchFileEntry = 0;
    std::uint32_t getSectorEntry = 0;
    // The game library's variables that follow the commands; 0: none.
    std::uint32_t locMirror = 0;      // 4 bytes
    std::uint32_t modeMirror = 0;     // 1 byte
    std::uint32_t commandMirror = 0;  // 1 byte
    std::uint32_t readySlot = 0;      // holds the game's ready (or read) callback; 0: none
    std::uint8_t completionCode = 0;  // a0 of the read callback of an owed completion
    std::uint8_t oweCompletions = 0;
    std::uint8_t completionAtOnce = 0;
};

class GuestInterruptLibcd final : public StockLibcd {
public:
    bool usesGuestInterrupts() const override { return readySlot != 0; }
    std::uint8_t deliverOwedCompletion(Core& core) override;
    void onReadStarted(Core& core) override;
    void onStockReadDelivered(Core& core, const StockRead& read, std::uint8_t mode) override;
};

struct StockCdCommand {
    std::uint8_t command = 0;
    std::uint32_t parameters = 0;  // guest address; 0: none
    std::uint32_t result = 0;      // guest address of the 8 result bytes; 0: none
};

// Answers the query commands from the controller and the disc; true when accepted.
bool runStockCdCommand(Core& core, const StockCdCommand& command);

// The entries' host routines, with the library's arguments in a0-a3 and the answer in v0.
void serveCdRead(Core& core);
void serveCdGetSector(Core& core);
void serveCdSearchFile(Core& core);

bool oweStockCompletion(Core& core, std::uint32_t lba, std::uint32_t sectors, std::uint8_t mode, bool atOnce);
// Run by the BIOS interrupt delivery: 1 nothing delivered, 2 the callback returned, 3 it did not.
std::uint8_t deliverReadyCompletion(Core& core, std::uint32_t slot, std::uint8_t code);
// Takes and acknowledges the controller's current response; answers its interrupt type, 0: none.
std::uint8_t takeCdResult(Core& core, std::span<std::uint8_t> buffer);

// The CD half of the machine's BIOS services.
bool stockCdUsesGuestInterrupts(Core& core);
std::uint8_t deliverOwedStockCompletion(Core& core);
// While held the controller announces no owed completion; true when this call set the hold.
bool holdOwedCompletions(Core& core);
// Clears the hold and lets a completion that fell due meanwhile raise its interrupt.
void releaseOwedCompletions(Core& core);

}  // namespace psx::cd
