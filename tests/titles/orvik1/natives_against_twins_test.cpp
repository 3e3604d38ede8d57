// The first title's natives against guest twins written from the routines' descriptions by
// someone who had not seen the natives, under the override differential.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "hle/cd/archive_transfer.hpp"
#include "machine/core.hpp"
#include "tests/hle_cd/cd_test_machine.hpp"
#include "tests/support_disc/disc_fixture.hpp"
#include "tests/support_title/orvik1_twins/twins.hpp"
#include "tests/support_title/twin_differential.hpp"
#include "titles/orvik1/cd_loader_natives.hpp"
#include "titles/orvik1/level_transition_native.hpp"
#include "titles/orvik1/rand_native.hpp"

namespace {

using namespace orvik1_twins;

constexpr std::uint32_t kSectorBytes = 2048;

// The stand-in's archive from its base sector on, behind sectors no call reads.
psx::testing::DiscSpec archiveDisc() {
    psx::testing::DiscSpec spec;
    spec.iso.resize((kArchiveBaseSector + kArchiveReachSectors) * kSectorBytes);
    for (std::uint32_t position = 0; position < kArchiveReachSectors * kSectorBytes; ++position)
        spec.iso[kArchiveBaseSector * kSectorBytes + position] = archiveByte(position);
    return spec;
}

std::uint32_t wordOf(const TwinCall& call, std::uint32_t address) {
    const auto found = std::ranges::find(call.words, address, &std::pair<std::uint32_t, std::uint32_t>::first);
    return found == call.words.end() ? 0 : found->second;
}
std::uint32_t registerOf(const TwinCall& call, int index) {
    const auto found = std::ranges::find(call.registers, static_cast<std::uint32_t>(index),
                                         &std::pair<std::uint32_t, std::uint32_t>::first);
    return found == call.registers.end() ? 0 : found->second;
}

// The stand-in copies what its shorter archive holds and calls the read incomplete; the native's
// transfer reads whole sectors from the disc and delivers all of the read or refuses it. A read
// the stand-in's archive ends inside is a different contract, not a fault of either side.
bool theArchiveHoldsTheRead(const TwinCall& call) {
    const std::uint64_t length = registerOf(call, psx::kRegA0 + 2);
    const std::uint64_t offset = registerOf(call, psx::kRegA0 + 3);
    return length == 0 || offset + length <= wordOf(call, kArchiveSize);
}

TEST(Orvik1NativesAgainstTwins, RandMatchesItsTwin) {
    expectTwinMatches(randTwin(), [](psx::Core& core, std::uint32_t) { orvik1::installRandNative(core); }, 512, 7);
}

TEST(Orvik1NativesAgainstTwins, TheLevelTransitionMatchesItsTwin) {
    expectTwinMatches(levelTransitionTwin(),
                      [](psx::Core& core, std::uint32_t) { orvik1::installLevelTransitionNative(core); }, 512, 7);
}

TEST(Orvik1NativesAgainstTwins, TheCdLoaderMatchesItsTwin) {
    const psx::testing::DiscFixture disc = psx::testing::makeDiscFixture(archiveDisc());
    ASSERT_TRUE(disc.ok);
    orvik::ArchiveTransfer transfer;  // outlives the machine its natives are installed in
    TwinSetUp setUp;
    setUp.makeHardware = [&]() -> std::unique_ptr<psx::GameHardware> {
        std::unique_ptr<cd_test::CdGame> game = cd_test::makeCdGame();
        EXPECT_TRUE(game->discImage.openPath(disc.chd.string())) << disc.chd;
        return game;
    };
    setUp.comparable = theArchiveHoldsTheRead;
    expectTwinMatches(cdLoaderTwin(),
                      [&](psx::Core& core, std::uint32_t) { orvik1::installCdLoaderNatives(core, transfer); }, 256, 7,
                      setUp);
}

}  // namespace
