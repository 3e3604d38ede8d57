// The first title's reset cut: the frame driver hears of the cut before the game's hero reset
// runs, also when the reset then changes nothing; a machine without a driver that takes cuts runs
// the reset alone.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "app/game.hpp"
#include "machine/guest_call/guest_call.hpp"
#include "tests/app/headless_game.hpp"
#include "tests/support_mips/mips_assembler.hpp"
#include "tests/support_title/stateless_driver.hpp"
#include "tests/titles/orvik1/native_machine.hpp"
#include "titles/orvik1/reset_cut.hpp"
#include "titles/orvik1/scene_cut.hpp"

namespace orvik1_test {
namespace {

using namespace orvik1;

// Counts the cuts and the guest log's length at each, so a cut after the reset shows.
class CutDriver final : public psx::testing::StatelessDriver, public SceneCutSink {
public:
    explicit CutDriver(psx::Core& core) : core_(core) {}
    void step(psx::Core&, std::uint32_t) override {}
    bool bootFinished() const override { return true; }
    void forceCut() override { logLengths.push_back(core_.read32(kLog)); }

    std::vector<std::uint32_t> logLengths;

private:
    psx::Core& core_;
};

// A driver that takes no cuts.
class PlainDriver final : public psx::testing::StatelessDriver {
public:
    void step(psx::Core&, std::uint32_t) override {}
    bool bootFinished() const override { return true; }
};

template <class Driver>
class DriverRuntime final : public psx::game::GameRuntime {
public:
    psx::game::TitleDebugMenu* debugMenu() override { return nullptr; }
    void install(psx::game::TitleMachine&) override {}
    std::unique_ptr<psx::game::FrameDriver> makeFrameDriver(psx::game::TitleMachine& machine) override {
        if constexpr (std::is_constructible_v<Driver, psx::Core&>)
            return std::make_unique<Driver>(machine.machineCore());
        else
            return std::make_unique<Driver>();
    }
};

// The hero reset leaves nothing but its log line.
void loadReset(psx::Core& core) {
    core.codeImages().add("executable", psx::packRange(0x10000, 0x80000), 0);
    const std::vector<std::uint32_t> words = psx::testing::assembleMips(loggingStub(kResetHero), kResetHero);
    ASSERT_FALSE(words.empty());
    for (std::size_t i = 0; i < words.size(); ++i)
        core.poke32(kResetHero + 4 * static_cast<std::uint32_t>(i), words[i]);
    registerResetCut(core);
}

psx::ExecutionResult callReset(psx::Core& core) {
    core.regs[psx::kRegRa] = kReturn;
    core.regs[psx::kRegSp] = 0x801FFE00;
    return psx::dispatchGuestWithArguments(core, kResetHero, {}, kBudget);
}

TEST(ResetCut, TheCutIsNotedBeforeTheGamesResetRuns) {
    DriverRuntime<CutDriver> runtime;
    std::unique_ptr<psx::Game> game = shell_test::makeGame(runtime);
    loadReset(game->core);
    for (std::uint32_t call = 1; call <= 2; ++call) {
        ASSERT_EQ(callReset(game->core).kind, psx::ExitKind::GuestReturn);
        EXPECT_EQ(game->core.read32(kLog), call);
    }
    EXPECT_EQ(dynamic_cast<CutDriver&>(*game->driver).logLengths, (std::vector<std::uint32_t>{0, 1}));
}

TEST(ResetCut, WithoutADriverThatTakesCutsOnlyTheResetRuns) {
    DriverRuntime<PlainDriver> runtime;
    std::unique_ptr<psx::Game> game = shell_test::makeGame(runtime);
    loadReset(game->core);
    ASSERT_EQ(callReset(game->core).kind, psx::ExitKind::GuestReturn);
    EXPECT_EQ(game->core.read32(kLog), 1u);

    std::unique_ptr<psx::GameHardware> bare = psx::makeGameHardware();
    psx::hle::attachOverrideRegistry(bare->core);
    loadReset(bare->core);
    ASSERT_EQ(callReset(bare->core).kind, psx::ExitKind::GuestReturn);
    EXPECT_EQ(bare->core.read32(kLog), 1u);
    bare->core.overrideRegistry.reset();
}

}  // namespace
}  // namespace orvik1_test
