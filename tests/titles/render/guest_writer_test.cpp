// The guest writer: companions derived from a bare screen word, companions kept beside a word
// until any store touches it, the tag shared by a run of words, and the chain links it writes.

#include <gtest/gtest.h>

#include <array>

#include "machine/executor/executor.hpp"
#include "tests/titles/render/render_machine.hpp"

namespace {

using render_test::RenderMachine;

constexpr std::uint32_t kWord = 0x80100000;

orvik::ShadowRecord shadowOf(RenderMachine& m, std::uint32_t address) {
    std::array<orvik::ShadowRecord, 1> out{};
    m.writer.readShadows(address, out);
    return out[0];
}

TEST(GuestWriter, DerivedCompanionTakesBothHalvesAsSigned11Bits) {
    const orvik::VertexCompanion c = orvik::deriveCompanion(0x07FF0400);
    EXPECT_EQ(c.x, -1024.0f);
    EXPECT_EQ(c.y, -1.0f);
    EXPECT_EQ(c.depth, 0.0f);
    EXPECT_EQ(c.layer, 0.0f);
    EXPECT_EQ(c.w, 0.0f);
    // Bits above the 11 of each half are not part of the coordinate.
    const orvik::VertexCompanion high = orvik::deriveCompanion(0xF80303FF);
    EXPECT_EQ(high.x, 1023.0f);
    EXPECT_EQ(high.y, 3.0f);
}

TEST(GuestWriter, ShadowedWordKeepsItsCompanionAndTheNativesTag) {
    for (const std::uint32_t address : {kWord, 0x1F800010u}) {
        RenderMachine m;
        m.core.dispatchPc = 0x80012340;
        m.writer.writeShadowed(address, 0x00200010, {.x = 16.25f, .y = 32.5f, .depth = 7, .layer = 96, .w = 2});
        EXPECT_EQ(m.peek(address), 0x00200010u);
        const orvik::ShadowRecord r = shadowOf(m, address);
        ASSERT_EQ(r.valid, 1) << std::hex << address;
        EXPECT_EQ(r.companion.x, 16.25f);
        EXPECT_EQ(r.companion.y, 32.5f);
        EXPECT_EQ(r.companion.depth, 7.0f);
        EXPECT_EQ(r.companion.layer, 96.0f);
        EXPECT_EQ(r.companion.w, 2.0f);
        const auto payload = m.core.preciseShadow.lookup(address, 0x00200010);
        ASSERT_TRUE(payload);
        EXPECT_EQ(payload->provenance, 0x80012340u);
        EXPECT_EQ(payload->tail, (std::array<std::uint8_t, 20>{}));
    }
}

TEST(GuestWriter, AnyStoreToTheWordDropsTheCompanion) {
    struct Case {
        const char* name;
        void (*store)(RenderMachine&);
    };
    const Case cases[] = {
        {"the game stores the same value",
         [](RenderMachine& m) { m.core.write32(kWord, 0x00200010, psx::InvalidationSource::Cpu); }},
        {"a plain writer store of the same value", [](RenderMachine& m) { m.writer.write32(kWord, 0x00200010); }},
        {"a byte of the word", [](RenderMachine& m) { m.writer.write8(kWord + 3, 0); }},
        // Only the word it starts in takes the new companion; the byte it ends with is the old one.
        {"a shadowed store that ends in the word",
         [](RenderMachine& m) { m.writer.writeShadowed(kWord - 3, 0x10000000, {}); }},
    };
    for (const Case& c : cases) {
        RenderMachine m;
        m.writer.writeShadowed(kWord, 0x00200010, {.x = 16.5f});
        ASSERT_EQ(shadowOf(m, kWord).valid, 1);
        c.store(m);
        EXPECT_EQ(shadowOf(m, kWord).valid, 0) << c.name;
        m.writer.writeShadowed(kWord, 0x00200010, {.x = 17.5f});
        EXPECT_EQ(shadowOf(m, kWord).companion.x, 17.5f) << c.name;
    }
}

TEST(GuestWriter, AShadowedWordWrittenInsideAnUndoLevelComesBackWithItsCompanion) {
    RenderMachine m;
    m.writer.writeShadowed(kWord, 0x00200010, {.x = 16.5f});
    m.core.undoLog.push();
    m.writer.writeShadowed(kWord, 0x00300020, {.x = 32.5f});
    EXPECT_EQ(shadowOf(m, kWord).companion.x, 32.5f);
    m.core.undoLog.pop();
    EXPECT_EQ(m.peek(kWord), 0x00200010u);
    const orvik::ShadowRecord r = shadowOf(m, kWord);
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.companion.x, 16.5f);
}

