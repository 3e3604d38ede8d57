#pragma once
// What a Game's emulated BIOS hands to the other subsystems: executables that LoadExec reads go
// through the PS-X EXE loader, the memory-card calls to the card services on the Game's card
// image, and the CD half is the machine's stock CD library model.

#include "hle/bios_services.hpp"

namespace psx::host {

class GameBiosServices final : public hle::BiosServices {
public:
    explicit GameBiosServices(Core& core) : core_(&core) {}

    bool cardCallA0(Core& core, std::uint8_t number) override;
    bool cardCallB0(Core& core, std::uint8_t number) override;
    hle::ExecutableBoot bootExecutable(Core& core, std::span<const std::uint8_t> image,
                                       std::string_view label) override;
    bool cdUsesGuestInterrupts() override;
    std::uint8_t deliverOwedCdCompletion(Core& core) override;
    bool holdCdCompletions() override;
    void releaseCdCompletions() override;

private:
    Core* core_;
};

}  // namespace psx::host
