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
        bool operator==(const Expected&) const = default;
    };
    std::vector<Expected> windows(bool store) {
        const DirectWindows found = directWindows(*state, store);
        std::vector<Expected> result;
        for (std::size_t i = 0; i < found.count; ++i) {
            const DirectWindow& w = found.windows[i];
            result.push_back({w.first, w.end, reinterpret_cast<const void*>(w.offset + w.first), w.fold});
        }
        return result;
    }
    static constexpr MemoryMapOps kRoutines{};
};

TEST_F(DirectWindowsTest, PlainMapsGiveRamWithItsLinkedMirrorsTheScratchpadAndForLoadsTheBios) {
    const Expected ramWindow{0, 0x800000, ram.data(), 0x1FFFFF};
    const Expected scratchpadWindow{0x1F800000, 0x1F800400, scratchpad.data(), 0xFFFFFFFF};
    const Expected biosWindow{0x1FC00000, 0x1FC80000, bios.data(), 0xFFFFFFFF};
    EXPECT_EQ(windows(false), (std::vector<Expected>{ramWindow, scratchpadWindow, biosWindow}));
    EXPECT_EQ(windows(true), (std::vector<Expected>{ramWindow, scratchpadWindow}));
}

TEST_F(DirectWindowsTest, MirrorsLaidOutAfterRamStretchTheWindowWithoutFolding) {
    std::vector<std::uint8_t> stretch(0x800000);
    maps[kMapRam].address = stretch.data();
    for (std::uint32_t i = 0; i < 3; ++i)
        maps[kMapRamMirror1 + i] = {0x200000 * (i + 1), 0x200000, stretch.data() + 0x200000 * (i + 1), nullptr, nullptr};
    recreate();
    EXPECT_EQ(windows(true)[0], (Expected{0, 0x800000, stretch.data(), 0xFFFFFFFF}));
}

TEST_F(DirectWindowsTest, MapsWithRoutinesOrShadowedByAnEarlierMapAreLeftToTheHost) {
    maps[kMapRam].ops = &kRoutines;  // as the executor's: mirrors lead there too
    maps[kMapBios] = {0x1F800200, 0x100, bios.data(), nullptr, nullptr};  // takes part of the scratchpad
    recreate();
    EXPECT_EQ(windows(false), (std::vector<Expected>{{0x1F800200, 0x1F800300, bios.data(), 0xFFFFFFFF}}));
}

TEST_F(DirectWindowsTest, RamEndsWhereTheNextMirrorIsMissingOrElsewhere) {
    maps[kMapRamMirror2].length = 0;
    recreate();
    EXPECT_EQ(windows(true)[0], (Expected{0, 0x400000, ram.data(), 0x1FFFFF}));
    maps[kMapRamMirror1].pc = 0x300000;
    recreate();
    EXPECT_EQ(windows(true)[0], (Expected{0, 0x200000, ram.data(), 0xFFFFFFFF}));
}

TEST_F(DirectWindowsTest, AMirrorLongerThanTheMemoryItLinksToIsNoWindow) {
    maps[kMapRamMirror1].length = 0x200004;
    recreate();
    EXPECT_EQ(windows(true)[0], (Expected{0, 0x200000, ram.data(), 0xFFFFFFFF}));
}

}  // namespace
}  // namespace psx::testing
