/*
 * Lets tests run a session through catalog, runtime and driver with no real game behind them. The
 * catalog hands out its one runtime, whose install step registers a vsync boundary and which then
 * makes a driver tied to the given Game. Each driver step goes straight to that Game's
 * presentation. The runtime counts installs and ended runs and keeps the booted core, so a test
 * can read afterwards which stages were reached.
 */
#pragma once
// A catalog of one test title whose frame driver presents once per step without running guest
// code, and the probed record of its executable, for tests of sessions and the application.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "app/game.hpp"
#include "app/title_catalog.hpp"
#include "hle/hardware_services.hpp"
#include "hle/platform_services.hpp"
#include "provision/exe_identity.hpp"
#include "tests/support_exe/psx_exe_writer.hpp"
#include "tests/support_title/stateless_driver.hpp"
#include "titles/runtime/frame_driver.hpp"
#include "titles/runtime/game_runtime.hpp"

namespace shell_test {

inline constexpr std::uint32_t kTestEntry = 0x80010000;

class PresentingDriver final : public psx::testing::StatelessDriver {
public:
    explicit PresentingDriver(psx::Game& game) : game_(&game) {}
    // Ignores the step's second argument and commits through the Game given at construction, so
    // that Game must outlive the driver.
    void step(psx::Core& core, std::uint32_t) override { game_->presentation->commit(core, 1); }
    bool bootFinished() const override { return true; }

private:
    psx::Game* game_;
};

class TestRuntime final : public psx::game::GameRuntime {
public:
    psx::game::TitleDebugMenu* debugMenu() override { return nullptr; }
    void install(psx::game::TitleMachine& machine) override {
        // The cast is unchecked: the machine passed in must really be a psx::Game.
        psx::Game& game = static_cast<psx::Game&>(machine);
        // The services keep the layout, as a title keeps its own for the whole process.
        static const psx::hle::VSyncLayout layout{.vsyncAddress = 0x80012340, .counterAddress = 0};
        psx::hle::registerVSyncBoundary(layout, game.platform);
        // Counted before the throw below, so a failed install still raises the count, and its
        // vsync boundary is already registered.
        ++installs;
        if (installThrows) throw std::runtime_error("the title's natives could not be installed");
    }
    std::unique_ptr<psx::game::FrameDriver> makeFrameDriver(psx::game::TitleMachine& machine) override {
        psx::Game& game = static_cast<psx::Game&>(machine);
        return std::make_unique<PresentingDriver>(game);
    }
    bool boot(psx::Core& core) override {
        bootedCore = &core;
        return true;
    }
    void runEnded(psx::Core&) override { ++runsEnded; }

    // Set before installing to make install() fail with an exception.
    bool installThrows = false;
    int installs = 0;
    int runsEnded = 0;
    // Borrowed, not owned; null until boot() runs.
    psx::Core* bootedCore = nullptr;
};

// Inline, so every including source file shares one object and the catalog's entry and the probed
// record point to the same identity.
inline const psx::host::TitleIdentity kTestTitle = [] {
    psx::host::TitleIdentity title;
    title.displayTitle = "Test Title";
    title.serial = "TEST_000.01";
    title.shortId = "test";
    title.discEnvVar = "TANDREL_TEST_TITLE_DISC";
    return title;
}();

class TestCatalog final : public psx::host::TitleCatalog {
public:
    std::string_view familyName() const override { return "Testfamily"; }
    std::filesystem::path assetDirectory() const override { return "scratch/test-assets"; }
    std::span<const psx::host::TitleIdentity> entries() const override { return {&kTestTitle, 1}; }
    psx::game::GameRuntime& runtime(std::size_t row) override {
        // Row 0 is the sole entry; row 1, for example, throws.
        if (row != 0) throw std::out_of_range("array::at");
        return titleRuntime;
    }

    // Public so tests can set its switch and read its counts, which add up over all sessions using
    // this catalog.
    TestRuntime titleRuntime;
};

// An available record of a one-instruction executable at kTestEntry.
inline psx::host::ProbedTitle availableTestTitle() {
    // A zero word is a MIPS no-op.
    const std::array<std::uint32_t, 1> text{0};
    return {.title = &kTestTitle,
            .index = 0,
            .path = "scratch/test-assets/test/TEST_000.01",
            .bytes = psx::testing::makePsxExe({.entry = kTestEntry, .textAddress = kTestEntry}, text),
            .status = psx::host::ProbeStatus::Available,
            .reason = {}};
}

}  // namespace shell_test
