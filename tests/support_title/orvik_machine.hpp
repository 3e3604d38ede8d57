#pragma once
// One synthetic Orvik title on a headless Game, booted through its real runtime as a session
// boots it: the executable admitted, the title's services installed, the product prepared and
// the runtime's boot run; then product steps through the frame loop shell, which holds each step
// to exactly one presentation.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <array>

#include "app/frame_loop_shell.hpp"
#include "app/game.hpp"
#include "app/title_catalog.hpp"
#include "tests/support_disc/disc_fixture.hpp"
#include "tests/support_title/orvik_programs.hpp"
#include "titles/orvik1/runtime.hpp"
#include "titles/orvik2/runtime.hpp"
#include "titles/orvik3/runtime.hpp"
#include "titles/runtime/game_runtime.hpp"

namespace synthetic::orvik {

// The three titles with their real runtimes, and the synthetic executable of each.
class Catalog final : public psx::host::TitleCatalog {
public:
    std::string_view familyName() const override { return "Orvik"; }
    std::filesystem::path assetDirectory() const override { return "scratch/assets"; }
    std::span<const psx::host::TitleIdentity> entries() const override;
    psx::game::GameRuntime& runtime(std::size_t row) override { return *runtimes_.at(row); }
    // Assembled once per process.
    const Program& program(std::size_t row) const;

    orvik1::Runtime first;
    orvik2::Runtime second;
    orvik3::Runtime third;

private:
    std::array<psx::game::GameRuntime*, 3> runtimes_{&first, &second, &third};
};

// The first title's disc: its archive, which the native boot's CD loader reads. Made once per
// process.
const psx::testing::DiscFixture& firstTitleDisc();
// Points the loader's words at the archive of the game's open disc; false, with the reason, when
// the disc has none. After the runtime's boot and before the first step, as Machine::boot does.
bool pointLoaderAtArchive(psx::Game& game, std::string& why);

class Machine {
public:
    // The program's words at kBootFields and on are set before the boot.
    Machine(Catalog& catalog, std::size_t row, std::uint32_t bootFields = 3, std::uint32_t updateWaits = 0);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // False, with the reason, when the executable was refused or the boot failed.
    bool boot(std::string& why);
    void step(std::uint32_t count = 1);
    std::vector<LogEntry> log() const { return readLog(game->core.ram); }

    psx::game::GameRuntime* runtime;
    std::unique_ptr<psx::Game> game;
    psx::host::FrameLoopShell shell;
    std::uint32_t frame = 0;

private:
    const Program* program_;
    std::uint32_t bootFields_;
    std::uint32_t updateWaits_;
};

}  // namespace synthetic::orvik
