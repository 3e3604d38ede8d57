#pragma once
// A machine with its CD side — a fixture disc in the drive, the CD controller and the CD-XA stream
// wired as the Game wires them — and the emulated BIOS kernel reached through guest dispatch.

#include <gtest/gtest.h>

#include <memory>

#include "devices/cd/cd_controller.hpp"
#include "devices/cd/cd_controller_port.hpp"
#include "devices/cd/cd_xa_stream.hpp"
#include "devices/cd/disc.hpp"
#include "hle/cd/cd_machine.hpp"
#include "hle/cd/stock_libcd.hpp"
#include "machine/game_hardware.hpp"
#include "tests/hle/bios_machine.hpp"
#include "tests/support_disc/disc_fixture.hpp"

namespace cd_test {

struct CdGame final : psx::hle::CdMachine, psx::GameHardware {
    psx::cd::Disc discImage;
    psx::cd::Cdc controller;
    psx::cd::XaStream stream;
    psx::cd::CdcPort port{controller};
};

inline std::unique_ptr<CdGame> makeCdGame() {
    auto game = std::make_unique<CdGame>();
    game->core.powerOn(nullptr);
    game->bind();
    game->disc = &game->discImage;
    game->cdc = &game->controller;
    game->xa = &game->stream;
    game->controller.disc = &game->discImage;
    game->controller.xa = &game->stream;
    game->controller.reset();
    game->stream.reset();
    game->stream.disc = &game->discImage;
    game->stream.cdc = &game->controller;
    game->cd = &game->port;
    game->timing.attachTimeSource(&game->port);
    return game;
}

// The Game's BIOS services: their CD half is the machine's stock CD library.
class CdServices final : public bios_test::FakeServices {
public:
    bool cdUsesGuestInterrupts() override { return psx::cd::stockCdUsesGuestInterrupts(*core); }
    std::uint8_t deliverOwedCdCompletion(psx::Core& machineCore) override {
        return psx::cd::deliverOwedStockCompletion(machineCore);
    }
    bool holdCdCompletions() override { return psx::cd::holdOwedCompletions(*core); }
    void releaseCdCompletions() override { psx::cd::releaseOwedCompletions(*core); }

    psx::Core* core = nullptr;
};

struct CdMachineTest : testing::Test {
    psx::testing::DiscFixture fixture;  // outlives the machine whose drive holds it
    CdServices services;
    CdGame* game = nullptr;
    bios_test::BiosMachine m = makeMachine();
    psx::Core& core = m.core;

    CdMachineTest() {
        services.core = &core;
        game->kernel = &m.bios;
    }

    bios_test::BiosMachine makeMachine() {
        std::unique_ptr<CdGame> made = makeCdGame();
        game = made.get();
        return bios_test::BiosMachine{std::move(made), &services};
    }

    // Puts the disc in the drive; false (and the test failed) when it could not be made or opened.
    bool insert(const psx::testing::DiscSpec& spec) {
        fixture = psx::testing::makeDiscFixture(spec);
        if (!fixture.ok) return false;
        const bool opened = game->discImage.openPath(fixture.chd.string());
        EXPECT_TRUE(opened) << fixture.chd;
        return opened;
    }
};

}  // namespace cd_test
