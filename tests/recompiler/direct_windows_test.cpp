// The memory that an access found only at run time may reach as host memory, for several ways of
// laying the maps out.

#include <vector>

#include "recompiler/codegen/direct_windows.hpp"
#include "tests/recompiler/recompiler_fixture.hpp"

namespace psx::testing {
namespace {

class DirectWindowsTest : public RecompilerTest {
protected:
    struct Expected {
        std::uint32_t first, end;
        const void* host;  // of `first`
        std::uint32_t fold;
        bool joined;
        bool operator==(const Expected&) const = default;
    };
    std::vector<Expected> windows(bool store) {
        const DirectWindows found = directWindows(*state, store);
        std::vector<Expected> result;
        for (std::size_t i = 0; i < found.count; ++i) {
            const DirectWindow& w = found.windows[i];
            result.push_back({w.first, w.end, reinterpret_cast<const void*>(w.offset + w.first), w.fold, w.joined});
        }
        return result;
    }
    static constexpr MemoryMapOps kRoutines{};
};

// The BIOS is read-only: routines that take its stores leave its loads their window.
TEST_F(DirectWindowsTest, PlainMapsGiveRamWithItsLinkedMirrorsTheScratchpadAndForLoadsTheBios) {
    const Expected ramWindow{0, 0x800000, ram.data(), 0x1FFFFF, true};
    const Expected scratchpadWindow{0x1F800000, 0x1F800400, scratchpad.data(), 0xFFFFFFFF, false};
    const Expected biosWindow{0x1FC00000, 0x1FC80000, bios.data(), 0xFFFFFFFF, false};
    for (const MemoryMapOps* biosRoutines : {static_cast<const MemoryMapOps*>(nullptr), &kRoutines}) {
        SCOPED_TRACE(biosRoutines ? "the BIOS with routines" : "a plain BIOS");
        maps[kMapBios].ops = biosRoutines;
        recreate();
        EXPECT_EQ(windows(false), (std::vector<Expected>{ramWindow, scratchpadWindow, biosWindow}));
        EXPECT_EQ(windows(true), (std::vector<Expected>{ramWindow, scratchpadWindow}));
    }
}

TEST_F(DirectWindowsTest, MirrorsLaidOutAfterRamStretchTheWindowWithoutFolding) {
    std::vector<std::uint8_t> stretch(0x800000);
    maps[kMapRam].address = stretch.data();
    for (std::uint32_t i = 0; i < 3; ++i)
        maps[kMapRamMirror1 + i] = {0x200000 * (i + 1), 0x200000, stretch.data() + 0x200000 * (i + 1), nullptr, nullptr};
    recreate();
    EXPECT_EQ(windows(true)[0], (Expected{0, 0x800000, stretch.data(), 0xFFFFFFFF, true}));
}

TEST_F(DirectWindowsTest, MapsWithRoutinesOrShadowedByAnEarlierMapAreLeftToTheHost) {
    maps[kMapRam].ops = &kRoutines;  // as the executor's: mirrors lead there too
    maps[kMapBios] = {0x1F800200, 0x100, bios.data(), nullptr, nullptr};  // takes part of the scratchpad
    recreate();
    EXPECT_EQ(windows(false), (std::vector<Expected>{{0x1F800200, 0x1F800300, bios.data(), 0xFFFFFFFF, false}}));
}

TEST_F(DirectWindowsTest, RamEndsWhereTheNextMirrorIsMissingOrElsewhere) {
    maps[kMapRamMirror2].length = 0;
    recreate();
    EXPECT_EQ(windows(true)[0], (Expected{0, 0x400000, ram.data(), 0x1FFFFF, true}));
    maps[kMapRamMirror1].pc = 0x300000;
    recreate();
    EXPECT_EQ(windows(true)[0], (Expected{0, 0x200000, ram.data(), 0xFFFFFFFF, false}));
}

TEST_F(DirectWindowsTest, AMirrorLongerThanTheMemoryItLinksToIsNoWindow) {
    maps[kMapRamMirror1].length = 0x200004;
    recreate();
    EXPECT_EQ(windows(true)[0], (Expected{0, 0x200000, ram.data(), 0xFFFFFFFF, false}));
}

// A word at a multiple of 4 must lie in one map of a window: a mirror that starts elsewhere ends
// the window, and a map too short for a word is none.
TEST_F(DirectWindowsTest, MapsMeetAtWordsAndHoldOne) {
    std::vector<std::uint8_t> stretch(0x400000);
    maps[kMapRam] = {0, 0x1FFFFE, stretch.data(), nullptr, nullptr};
    maps[kMapRamMirror1] = {0x1FFFFE, 0x200002, stretch.data() + 0x1FFFFE, nullptr, nullptr};
    maps[kMapScratchpad].length = 3;
    recreate();
    EXPECT_EQ(windows(true), (std::vector<Expected>{{0, 0x1FFFFE, stretch.data(), 0xFFFFFFFF, false}}));
}

}  // namespace
}  // namespace psx::testing
