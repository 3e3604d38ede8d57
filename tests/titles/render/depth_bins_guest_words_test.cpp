// The depth bins are found through guest words (the bins-base, bins-end and extra-bin cells, the
// first title's ordering-table base and front block), and every chain through the links its
// packets hold. A damaged state or a game bug can make those words name anything: following them
// must never end the process at the unmapped-memory report, and a chain held in another segment's
// address of main RAM is still the same chain.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/plain_gpu_dma.hpp"
#include "machine/core.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/titles/render/cycle_latch.hpp"
#include "tests/titles/render/render_machine.hpp"
#include "titles/orvik/render/guest_depth_bins.hpp"
#include "titles/orvik/render/packet_layers.hpp"

namespace {

constexpr std::uint32_t kBaseCell = 0x80066FFC;
constexpr std::uint32_t kEndCell = 0x80067168;
constexpr std::uint32_t kExtraCell = 0x80067000;

// The bins as the later titles' depth-bins native walks them, from the three cells.
void walkBins(std::uint32_t base, std::uint32_t end, std::uint32_t extra) {
    render_test::RenderMachine m;
    m.poke(kBaseCell, base);
    m.poke(kEndCell, end);
    m.poke(kExtraCell, extra);
    const orvik::GuestDepthBins main = orvik::GuestDepthBins::main(m.core, kBaseCell, kEndCell);
    orvik::assignPair(m.core, main);
    orvik::assignDepthBins(m.core, main, orvik::GuestDepthBins::make(m.core, kExtraCell));
}

// The table the first title's pass builds from a bucket count above 0x40000.
void walkCutTable(std::uint32_t base) {
    render_test::RenderMachine m;
    const orvik::GuestDepthBins table{.firstSlot = 0, .base = base, .slotCount = 0x40000, .pairCount = 0x40000};
    orvik::assignPair(m.core, table);
}

TEST(GuestDepthBinsFromGuestWords, BinsNamedPastMappedMemoryNeverEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        std::uint32_t base, end, extra;
    };
    const Case cases[] = {
        // Physical 0x00800000 is past the four RAM mirrors: no device and no memory answers there.
        {"a bins base past the RAM mirrors", 0x80800000, 0x80800000, 0x800F0000},
        // The Part's own corrupt end word, capped at 1408 pairs: 11 KiB from a base in the last
        // mirror's top page runs past it.
        {"1408 capped pairs from a base high in the last mirror", 0x807FF000, 0x807FEFF0, 0x800F0000},
        {"an extra bin past the RAM mirrors", 0x80100000, 0x80100000, 0x80800000},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                walkBins(c.base, c.end, c.extra);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), "")
            << c.what;
    }
}

// The first title's ordering-table pass cuts a damaged bucket count at 0x40000 pairs (2 MiB); from
// a table base in the upper mirrors the cut walk still runs past them.
TEST(GuestDepthBinsFromGuestWords, ACutBucketCountFromAHighTableBaseNeverEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            walkCutTable(0x80700000);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Keys are segment-free: a bin whose head the game names through KSEG1 or KUSEG is the same
// packet chain as through KSEG0, and main RAM reads the same there.
TEST(GuestDepthBinsFromGuestWords, AHeadInAnotherSegmentOfMainRamIsWalked) {
    for (const std::uint32_t head : {0xA0121000u, 0x00121000u, 0x80321000u}) {
        render_test::RenderMachine m;
        render_test::CycleLatch latch;
        m.core.dma.gpuServices = &latch;
        m.poke(0x80100000, 0x80121010);  // tail
        m.poke(0x80100004, head);
        m.poke(0x80121000, 0x03000000 | 0x121010);
        m.poke(0x80121010, 0x03FFFFFF);
        orvik::assignPair(m.core, {.firstSlot = 0, .base = 0x80100000, .slotCount = 1, .pairCount = 1});
        m.core.otBuckets.sortForWalk();
        EXPECT_EQ(m.core.otBuckets.bucketOf(0x80121000), std::optional<std::uint64_t>(0)) << std::hex << head;
        EXPECT_EQ(m.core.otBuckets.bucketOf(0x80121010), std::optional<std::uint64_t>(0)) << std::hex << head;

        std::vector<std::uint32_t> keys;
        orvik::appendChainPackets(keys, m.writer, head, 0x80121010);
        EXPECT_EQ(keys, (std::vector<std::uint32_t>{0x121000, 0x121010})) << std::hex << head;
        m.core.dma.gpuServices = nullptr;
    }
}

// A circle that stays in guest memory is met again every frame: its report is a refusal like any
// other and is logged at the 1st, 2nd, 4th, 8th ... time, not once a frame for as long as the state
// lasts, both by a bare machine and through the GPU services a Game has.
TEST(GuestDepthBinsFromGuestWords, AStandingCircleIsReportedThrottledFrameAfterFrame) {
    psx::host::PlainGpuDma gameServices;
    for (psx::GpuDmaServices* services : {static_cast<psx::GpuDmaServices*>(nullptr),
                                          static_cast<psx::GpuDmaServices*>(&gameServices)}) {
        render_test::RenderMachine m;
        m.core.dma.gpuServices = services;
        m.poke(0x80100000, 0x80125000);  // a tail the chain never reaches
        m.poke(0x80100004, 0x80120000);
        m.poke(0x80120000, 0x03000000 | 0x120010);
        m.poke(0x80120010, 0x03000000 | 0x120000);
        const std::string log = machine_test::captureLog("", [&] {
            for (int frame = 0; frame < 64; ++frame)
                orvik::assignPair(m.core, {.firstSlot = 0, .base = 0x80100000, .slotCount = 1, .pairCount = 1});
        });
        m.core.dma.gpuServices = nullptr;
        EXPECT_LE(machine_test::countOf(log, "returns to it"), 7u)
            << (services == nullptr ? "bare machine" : "a Game's GPU services");
    }
}

}  // namespace
