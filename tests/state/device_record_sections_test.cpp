// The CD, card, SPU and MDEC sections as codecs: every saved field comes back in another
// machine's record, the fields a section does not carry stay the live record's, and the edges of
// each bound load.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/mdec/mdec.hpp"
#include "devices/spu/spu.hpp"
#include "state/card_section.hpp"
#include "state/cd_sections.hpp"
#include "state/field_list_sections.hpp"

namespace {

using namespace psx::state;
using Bytes = std::vector<std::uint8_t>;

// Deterministic byte source. The same seed repeats the same sequence, so seeds 1 and 2 in the
// controller test give two reproducible records with different contents. The unsigned arithmetic
// wraps at 32 bits by definition.
struct Pattern {
    std::uint32_t state = 0x2545F491;
    std::uint32_t next() { return state = state * 1664525u + 1013904223u; }
    // Takes the top byte because the low bits of a generator that wraps at a power of two repeat
    // quickly; the lowest bit merely alternates here, as multiplier and increment are both odd.
    std::uint8_t byte() { return static_cast<std::uint8_t>(next() >> 24); }
    template <std::size_t N>
    void fill(std::array<std::uint8_t, N>& bytes) {
        for (std::uint8_t& b : bytes) b = byte();
    }
};

// Ignores its context pointer and answers a fixed time, so a later now() of 1234 proves this
// callback is still installed.
std::uint64_t clockOf(const void*) { return 1234; }

// Fills a controller from the seed, except for counts, positions and flags, which get fixed values
// so that they stay in range whatever the seed. hostPaced, owedHold and the clock are left alone
// for the caller to set.
psx::cd::Cdc patternedController(std::uint32_t seed) {
    Pattern p{seed};
    psx::cd::Cdc c;
    c.indexRegister = p.next() & 3;
    p.fill(c.paramFifo);
    c.paramCount = 16;
    p.fill(c.dataFifo);
    c.dataSize = 2340;
    // Equal to dataSize, so the read position sits just past the last of the 2340 bytes.
    c.dataPos = 2340;
    c.interruptEnable = p.byte();
    c.stat = p.byte();
    c.headLba = p.next();
    c.targetLba = static_cast<std::int32_t>(p.next());
    p.fill(c.latchedHeaderBytes);
    c.headerLatched = true;
    c.mode = p.byte();
    c.filterFile = p.byte();
    c.filterChannel = p.byte();
    c.reading = p.next();
    c.firstSector = c.dataEnabled = c.sectorPending = c.eventArmed = true;
    c.eventDeadline = std::uint64_t{p.next()} << 32 | p.next();
    c.seqActive = true;
    c.command = p.byte();
    c.seqState = 2;
    c.currentParam = p.byte();
    p.fill(c.params);
    c.paramsTaken = 16;
    c.seqDue = std::uint64_t{p.next()} << 32 | p.next();
    c.owedCount = 4;
    for (std::uint64_t& due : c.owedDue) due = std::uint64_t{p.next()} << 32 | p.next();
    c.responseHead = 7;
    c.responseTail = 7;
    c.responseReadPos = 16;
    c.responsesPresented = std::uint64_t{p.next()} << 32 | p.next();
    c.irqPending = true;
    for (psx::cd::CdResponse& r : c.responses) {
        r.type = p.byte();
        for (std::size_t i = 0; i < 16; ++i) r.bytes[i] = p.byte();
        r.count = 16;
    }
    return c;
}

template <class Section>
Bytes encode(const Section& section) {
    Bytes out;
    section.write(out);
    return out;
}

TEST(DeviceRecordSections, TheControllerComesBackWholeAndKeepsWhatTheSectionDoesNotCarry) {
    // Every bound at its edge: head and tail 7, full FIFOs, a read position at the end of a
    // 16-byte response, four owed completions.
    const psx::cd::Cdc saved = patternedController(1);
    const Bytes payload = encode(CdcSection::capture(saved));
    ASSERT_EQ(payload.size(), 2714u);

    // A different seed makes the live record's patterned fields differ beforehand, so applyTo has
    // to replace them for the payloads to match.
    psx::cd::Cdc live = patternedController(2);
    live.hostPaced = true;
    live.owedHold = true;
    live.setClock(&live, clockOf);
    SectionReader in(payload);
    std::string error;
    const std::optional<CdcSection> read = CdcSection::read(in, live, error);
    ASSERT_TRUE(read) << error;
    read->applyTo(live);
    // Capturing the live record again compares every carried field at once, without listing them
    // here.
    EXPECT_EQ(encode(CdcSection::capture(live)), payload);
    EXPECT_TRUE(live.hostPaced);
    EXPECT_TRUE(live.owedHold);
    EXPECT_EQ(live.now(), 1234u);
}

TEST(DeviceRecordSections, TheLibraryModelClearsAnAbsentAnswerAndLoadsAContinuingRead) {
    // The answer bytes are nonzero while answerPresent is 0, so the zeroed answer expected below
    // can only come from the read, not from the stream's contents.
    CdSection section{.answer = {1, 2, 3, 4, 5, 6, 7, 8}, .answerPresent = 0, .targetLba = -1, .readContinues = 1};
    const Bytes payload = encode(section);
    SectionReader in(payload);
    std::string error;
    const auto read = CdSection::read(in, error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->answer, (std::array<std::uint8_t, 8>{}));
    psx::cd::StockCdState stock;
    stock.bufferedLba = 77;
    read->applyTo(stock);
    EXPECT_EQ(stock.readyLoopReading, 1u);
    EXPECT_EQ(stock.position, -1);
    EXPECT_EQ(stock.bufferedLba, 77) << "the read pacing is not part of the section";
}

TEST(DeviceRecordSections, TheCardsPatternTakesItsWholeSlot) {
    struct Case {
        std::string pattern;
        std::size_t size;
    };
    // The two sizes differ by 131296 - 131233 = 63, exactly the longer pattern's length: the
    // payload grows with the pattern and does not carry a fixed-width slot.
    for (const Case& c : {Case{"", 131233}, Case{std::string(63, 'B'), 131296}}) {
        const Bytes image(CardSection::kImageBytes, 0x11);
        CardSection section;
        section.image = image;
        // Copies no terminator. The comparison after the read builds a string up to the first zero
        // byte, so the 63-character case also needs a zero right behind the text.
        std::copy(c.pattern.begin(), c.pattern.end(), section.pattern.begin());
        // Position equals size, which puts this descriptor at the very end of its range.
        section.descriptors[3] = {.inUse = 1, .frame = 15, .position = 8192, .size = 8192};
        section.cursor = c.pattern.empty() ? 0 : 16;
        const Bytes payload = encode(section);
        EXPECT_EQ(payload.size(), c.size);
        SectionReader in(payload);
        std::string error;
        const auto read = CardSection::read(in, error);
        ASSERT_TRUE(read) << error;
        EXPECT_EQ(std::string(read->pattern.data()), c.pattern);
        EXPECT_EQ(read->cursor, section.cursor);
        EXPECT_EQ(read->descriptors[3].frame, 15u);
        EXPECT_EQ(encode(*read), payload);
    }
}

TEST(DeviceRecordSections, TheSpuAndMdecRecordsComeBackInAFreshCopyOfTheLiveOne) {
    auto saved = std::make_unique<psx::spu::Spu>();
    // Clears padding as well as fields, because the checks below compare whole records with
    // memcmp.
    std::memset(saved.get(), 0, sizeof *saved);
    saved->NoiseDivider = 3;
    saved->NoiseCounter = 9;
    // The start value needs more than 32 bits: cut to a 32-bit word, 1 << 33 would come back as 0.
    const SpuFieldRun run{.pendingKeys = {1, 2, 3, 4}, .active = true, .started = true, .start = 1ull << 33,
                          .length = 0x7FFFFFFF, .ran = 0x7FFFFFFF, .remainder = 768};  // each at its bound
    Bytes payload;
    std::string error;
    ASSERT_TRUE(SpuSection::write(*saved, run, payload, error)) << error;
    auto live = std::make_unique<psx::spu::Spu>(*saved);
    // The one field changed from the saved record: 9 in the staging record must come from the
    // payload, while 1 must survive in the live one.
    live->NoiseCounter = 1;
    const auto liveBefore = std::make_unique<psx::spu::Spu>(*live);
    SectionReader in(payload);
    // Starts empty and is allocated by the read. The returned record points into it, so it has to
    // outlive that result.
    std::unique_ptr<psx::spu::Spu> staging;
    const auto read = SpuSection::read(in, *live, staging, error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->record, staging.get());
    EXPECT_EQ(read->record->NoiseCounter, 9u);
    EXPECT_EQ(read->run.start, run.start);
    EXPECT_EQ(read->run.length, run.length);
    EXPECT_EQ(read->run.remainder, run.remainder);
    EXPECT_EQ(read->run.pendingKeys, run.pendingKeys);
    EXPECT_EQ(std::memcmp(live.get(), liveBefore.get(), sizeof *live), 0) << "reading leaves the live record";
    // A staging record kept from an earlier load starts over as a copy of the live one: what the
    // stream does not carry is the live record's, not that load's.
    const auto fresh = std::make_unique<psx::spu::Spu>(*staging);
    // Any byte the second read fails to set remains 0xA5 and shows up in the comparison with the
    // first load.
    std::memset(staging.get(), 0xA5, sizeof *staging);
    SectionReader again(payload);
    ASSERT_TRUE(SpuSection::read(again, *live, staging, error)) << error;
    EXPECT_EQ(std::memcmp(staging.get(), fresh.get(), sizeof *fresh), 0);

    psx::mdec::Mdec mdec{};
    mdec.QScale = 7;
    mdec.InCounter = 0xFFFF;
    Bytes mdecPayload;
    ASSERT_TRUE(MdecSection::write(mdec, mdecPayload, error)) << error;
    psx::mdec::Mdec other = mdec;
    other.QScale = 1;
    SectionReader mdecIn(mdecPayload);
    auto mdecStaging = std::make_unique<psx::mdec::Mdec>();
    // A leftover value in a staging record that already exists, unlike the empty pointer in the
    // SPU case; 0xFFFF must replace it.
    mdecStaging->InCounter = 5;
    const auto mdecRead = MdecSection::read(mdecIn, other, mdecStaging, error);
    ASSERT_TRUE(mdecRead) << error;
    EXPECT_EQ(mdecRead->record, mdecStaging.get());
    EXPECT_EQ(mdecRead->record->QScale, 7);
    EXPECT_EQ(mdecRead->record->InCounter, 0xFFFF);
    // QScale loaded as 7 into the staging record while the live one keeps its 1, so the read did
    // not write through to it.
    EXPECT_EQ(other.QScale, 1);
}

}  // namespace
