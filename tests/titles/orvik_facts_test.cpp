// Every guest address that two places of the design name must agree between the facts that hold
// it: the title-screen words and the scene sample's, the moby teleport's and the catalog's entry,
// the hold skips' words and the boot-prefix description's.

#include <gtest/gtest.h>

#include <cstdint>

#include "provision/orvik_titles.hpp"
#include "titles/orvik1/facts.hpp"
#include "titles/orvik2/draw_facts.hpp"
#include "titles/orvik2/facts.hpp"
#include "titles/orvik3/draw_facts.hpp"
#include "titles/orvik3/facts.hpp"

namespace {

// Compares constants only, with no machine involved. Each row pairs two names for one guest
// address, and a failure prints the row's text, so a mismatch names the pair to look at.
TEST(OrvikFacts, AddressesNamedTwiceAgree) {
    struct Pair {
        const char* what;
        std::uint32_t one;
        std::uint32_t other;
    };
    // The catalog is indexed from 0, so titles[0] is title 1; reordering it would break the first
    // three rows.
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
        {"title 2 transitions' game state / scene game state", orvik2::facts::kTransitions.gameStateWord,
         orvik2::facts::kBootPrefix.scene.gameStateWord},
        {"title 3 transitions' game state / scene game state", orvik3::facts::kTransitions.gameStateWord,
         orvik3::facts::kBootPrefix.scene.gameStateWord},
        {"title 2 transitions' sub-state / scene sub-state", orvik2::facts::kTransitions.subStateWord,
         orvik2::facts::kBootPrefix.scene.subStateWord},
        {"title 3 transitions' sub-state / scene sub-state", orvik3::facts::kTransitions.subStateWord,
         orvik3::facts::kBootPrefix.scene.subStateWord},
        {"title 2 logo holds' field counter / VSync counter", orvik2::facts::kLogoHolds.fieldCounterWord,
         orvik2::facts::kPlatform.vsync.counterAddress},
        {"title 3 logo holds' field counter / VSync counter", orvik3::facts::kLogoHolds.fieldCounterWord,
         orvik3::facts::kPlatform.vsync.counterAddress},
    };
    // EXPECT rather than ASSERT, so one run lists every pair that disagrees.
    for (const Pair& pair : pairs) EXPECT_EQ(pair.one, pair.other) << pair.what;
}

// The draw section's words that the draw natives' layout and the depth bins name as well.
TEST(OrvikFacts, TheDrawSectionAgreesWithTheDrawNatives) {
    // Holds pointers to the three descriptions of one title, so the same comparisons run for
    // titles 2 and 3 without copying the layouts.
    struct Title {
        const char* name;
        const orvik::DrawSectionLayout* section;
        const orvik::TitleDrawLayout* draw;
        const orvik::DepthBinsFacts* bins;
        std::uint32_t sceneState;
    };
    const Title titles[] = {
        {"title 2", &orvik2::facts::kDrawSection, &orvik2::facts::kDrawLayout, &orvik2::facts::kDepthBins,
         orvik2::facts::kBootPrefix.scene.gameStateWord},
        {"title 3", &orvik3::facts::kDrawSection, &orvik3::facts::kDrawLayout, &orvik3::facts::kDepthBins,
         orvik3::facts::kBootPrefix.scene.gameStateWord},
    };
    for (const Title& t : titles) {
        EXPECT_EQ(t.section->tableBaseWord, t.draw->cursorCell) << t.name;
        // The packet pointer is named in three places. Comparing the section with the draw layout
        // here and with the depth bins on the next line ties all three together; the packet area
        // below is handled the same way.
        EXPECT_EQ(t.section->packetPointerWord, t.draw->binsEndCell) << t.name;
        EXPECT_EQ(t.section->packetPointerWord, t.bins->cells.binsEnd) << t.name;
        EXPECT_EQ(t.section->packetAreaWord, t.draw->binsBaseCell) << t.name;
        EXPECT_EQ(t.section->packetAreaWord, t.bins->cells.binsBase) << t.name;
        EXPECT_EQ(t.section->tableEndWord, t.draw->workBaseCell) << t.name;
        // Argument lists count from 0: the camera matrix is the third argument of the first call,
        // and the camera position the second argument of the second call.
        EXPECT_EQ(t.section->firstArguments[2], t.draw->cameraMatrix) << t.name;
        EXPECT_EQ(t.section->secondArguments[1], t.draw->cameraPosition) << t.name;
        EXPECT_EQ(t.section->gameStateWord, t.sceneState) << t.name;
        // The routine that closes the draw section has to be the very one the depth bins describe,
        // or the two sets of facts would be about different code.
        EXPECT_EQ(t.section->closingRoutine, t.bins->routine) << t.name;
        // The two buffer records must lie back to back, so the distance between them is exactly
        // one record.
        EXPECT_EQ(t.section->buffer1 - t.section->buffer0, orvik::kBufferRecordSize) << t.name;
    }
}

// Checks two links: the description's fade-out site against a literal address, then each wait's
// resume address against that site. The literal matters because the facts could otherwise drift
// together and still agree.
TEST(OrvikFacts, EveryWaitOfTheHoldSkipsIsTheFadeOutWaitSite) {
    struct Title {
        const char* name;
        const orvik::BootPrefixDescription* description;
        std::uint32_t fadeOutSite;
    };
    // The temporary list lives until the loop ends, so binding each element by reference is sound.
    for (const Title& t : {Title{"title 2", &orvik2::facts::kBootPrefix, 0x8004D918},
                           Title{"title 3", &orvik3::facts::kBootPrefix, 0x80020270}}) {
        EXPECT_EQ(t.description->fadeOutWaitSite, t.fadeOutSite) << t.name;
        // An empty list would let the loop below pass without comparing anything, so this is
        // checked first.
        EXPECT_FALSE(t.description->transitions.waits.empty()) << t.name;
        for (const orvik::Wait& wait : t.description->transitions.waits)
            EXPECT_EQ(wait.resumeAddress, t.description->fadeOutWaitSite) << t.name << ": " << wait.name;
    }
}

}  // namespace