TEST(GuestWriter, StoresCountAsMappedStores) {
    RenderMachine m;
    const auto count = [&m](psx::InvalidationSource source) { return m.core.executor().invalidations(source); };
    const std::uint64_t mapped = count(psx::InvalidationSource::MappedStore), cpu = count(psx::InvalidationSource::Cpu);
    m.writer.write8(kWord, 1);
    m.writer.write16(kWord + 2, 1);
    m.writer.write32(kWord + 4, 1);
    m.writer.writeShadowed(kWord + 8, 1, {});
    EXPECT_EQ(count(psx::InvalidationSource::MappedStore), mapped + 4);
    EXPECT_EQ(count(psx::InvalidationSource::Cpu), cpu);
}

TEST(GuestWriter, SharedShadowTagNamesTheOneWriterOfARun) {
    RenderMachine m;
    m.core.dispatchPc = 0x80011000;
    m.writer.writeShadowed(kWord, 1, {});
    m.writer.writeShadowed(kWord + 4, 2, {});
    m.core.dispatchPc = 0x80022000;
    m.writer.writeShadowed(kWord + 8, 3, {});
    m.writer.write32(kWord + 12, 4);

    const std::array<std::uint32_t, 2> firstTwo{1, 2};
    EXPECT_EQ(m.writer.sharedShadowTag(kWord, firstTwo), 0x80011000u);
    const std::array<std::uint32_t, 3> twoWriters{1, 2, 3};
    EXPECT_EQ(m.writer.sharedShadowTag(kWord, twoWriters), 0u);
    // The unrecorded word and a value the word no longer holds are skipped.
    const std::array<std::uint32_t, 2> oneRecorded{3, 4};
    EXPECT_EQ(m.writer.sharedShadowTag(kWord + 8, oneRecorded), 0x80022000u);
    const std::array<std::uint32_t, 2> stale{9, 2};
    EXPECT_EQ(m.writer.sharedShadowTag(kWord, stale), 0x80011000u);
    const std::array<std::uint32_t, 1> none{4};
    EXPECT_EQ(m.writer.sharedShadowTag(kWord + 12, none), 0u);
}

TEST(GuestWriter, ReadsGoThroughTheCore) {
    RenderMachine m;
    m.poke(kWord, 0x11223344);
    m.poke(kWord + 4, 0x55667788);
    std::array<std::uint32_t, 2> words{};
    m.writer.readWords(kWord, words);
    EXPECT_EQ(words, (std::array<std::uint32_t, 2>{0x11223344, 0x55667788}));
    std::uint32_t value = 0;
    m.writer.readGuest(kWord + 1, value, 1);
    EXPECT_EQ(value, 0x33u);
    m.writer.readGuest(kWord + 2, value, 2);
    EXPECT_EQ(value, 0x1122u);
    EXPECT_EQ(m.writer.readWord(0xA0100004), 0x55667788u);
}

TEST(GuestWriter, AppendToChainLinksAfterTheTailOrSetsTheHead) {
    RenderMachine m;
    constexpr std::uint32_t kBlock = 0x80100100, kA = 0x80120000, kB = 0x80120010, kC = 0x80120020;
    m.poke(kA, 0x03FFFFFF);
    EXPECT_EQ(m.writer.appendToChain(kBlock, kA, kA), 0u);
    EXPECT_EQ(m.peek(kBlock), kA);
    EXPECT_EQ(m.peek(kBlock + 4), kA);
    EXPECT_EQ(m.writer.appendToChain(kBlock, kB, kC), kA);
    EXPECT_EQ(m.peek(kBlock), kC);
    EXPECT_EQ(m.peek(kBlock + 4), kA);
    EXPECT_EQ(m.peek(kA), 0x03120010u) << "the length byte stays";
}

TEST(GuestWriter, OverlayPacketJoinsTheListItsWordNames) {
    RenderMachine m;
    constexpr std::uint32_t kList = 0x80100200, kBlock = 0x80100300, kA = 0x80120000, kB = 0x80120040;
    m.poke(kList, kBlock);
    m.poke(kBlock + 4, 0xDEADBEEF);  // an empty list's head is whatever it was
    EXPECT_EQ(orvik::linkOverlayPacket(m.writer, kList, kA), std::uint64_t{kBlock});
    EXPECT_EQ(m.peek(kBlock + 4), kA);
    m.poke(kA, 0x04000000);
    EXPECT_EQ(orvik::linkOverlayPacket(m.writer, kList, kB), kBlock | std::uint64_t{kA} << 32);
    EXPECT_EQ(m.peek(kBlock), kB);
    EXPECT_EQ(m.peek(kBlock + 4), kA);
    EXPECT_EQ(m.peek(kA), 0x04120040u);
}

}  // namespace
