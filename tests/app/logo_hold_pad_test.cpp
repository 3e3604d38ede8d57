// Start and Cross from the pad service, through the field clock of a real Game, ending the logo
// holds of title 2's boot prefix: the guest's field counter and the hold's start word in RAM, the
// suspended boot call at the waits the test names.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "app/game.hpp"
#include "app/host_field_clock.hpp"
#include "tests/app/headless_game.hpp"
#include "tests/host/input_test_support.hpp"
#include "tests/support_title/stateless_driver.hpp"
#include "tests/titles/orvik/holds/hold_fixtures.hpp"
#include "titles/orvik/holds/logo_hold_skip.hpp"
#include "titles/orvik2/facts.hpp"
#include "titles/runtime/frame_driver.hpp"
#include "titles/runtime/game_runtime.hpp"

namespace {

using psx::host::HostFieldClock;

const orvik::LogoHoldRecord& kHolds = orvik2::facts::kBootPrefix.logoHolds;
constexpr std::uint32_t kUntouched = 0xA5A5A5A5;
constexpr std::uint32_t kNoHold = 0x80012340;
constexpr std::uint32_t kFirstHold = 0x8007750C;   // 164 fields
constexpr std::uint32_t kSecondHold = 0x800776A4;  // 60 fields

class ClockDriver final : public psx::testing::StatelessDriver {
public:
    explicit ClockDriver(psx::Game& game) : clock(game, "Orvik 2", kHolds.fieldCounterWord, 0) { clock.publish(); }
    void step(psx::Core&, std::uint32_t) override {}
    bool bootFinished() const override { return false; }
    HostFieldClock clock;
};

class ClockRuntime final : public psx::game::GameRuntime {
public:
    psx::game::TitleDebugMenu* debugMenu() override { return nullptr; }
    void install(psx::game::TitleMachine&) override {}
    std::unique_ptr<psx::game::FrameDriver> makeFrameDriver(psx::game::TitleMachine& machine) override {
        psx::Game& game = static_cast<psx::Game&>(machine);
        return std::make_unique<ClockDriver>(game);
    }
};

TEST(LogoHoldPad, StartAndCrossEdgesEndTheHoldsTheyReach) {
    ClockRuntime runtime;
    std::unique_ptr<psx::Game> game = shell_test::makeGame(runtime);
    psx::Core& core = game->core;
    HostFieldClock& clock = static_cast<ClockDriver&>(game->frameDriver()).clock;
    input_test::drainEvents();
    core.write32(kHolds.fieldCounterWord, 1000, psx::InvalidationSource::Debugger);
    core.write32(kHolds.startWord, kUntouched, psx::InvalidationSource::Debugger);

    orvik::LogoHoldSkip skip(kHolds);
    holds_test::FakeHeldCall call;
    // One field of the boot prefix as its frame driver runs it; the answer is the hold's start.
    const auto field = [&](std::uint32_t resume) {
        EXPECT_TRUE(clock.deliverField(psx::host::kHostTurnSite));
        call.resume = resume;
        skip.afterBootField(core, call, clock.takeStartOrCross());
        const std::uint32_t start = core.read32(kHolds.startWord);
        core.write32(kHolds.startWord, kUntouched, psx::InvalidationSource::Debugger);
        return start;
    };

    EXPECT_EQ(field(kFirstHold), kUntouched) << "no button";
    input_test::pushKey(SDL_SCANCODE_RETURN, true);  // Start, between the logos
    EXPECT_EQ(field(kNoHold), kUntouched);
    EXPECT_EQ(field(kFirstHold), 1003u - 164) << "the kept press, against the counter of its field";
    EXPECT_EQ(field(kFirstHold), kUntouched) << "Start still held";

    input_test::pushKey(SDL_SCANCODE_RETURN, false);
    input_test::pushKey(SDL_SCANCODE_K, true);  // Cross, at the hold
    EXPECT_EQ(field(kSecondHold), 1005u - 60);
    input_test::pushKey(SDL_SCANCODE_K, false);
    EXPECT_EQ(field(kSecondHold), kUntouched);
    EXPECT_EQ(core.read32(kHolds.fieldCounterWord), 1006u) << "one count per field";
}

}  // namespace
