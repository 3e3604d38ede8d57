// The guest writer: companions derived from a bare screen word, companions kept beside a word
// until any store touches it, the tag shared by a run of words, the chain links it writes, and
// runs of words stored in one go that leave what a store of each word would.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "machine/executor/executor.hpp"
#include "machine/precise_shadow.hpp"
#include "machine/store_watch.hpp"
#include "tests/titles/render/render_machine.hpp"

namespace {

using render_test::RenderMachine;

// An aligned word in main RAM, which most tests below store to or build their runs from.
constexpr std::uint32_t kWord = 0x80100000;

// Reads the record of one word; its valid field tells whether a companion still belongs to the
// word.
orvik::ShadowRecord shadowOf(RenderMachine& m, std::uint32_t address) {
    std::array<orvik::ShadowRecord, 1> out{};
    m.writer.readShadows(address, out);
    return out[0];
}

// The low half is x and the high half y. In 0x07FF0400 the low half 0x400 has only the sign bit of
// 11 set, giving -1024, and 0x7FF has every bit set, giving -1. A bare word says nothing of depth,
// layer or w, so those are 0.
TEST(GuestWriter, DerivedCompanionTakesBothHalvesAsSigned11Bits) {
    const orvik::VertexCompanion c = orvik::deriveCompanion(0x07FF0400);
    EXPECT_EQ(c.x, -1024.0f);
    EXPECT_EQ(c.y, -1.0f);
    EXPECT_EQ(c.depth, 0.0f);
    EXPECT_EQ(c.layer, 0.0f);
    EXPECT_EQ(c.w, 0.0f);
    // Bits above the 11 of each half are not part of the coordinate.
    const orvik::VertexCompanion high = orvik::deriveCompanion(0xF80303FF);
    // In 0xF80303FF the high half 0xF803 keeps only its low 11 bits, 3; the low half 0x3FF is the
    // largest positive value, 1023.
    EXPECT_EQ(high.x, 1023.0f);
    EXPECT_EQ(high.y, 3.0f);
}

TEST(GuestWriter, ShadowedWordKeepsItsCompanionAndTheNativesTag) {
    // The same must hold for main RAM and for the scratchpad.
    for (const std::uint32_t address : {kWord, 0x1F800010u}) {
        RenderMachine m;
        // The core's dispatch address at the time of the store becomes the record's tag, so it is
        // set before the write.
        m.core.dispatchPc = 0x80012340;
        // The word holds the whole-pixel position, x 16 and y 32, while the companion keeps the
        // fractions that the word cannot.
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
        // The payload's unused bytes are zero. This matters because sameRecords below compares
        // payloads byte by byte.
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
    // Each of these stores leaves the word at 0x00200010: byte 3 is already 0, and the last byte
    // of 0x10000000 is the 0x10 the word starts with. Comparing values would therefore miss them
    // all; the store itself has to drop the record.
    for (const Case& c : cases) {
        RenderMachine m;
        m.writer.writeShadowed(kWord, 0x00200010, {.x = 16.5f});
        ASSERT_EQ(shadowOf(m, kWord).valid, 1);
        c.store(m);
        EXPECT_EQ(shadowOf(m, kWord).valid, 0) << c.name;
        // A dropped record does not block the word: a new shadowed store gives it a companion
        // again.
        m.writer.writeShadowed(kWord, 0x00200010, {.x = 17.5f});
        EXPECT_EQ(shadowOf(m, kWord).companion.x, 17.5f) << c.name;
    }
}

TEST(GuestWriter, AShadowedWordWrittenInsideAnUndoLevelComesBackWithItsCompanion) {
    RenderMachine m;
    m.writer.writeShadowed(kWord, 0x00200010, {.x = 16.5f});
    // Stores made after the push are taken back by the pop, and the record has to come back with
    // the bytes. Otherwise the old word would be left with no companion, or with that of the
    // undone store.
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
    // The counters are read first and compared as differences, so whatever the set-up has counted
    // does not matter.
    const std::uint64_t mapped = count(psx::InvalidationSource::MappedStore), cpu = count(psx::InvalidationSource::Cpu);
    m.writer.write8(kWord, 1);
    m.writer.write16(kWord + 2, 1);
    m.writer.write32(kWord + 4, 1);
    m.writer.writeShadowed(kWord + 8, 1, {});
    // Each of the four single stores counts once, whatever its width and with or without a
    // companion.
    EXPECT_EQ(count(psx::InvalidationSource::MappedStore), mapped + 4);
    // A run stored in one go drops the code under it once.
    const std::array<std::uint32_t, 3> run{1, 2, 3};
    // Only the run's second word has a companion; a run that mixes shadowed and plain words is
    // still stored in one go.
    const std::array<orvik::RunCompanion, 1> companion{{{.index = 1}}};
    m.writer.writeRun(kWord + 12, run, companion);
    const std::array<std::uint16_t, 3> halfwords{1, 2, 3};
    m.writer.writeRun(kWord + 24, halfwords);
    // Two runs add one each to the four stores before them, where storing their three words and
    // three halfwords singly would have added six.
    EXPECT_EQ(count(psx::InvalidationSource::MappedStore), mapped + 6);
    EXPECT_EQ(count(psx::InvalidationSource::Cpu), cpu);
}

// Records the debug attribution's stores.
struct AttributionLog : psx::StoreHooks {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stores;
    // Address and size are kept in the order of the calls, so comparing two logs also compares the
    // order and the split of the stores.
    void attribute(std::uint32_t address, std::uint32_t size) override { stores.emplace_back(address, size); }
};

// What a run's store can be seen by: guest memory, the shadow's records around the run, the
// store watch and the debug attribution.
struct RunObservation {
    // All of main RAM followed by the scratchpad, so a stray byte written anywhere in either shows
    // up.
    std::vector<std::uint8_t> memory;
    std::vector<std::optional<psx::PrecisePayload>> records;
    std::int32_t watchHits = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> attributed;
};

// Takes everything that can be compared between two machines at one moment. It is called again
// after a rollback, so it must copy the state and not refer to it.
RunObservation observe(RenderMachine& m, std::uint32_t address, std::uint32_t words, const AttributionLog& log) {
    RunObservation o;
    o.memory.assign(m.core.ram.begin(), m.core.ram.end());
    o.memory.insert(o.memory.end(), m.core.scratchpad.begin(), m.core.scratchpad.end());
    // The lookups begin two words before the run and end two words after it: nine for a run of
    // five. Each passes the word's present value, because a record answers only for the value it
    // was made with.
    for (std::uint32_t at = address - 8; at != address + 4 * words + 8; at += 4)
        o.records.push_back(m.core.preciseShadow.lookup(at, m.core.read32(at)));
    o.watchHits = m.core.storeWatch.hits();
    o.attributed = log.stores;
    return o;
}

bool sameRecords(const RunObservation& a, const RunObservation& b) {
    if (a.records.size() != b.records.size()) return false;
    for (std::size_t i = 0; i < a.records.size(); ++i) {
        // Presence is compared first, since the payloads may be read only when both sides have
        // one; two missing records count as equal.
        if (a.records[i].has_value() != b.records[i].has_value()) return false;
        // The whole payload is compared as bytes, so the tag and the unused bytes must match as
        // well as the coordinates.
        if (a.records[i] && std::memcmp(&*a.records[i], &*b.records[i], sizeof(psx::PrecisePayload)) != 0)
            return false;
    }
    return true;
}

// Stored in one go or a word at a time, a run leaves the same bytes and records and is seen the
// same by the watch, the attribution and an undo level's rollback: wherever the run lies and
// whatever follows the stores.
TEST(GuestWriter, ARunLeavesWhatAStoreOfEachWordWould) {
    constexpr std::uint32_t kTag = 0x80012340;
    // Words 0, 2 and 4 get companions and words 1 and 3 are plain, so a run must both write
    // records and clear them.
    const std::array<std::uint32_t, 5> words{0x00200010, 0x11223344, 0x00300020, 0x55667788, 0x00400030};
    // The indexes rise, and the word-by-word loop below relies on that: it moves through the
    // companions once.
    const std::array<orvik::RunCompanion, 3> companions{{{.index = 0, .companion = {.x = 16.5f, .depth = 3}},
                                                         {.index = 2, .companion = {.y = 32.25f, .layer = 96}},
                                                         {.index = 4, .companion = {.x = 48.75f, .w = 2}}}};
    struct Case {
        const char* name;
        std::uint32_t address;
        // Called on both machines after their old records are laid down and before the compared
        // stores, so that a watch, a hook or an undo level sees only those stores.
        std::function<void(RenderMachine&, AttributionLog&)> follow;
        // Set for the cases whose follow step pushes an undo level; the test then pops it and
        // compares again.
        bool undo = false;
    };
    const auto nothing = [](RenderMachine&, AttributionLog&) {};
    const Case cases[] = {
        {"in RAM", 0x80100000, nothing},
        {"unaligned", 0x80100002, nothing},
        {"through the uncached mirror", 0xA0100000, nothing},
        {"through a RAM mirror", 0x80300000, nothing},
        {"in the scratchpad", 0x1F800100, nothing},
        {"reaching past RAM's end into its start", 0x801FFFF8, nothing},
        {"with the store watch armed over one word", 0x80100000,
         [](RenderMachine& m, AttributionLog&) { m.core.storeWatch.arm(psx::packRange(0x100008, 0x10000C)); }},
        {"with the debug attribution on", 0x80100000,
         [](RenderMachine& m, AttributionLog& log) { m.core.storeHooks = &log; }},
        {"inside an undo level", 0x80100000, [](RenderMachine& m, AttributionLog&) { m.core.undoLog.push(); }, true},
        {"inside an undo level keeping the run's middle words", 0x80100000,
         [](RenderMachine& m, AttributionLog&) {
             m.core.undoLog.push();
             // The span is packed with its address in the low 32 bits and its length in the high
             // ones: 8 bytes from 0x80100004, the run's words 1 and 2. The rollback then has to
             // treat the words within a single run differently.
             psx::keepSpan(m.core, 0x80100004 | std::uint64_t{8} << 32);
         },
         true},
        {"inside an undo level, the run unaligned", 0x80100002,
         [](RenderMachine& m, AttributionLog&) { m.core.undoLog.push(); }, true},
        {"inside an undo level in the scratchpad", 0x1F800100,
         [](RenderMachine& m, AttributionLog&) { m.core.undoLog.push(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both machines go through the same steps and differ only in how the five words are
        // stored.
        RenderMachine run, perWord;
        AttributionLog runLog, perWordLog;
        for (RenderMachine* m : {&run, &perWord}) {
            m->core.dispatchPc = kTag;
            // Records the run must replace or clear, and one beside it that it must keep.
            for (std::uint32_t i = 0; i < 7; ++i)
                m->writer.writeShadowed(c.address - 4 + 4 * i, 0x7000 + i, {.x = static_cast<float>(i)});
            // The old records carry kTag and the compared stores a tag 0x100 higher, so a record
            // left from before cannot pass for a new one. The seven old records cover the word
            // before the run, its five words and the word after it.
            m->core.dispatchPc = kTag + 0x100;
        }
        c.follow(run, runLog);
        c.follow(perWord, perWordLog);
        run.writer.writeRun(c.address, words, companions);
        // Index of the next companion not yet used; it moves on only when the loop reaches that
        // companion's word.
        std::size_t next = 0;
        for (std::uint32_t i = 0; i < words.size(); ++i) {
            if (next < companions.size() && companions[next].index == i) {
                perWord.writer.writeShadowed(c.address + 4 * i, words[i], companions[next++].companion);
            } else {
                perWord.writer.write32(c.address + 4 * i, words[i]);
            }
        }
        RunObservation a = observe(run, c.address, words.size(), runLog);
        RunObservation b = observe(perWord, c.address, words.size(), perWordLog);
        EXPECT_TRUE(a.memory == b.memory);
        EXPECT_TRUE(sameRecords(a, b));
        // Hits must agree as well as memory: a run that covers a watched word has to count as the
        // single stores do.
        EXPECT_EQ(a.watchHits, b.watchHits);
        EXPECT_EQ(a.attributed, b.attributed);
        // The pop undoes the stores on both machines, and the second comparison checks the old
        // bytes and records that come back, or stay lost, in the same way.
        if (c.undo) {
            run.core.undoLog.pop();
            perWord.core.undoLog.pop();
            a = observe(run, c.address, words.size(), runLog);
            b = observe(perWord, c.address, words.size(), perWordLog);
            EXPECT_TRUE(a.memory == b.memory) << "after the rollback";
            EXPECT_TRUE(sameRecords(a, b)) << "after the rollback";
        }
        // The logs are declared after the machines and destroyed before them, so no core may keep
        // a pointer to one.
        for (RenderMachine* m : {&run, &perWord}) m->core.storeHooks = nullptr;
    }
}

TEST(GuestWriter, HalfwordRunsLeaveWhatAStoreOfEachWould) {
    const std::array<std::uint16_t, 5> halfwords{0x1111, 0x2222, 0x3333, 0x4444, 0x5555};
    // The five halfwords start in the middle of a word, end in the middle of one, or cross from
    // the last word of main RAM to its start. A run thus meets both a lone first and a lone last
    // halfword.
    for (const std::uint32_t address : {0x80100002u, 0x1F8002A8u, 0x801FFFFCu}) {
        SCOPED_TRACE(address);
        RenderMachine run, perHalfword;
        AttributionLog log;
        // Five records are laid down from the word before the run, so they cover the three words
        // it touches and one neighbour on each side.
        for (RenderMachine* m : {&run, &perHalfword})
            for (std::uint32_t i = 0; i < 5; ++i) m->writer.writeShadowed((address & ~3u) - 4 + 4 * i, 0x7000 + i, {});
        run.writer.writeRun(address, halfwords);
        for (std::uint32_t i = 0; i < halfwords.size(); ++i) perHalfword.writer.write16(address + 2 * i, halfwords[i]);
        // Ten bytes touch three words in each case, counted from the aligned address. The log is
        // empty for both machines, since no hook is set here.
        const RunObservation a = observe(run, address & ~3u, 3, log);
        const RunObservation b = observe(perHalfword, address & ~3u, 3, log);
        EXPECT_TRUE(a.memory == b.memory);
        EXPECT_TRUE(sameRecords(a, b));
    }
}

TEST(GuestWriter, SharedShadowTagNamesTheOneWriterOfARun) {
    RenderMachine m;
    m.core.dispatchPc = 0x80011000;
    m.writer.writeShadowed(kWord, 1, {});
    m.writer.writeShadowed(kWord + 4, 2, {});
    // The tag changes between the second and the third word, which gives the run two writers.
    m.core.dispatchPc = 0x80022000;
    m.writer.writeShadowed(kWord + 8, 3, {});
    m.writer.write32(kWord + 12, 4);

    const std::array<std::uint32_t, 2> firstTwo{1, 2};
    EXPECT_EQ(m.writer.sharedShadowTag(kWord, firstTwo), 0x80011000u);
    const std::array<std::uint32_t, 3> twoWriters{1, 2, 3};
    // Two different tags have no common answer, so the result is 0 and not the first or the last
    // of them.
    EXPECT_EQ(m.writer.sharedShadowTag(kWord, twoWriters), 0u);
    // The unrecorded word and a value the word no longer holds are skipped.
    const std::array<std::uint32_t, 2> oneRecorded{3, 4};
    EXPECT_EQ(m.writer.sharedShadowTag(kWord + 8, oneRecorded), 0x80022000u);
    const std::array<std::uint32_t, 2> stale{9, 2};
    // The first word holds 1 and not 9, so its record is passed over and the second word alone
    // gives the tag.
    EXPECT_EQ(m.writer.sharedShadowTag(kWord, stale), 0x80011000u);
    const std::array<std::uint32_t, 1> none{4};
    // A run without a single usable record also gives 0, the same answer as for two writers.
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
    // The size is in bytes and the result is little-endian: the bytes of 0x11223344 lie as 44 33
    // 22 11, so offset 1 gives 0x33 and two bytes from offset 2 give 0x1122.
    m.writer.readGuest(kWord + 1, value, 1);
    EXPECT_EQ(value, 0x33u);
    m.writer.readGuest(kWord + 2, value, 2);
    EXPECT_EQ(value, 0x1122u);
    // The KSEG1 address reads the same main RAM as kWord + 4.
    EXPECT_EQ(m.writer.readWord(0xA0100004), 0x55667788u);
}

// A chain block holds its tail in the first word and its head in the second. The call takes the
// first and last packet of the piece to append and returns the tail it found, or 0 if the chain
// was empty.
TEST(GuestWriter, AppendToChainLinksAfterTheTailOrSetsTheHead) {
    RenderMachine m;
    constexpr std::uint32_t kBlock = 0x80100100, kA = 0x80120000, kB = 0x80120010, kC = 0x80120020;
    m.poke(kA, 0x03FFFFFF);
    // The block's tail is 0, so there is nothing to link after and the packet becomes both head
    // and tail.
    EXPECT_EQ(m.writer.appendToChain(kBlock, kA, kA), 0u);
    EXPECT_EQ(m.peek(kBlock), kA);
    EXPECT_EQ(m.peek(kBlock + 4), kA);
    // The piece from kB to kC goes after kA: the tail moves to kC and the head stays at kA.
    EXPECT_EQ(m.writer.appendToChain(kBlock, kB, kC), kA);
    EXPECT_EQ(m.peek(kBlock), kC);
    EXPECT_EQ(m.peek(kBlock + 4), kA);
    // Only the low 24 bits of the old tail's word change, from the end mark to kB's address.
    EXPECT_EQ(m.peek(kA), 0x03120010u) << "the length byte stays";
}

TEST(GuestWriter, OverlayPacketJoinsTheListItsWordNames) {
    RenderMachine m;
    constexpr std::uint32_t kList = 0x80100200, kBlock = 0x80100300, kA = 0x80120000, kB = 0x80120040;
    // There is one more step here than in the test above: the list word holds the block's address,
    // and the block holds the tail and head.
    m.poke(kList, kBlock);
    m.poke(kBlock + 4, 0xDEADBEEF);  // an empty list's head is whatever it was
    // The result packs the block's address in the low 32 bits and the previous tail in the high
    // ones; the list was empty, so the high half is 0. Emptiness is judged by the tail, which is
    // why the stale head does no harm and is overwritten.
    EXPECT_EQ(orvik::linkOverlayPacket(m.writer, kList, kA), std::uint64_t{kBlock});
    EXPECT_EQ(m.peek(kBlock + 4), kA);
    m.poke(kA, 0x04000000);
    // Now kA is the previous tail, so it fills the high half of the result, and its own word is
    // linked to kB with the length byte 4 kept.
    EXPECT_EQ(orvik::linkOverlayPacket(m.writer, kList, kB), kBlock | std::uint64_t{kA} << 32);
    EXPECT_EQ(m.peek(kBlock), kB);
    EXPECT_EQ(m.peek(kBlock + 4), kA);
    EXPECT_EQ(m.peek(kA), 0x04120040u);
}

}  // namespace
