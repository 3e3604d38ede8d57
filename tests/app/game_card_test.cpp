// A Game's memory card: its BIOS serves the card calls from the Game's own card image, a save
// made through them is there for the next Game on the same card file, the title may name the
// file, and the teardown reports the card call counters.

#include <gtest/gtest.h>

#include <string>

#include "app/game.hpp"
#include "tests/app/headless_game.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support/scratch_dir.hpp"
#include "titles/runtime/pending_title_runtime.hpp"

namespace {

using machine_test::captureLog;

// Guest RAM addresses picked by the tests. The name and the data sit 0x10000 bytes apart, so
// neither string can run into the other. kFailed is -1 in 32 bits, the v0 expected from a call on
// a handle that is not open.
constexpr std::uint32_t kName = 0x80040000;
constexpr std::uint32_t kBuffer = 0x80050000;
constexpr std::uint32_t kFailed = 0xFFFFFFFF;

// Serves one BIOS call through the Game's own dispatcher; answers v0.
std::uint32_t b0(psx::Game& game, std::uint8_t number, std::uint32_t a0, std::uint32_t a1 = 0, std::uint32_t a2 = 0) {
    psx::Core& core = game.core;
    // The call number travels in register 9 as well as in the dispatch argument, as a guest
    // calling through the B0 vector would leave it, and the two must agree.
    core.regs[9] = number;
    core.regs[psx::kRegA0] = a0;
    core.regs[psx::kRegA1] = a1;
    core.regs[psx::kRegA2] = a2;
    // EXPECT and not ASSERT, because a fatal assertion needs a function returning void. The cast
    // prints the number as an integer; a std::uint8_t would be streamed as a character.
    EXPECT_TRUE(game.biosHle.dispatch('B', number)) << int(number);
    return core.regs[psx::kRegV0];
}

// The loop runs one past the text to write the terminating zero: "bu00:SAVE0" has 10 characters
// and takes 11 writes. The zero matters when a shorter string replaces a longer one at the same
// address.
void putString(psx::Core& core, std::uint32_t address, std::string_view text) {
    for (std::size_t i = 0; i <= text.size(); ++i)
        core.write8(address + static_cast<std::uint32_t>(i), i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0,
                    psx::InvalidationSource::Debugger);
}

// The first Game is destroyed before the second is made, so the card file is the one thing that
// links them. Both read the same knob and hence the same path.
TEST(GameCard, ASaveThroughTheBiosIsThereForTheNextGame) {
    ScratchDir dir("game-card");
    const knob_test::RuntimeKnob knob("TANDREL_CARD", (dir / "card.mcr").string());
    psx::game::PendingTitleRuntime runtime;
    const std::string save = "the player's progress";
    {
        std::unique_ptr<psx::Game> game;
        captureLog("", [&] {
            game = shell_test::makeGame(runtime);
            putString(game->core, kName, "bu00:SAVE0");
            // 0x201 includes the create bit that the second Game's open leaves out. The answer 3
            // is the handle passed to the write and the close below. A failing ASSERT here leaves
            // the lambda, not the test.
            ASSERT_EQ(b0(*game, 0x32, kName, 0x201), 3u);
            putString(game->core, kBuffer, save);
            // Success answers 0 and not the 21 bytes asked for, so the data itself has to be
            // checked by reading it back.
            EXPECT_EQ(b0(*game, 0x35, 3, kBuffer, static_cast<std::uint32_t>(save.size())), 0u);
            EXPECT_EQ(b0(*game, 0x36, 3), 3u);
        });
        EXPECT_EQ(game->card.path(), (dir / "card.mcr").string());
        captureLog("", [&] { game.reset(); });
    }
    std::unique_ptr<psx::Game> next;
    captureLog("", [&] {
        next = shell_test::makeGame(runtime);
        putString(next->core, kName, "bu00:SAVE0");
        ASSERT_EQ(b0(*next, 0x32, kName, 0), 3u);  // no create bit: the file must be there
        // The new machine's RAM was never given the saved text; putString wrote just the file name
        // into it. A match at this address therefore has to come from the card.
        EXPECT_EQ(b0(*next, 0x34, 3, kBuffer + 0x100, static_cast<std::uint32_t>(save.size())), 0u);
    });
    char read[64] = {};
    next->core.readString(kBuffer + 0x100, read, sizeof read);
    EXPECT_EQ(std::string(read), save);
    captureLog("", [&] { next.reset(); });
}

// Both Games are alive at once on one card path, so a handle table shared between them would show.
// Slot 3 is open in the first and closed in the second, and the second's failed close must leave
// the first's slot open.
TEST(GameCard, EachGameKeepsItsOwnFileHandles) {
    ScratchDir dir("game-card");
    const knob_test::RuntimeKnob knob("TANDREL_CARD", (dir / "card.mcr").string());
    psx::game::PendingTitleRuntime runtime;
    captureLog("", [&] {
        auto first = shell_test::makeGame(runtime);
        auto second = shell_test::makeGame(runtime);
        putString(first->core, kName, "SAVE0");
        ASSERT_EQ(b0(*first, 0x32, kName, 0x201), 3u);
        EXPECT_EQ(second->card.slots[3].open, 0);
        EXPECT_EQ(b0(*second, 0x36, 3), kFailed);
        EXPECT_EQ(first->card.slots[3].open, 1);
    });
}

// Hands out a pointer to its own record, which in turn points into its own path string. The
// runtime must therefore outlive the Game that asks, and a copied or moved one could point at the
// wrong string.
class CardTitleRuntime final : public psx::game::GameRuntime {
public:
    psx::game::TitleDebugMenu* debugMenu() override { return nullptr; }
    explicit CardTitleRuntime(std::string path) : path_(std::move(path)), record_{path_.c_str(), "title-saves"} {}
    void install(psx::game::TitleMachine&) override {}
    const psx::game::CardRecord* memoryCardPath(psx::game::TitleMachine&) const override { return &record_; }

private:
    // Must stay declared before record_: members are initialised in declaration order, and record_
    // takes path_.c_str().
    std::string path_;
    psx::game::CardRecord record_;
};

TEST(GameCard, TheTitleMayNameItsCardFile) {
    ScratchDir dir("game-card");
    CardTitleRuntime runtime((dir / "title.mcr").string());
    std::unique_ptr<psx::Game> game;
    captureLog("", [&] {
        game = shell_test::makeGame(runtime);
        game->card.open();
    });
    EXPECT_EQ(game->card.path(), (dir / "title.mcr").string());
    EXPECT_TRUE(game->card.isOpen());
    EXPECT_STREQ(psx::host::title_card_record(*game).userDataName, "title-saves");

    psx::game::PendingTitleRuntime plain;
    std::unique_ptr<psx::Game> other;
    captureLog("", [&] { other = shell_test::makeGame(plain); });
    // A runtime that names no card leaves the path null in the record, and title_card_path turns
    // that null into an empty string.
    EXPECT_EQ(psx::host::title_card_record(*other).imagePath, nullptr);
    EXPECT_EQ(psx::host::title_card_path(*other), "");
    captureLog("", [&] {
        game.reset();
        other.reset();
    });
}

TEST(GameCard, TheTeardownReportsTheCardCalls) {
    ScratchDir dir("game-card");
    const knob_test::RuntimeKnob knob("TANDREL_CARD", (dir / "card.mcr").string());
    psx::game::PendingTitleRuntime runtime;
    std::unique_ptr<psx::Game> game;
    captureLog("", [&] {
        game = shell_test::makeGame(runtime);
        EXPECT_EQ(b0(*game, 0x5C, 0), 1u);
        // Dispatched by hand because b0 expects the call to be handled. The refused call still
        // enters the statistics, which is why the log below counts 2 calls with 1 unhandled.
        game->core.regs[9] = 0x99;
        EXPECT_FALSE(game->biosHle.dispatch('B', 0x99));
    });
    const std::string log = captureLog("", [&] { game.reset(); });
    const std::size_t disc = log.find("[disc] disc hunk cache at shutdown: ");
    const std::size_t card = log.find("[card] BIOS card syscalls (at shutdown): 2 call(s), 1 unhandled. called: "
                                      "B0:0x5C=1, B0:0x99=1. unhandled: B0:0x99=1\n");
    // Both positions are checked before they are compared: npos is the largest std::size_t, so a
    // missing card line would satisfy the EXPECT_LT on its own.
    ASSERT_NE(disc, std::string::npos) << log;
    ASSERT_NE(card, std::string::npos) << log;
    EXPECT_LT(disc, card);
}

}  // namespace
