// Every guest address that two places of the design name must agree between the facts that hold
// it: the title-screen words and the scene sample's, the moby teleport's and the catalog's entry.

#include <gtest/gtest.h>

#include <cstdint>

#include "provision/orvik_titles.hpp"
#include "titles/orvik1/facts.hpp"
#include "titles/orvik2/facts.hpp"
#include "titles/orvik3/facts.hpp"

namespace {

TEST(OrvikFacts, AddressesNamedTwiceAgree) {
    struct Pair {
        const char* what;
        std::uint32_t one;
        std::uint32_t other;
    };
    const auto titles = psx::host::orvik_titles();
    const Pair pairs[] = {
        {"title 1 crt0 entry / catalog entry", orvik1::facts::kCrt0Entry, titles[0].entry},
        {"title 2 crt0 entry / catalog entry", orvik2::facts::kCrt0Entry, titles[1].entry},
        {"title 3 crt0 entry / catalog entry", orvik3::facts::kCrt0Entry, titles[2].entry},
        {"title 1 title-screen word A / draw-section game state", orvik1::facts::kTitleScreen.addressA,
         orvik1::facts::kSectionGameState},
        {"title 1 title-screen word B / draw-section cutscene word", orvik1::facts::kTitleScreen.addressB,
         orvik1::facts::kSectionCutsceneWord},
        {"title 2 title-screen word A / scene game state", orvik2::facts::kTitleScreen.addressA,
         orvik2::facts::kBootPrefix.scene.gameStateWord},
        {"title 3 title-screen word A / scene game state", orvik3::facts::kTitleScreen.addressA,
         orvik3::facts::kBootPrefix.scene.gameStateWord},
        {"title 3 moby teleport game state / scene game state", orvik3::facts::kMobyTeleportWords[0],
         orvik3::facts::kBootPrefix.scene.gameStateWord},
    };
    for (const Pair& pair : pairs) EXPECT_EQ(pair.one, pair.other) << pair.what;
}

}  // namespace
