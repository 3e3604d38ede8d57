// The MDEC and SPU records go through the field-list stream whole, what a load brings back is
// bounded before anything indexes with it, and a refused load changes nothing.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "devices/mdec/mdec.hpp"
#include "devices/spu/envelope.hpp"
#include "devices/spu/hooks.hpp"
#include "devices/spu/spu.hpp"
#include "devices/spu/state_fields.hpp"
#include "machine/field_stream.hpp"
#include "mdec_fixture.hpp"
#include "tests/support_state/damaged_streams.hpp"

namespace {

using psx::state::MemoryFieldStream;

// ---- crafted streams ----

constexpr std::size_t kSectionHeader = 36;  // 32-byte name, u32 body size

std::uint32_t getU32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

void putU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The offset of the u32 size word of the entry `key` in a one-section stream.
std::size_t sizeWordOf(const std::vector<std::uint8_t>& bytes, std::string_view key) {
    std::size_t at = kSectionHeader;
    while (at < bytes.size()) {
        const std::size_t length = bytes[at];
        const std::string_view name(reinterpret_cast<const char*>(bytes.data() + at + 1), length);
        const std::size_t sizeAt = at + 1 + length;
        if (name == key) return sizeAt;
        at = sizeAt + 4 + getU32(bytes, sizeAt);
    }
    ADD_FAILURE() << "no entry " << key;
    return 0;
}

// The section cut short inside its last entry, its header claiming only what is left: every
// entry but the last decodes.
std::vector<std::uint8_t> truncated(std::vector<std::uint8_t> bytes, std::size_t cut) {
    bytes.resize(bytes.size() - cut);
    putU32(bytes, 32, getU32(bytes, 32) - static_cast<std::uint32_t>(cut));
    return bytes;
}

// The entry `key` claims more bytes than the section holds.
std::vector<std::uint8_t> oversized(std::vector<std::uint8_t> bytes, std::string_view key) {
    putU32(bytes, sizeWordOf(bytes, key), 0x00FFFFFF);
    return bytes;
}

// A section holding the one entry `key` with the low `size` bytes of `value`.
std::vector<std::uint8_t> oneEntry(std::string_view section, std::string_view key, std::uint64_t value,
                                   std::uint32_t size = 4) {
    const psx::state::StateField field{&value, size, psx::state::FieldKind::Integer, key};
    MemoryFieldStream stream;
    EXPECT_NE(stream.section(psx::state::StreamDirection::Save, {&field, 1}, section), 0);
    return stream.takeBytes();
}

struct Refusal {
    const char* what;
    std::vector<std::uint8_t> bytes;
};

// Streams a loader must refuse, made from a good one-section stream whose last entry is at least
// `cut` bytes long: cut inside its last entry (with and without the header following), an entry
// near the end that claims 16 MiB, and a stream holding only a section of another name.
std::vector<Refusal> refusalsOf(const std::vector<std::uint8_t>& good, std::size_t cut, std::string_view lateKey,
                                std::string_view otherSection) {
    return {{"cut inside the last entry", truncated(good, cut)},
            {"cut without fixing the header", std::vector<std::uint8_t>(good.begin(), good.end() - cut)},
            {"an entry near the end claims 16 MiB", oversized(good, lateKey)},
            {"only another section", oneEntry(otherSection, lateKey, 5)}};
}

template <class Record>
std::vector<std::uint8_t> bytesOf(const Record& record) {
    std::vector<std::uint8_t> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

// ---- MDEC ----

using MdecStateSection = mdec_test::MdecTest;

TEST_F(MdecStateSection, RoundTripRestoresTheRecordAndBoundsPositions) {
    m().InFIFO.data[5] = 0xDEADBEEF;
    m().OutFIFO.write_pos = 9;
    m().QMatrix[1][63] = 77;
    m().IDCTMatrix[10] = -123;
    m().InCommand = true;
    m().RAMOffsetWWS = 3;
    MemoryFieldStream saved;
    ASSERT_NE(psx::mdec::MDEC_StateAction(saved, false), 0);
    const psx::mdec::Mdec before = m();

    psx::mdec::power();
    MemoryFieldStream loading(saved.takeBytes());
    ASSERT_NE(psx::mdec::MDEC_StateAction(loading, true), 0);
    EXPECT_EQ(std::memcmp(&m(), &before, sizeof before), 0);

    // A crafted state with positions past the rings comes back inside them.
    m().InFIFO.in_count = 40;
    m().InFIFO.read_pos = 35;
    m().PixelBufferCount32 = 50;
    MemoryFieldStream crafted;
    ASSERT_NE(psx::mdec::MDEC_StateAction(crafted, false), 0);
    MemoryFieldStream reading(crafted.takeBytes());
    ASSERT_NE(psx::mdec::MDEC_StateAction(reading, true), 0);
    EXPECT_EQ(m().InFIFO.in_count, 7u);
    EXPECT_EQ(m().InFIFO.read_pos, 3u);
    EXPECT_EQ(m().PixelBufferCount32, 1u);
}

TEST_F(MdecStateSection, ARefusedLoadLeavesTheRecordAsItWas) {
    // The stream carries another state, with positions that the load would bound.
    m().ClockCounter = 1234;
    m().QMatrix[0][5] = 99;
    m().InFIFO.in_count = 40;
    m().RAMOffsetWWS = 6;
    MemoryFieldStream other;
    ASSERT_NE(psx::mdec::MDEC_StateAction(other, false), 0);
    const std::vector<std::uint8_t> good = other.takeBytes();

    psx::mdec::power();
    m().InFIFO.data[3] = 0x01020304;
    m().IDCTMatrix[7] = 321;
    m().PixelBufferCount32 = 16;
    const std::vector<std::uint8_t> before = bytesOf(m());

    for (const Refusal& c : refusalsOf(good, 1, "RAMOffsetY", "SPU")) {
        MemoryFieldStream stream(c.bytes);
        EXPECT_EQ(psx::mdec::MDEC_StateAction(stream, true), 0) << c.what;
        EXPECT_EQ(bytesOf(m()), before) << c.what;
    }
    // A stream that stores entries, one of them out of range, before it refuses.
    state_test::StoringStream storesThenRefuses({{"ClockCounter", {7, 0, 0, 0}}, {"PixelBufferCount32", {99, 0, 0, 0}}}, 0);
    EXPECT_EQ(psx::mdec::MDEC_StateAction(storesThenRefuses, true), 0);
    EXPECT_EQ(bytesOf(m()), before);
}

// ---- SPU ----

std::vector<int> g_irqLevels;

class SpuStateSection : public testing::Test {
protected:
    void SetUp() override {
        g_irqLevels.clear();
        psx::spu::setIrqLine([](int level) { g_irqLevels.push_back(level); });
        record_ = psx::spu::allocState();
        psx::spu::select(record_);
        psx::spu::power();
    }
    void TearDown() override {
        psx::spu::select(nullptr);
        psx::spu::freeState(record_);
        psx::spu::setIrqLine(nullptr);
    }
    psx::spu::Spu& spu() { return *psx::spu::spu_cur; }

    bool load(std::vector<std::uint8_t> bytes) {
        MemoryFieldStream stream(std::move(bytes));
        return psx::spu::SPU_StateAction(stream, true);
    }
    std::uint64_t field(std::string_view key) {
        for (const psx::spu::StateFieldEntry& f : psx::spu::stateFields(spu())) {
            if (f.key != key || f.size > 8) continue;
            std::uint64_t value = 0;
            std::memcpy(&value, f.data, f.size);
            return value;
        }
        ADD_FAILURE() << "no field " << key;
        return 0;
    }

    psx::spu::Spu* record_ = nullptr;
};

TEST_F(SpuStateSection, RoundTripRestoresTheRecordAndBoundsAddresses) {
    spu().Voices[3].CurAddr = 0x1234;
    spu().CWA = 0x1F0;
    spu().SPURAM[1000] = 0x5A5A;
    spu().IRQAsserted = true;
    MemoryFieldStream saved;
    ASSERT_TRUE(psx::spu::SPU_StateAction(saved, false));

    psx::spu::clear();
    psx::spu::power();
    ASSERT_TRUE(load(saved.takeBytes()));
    EXPECT_EQ(spu().Voices[3].CurAddr, 0x1234u);
    EXPECT_EQ(spu().CWA, 0x1F0u);
    EXPECT_EQ(spu().SPURAM[1000], 0x5A5A);
    EXPECT_EQ(g_irqLevels, (std::vector<int>{1}));  // the loaded interrupt reaches the line

    spu().RWAddr = 0xFFFFFFFF;
    spu().clock_divider = 0;
    MemoryFieldStream crafted;
    ASSERT_TRUE(psx::spu::SPU_StateAction(crafted, false));
    ASSERT_TRUE(load(crafted.takeBytes()));
    EXPECT_EQ(spu().RWAddr, 0x3FFFFu);
    EXPECT_EQ(spu().clock_divider, 768);
}

TEST_F(SpuStateSection, ARefusedLoadLeavesTheRecordAndTheLineAsTheyWere) {
    spu().Voices[0].Pitch = 0x1234;
    spu().ReverbVol[0] = 0x7000;
    spu().IRQAsserted = true;
    spu().clock_divider = 0;  // the load would bound it
    spu().SPURAM[5] = 0xBEEF;
    MemoryFieldStream other;
    ASSERT_TRUE(psx::spu::SPU_StateAction(other, false));
    const std::vector<std::uint8_t> good = other.takeBytes();

    psx::spu::clear();
    psx::spu::power();
    spu().Voices[2].CurAddr = 0x2000;
    spu().MixCount = 3;
    spu().MixBuffer[1][1] = -77;
    const std::vector<std::uint8_t> before = bytesOf(spu());

    for (const Refusal& c : refusalsOf(good, 2, "clock_divider", "MDEC")) {  // cut inside sound RAM
        EXPECT_FALSE(load(c.bytes)) << c.what;
        EXPECT_TRUE(bytesOf(spu()) == before) << c.what;
        EXPECT_TRUE(g_irqLevels.empty()) << c.what;
    }
    // A stream that stores entries, one of them out of range, before it refuses.
    state_test::StoringStream storesThenRefuses({{"Voices[0].Pitch", {0x34, 0x12}}, {"RWAddr", {0xFF, 0xFF, 0xFF, 0xFF}}}, 0);
    EXPECT_FALSE(psx::spu::SPU_StateAction(storesThenRefuses, true));
    EXPECT_TRUE(bytesOf(spu()) == before);
    EXPECT_TRUE(g_irqLevels.empty());
}

TEST_F(SpuStateSection, LoadedValuesComeBackInTheRangeTheRegistersGive) {
    struct Case {
        const char* key;
        std::uint64_t loaded;
        std::uint64_t bounded;
        std::uint32_t size = 4;
    };
    const Case cases[] = {
        // Rates: the bits the ADSR registers derive.
        {"Voices[0].ADSR.AttackRate", 0x1000, 0x00},
        {"Voices[0].ADSR.AttackRate", 0xFF, 0x7F},
        {"Voices[4].ADSR.DecayRate", 0x7F, 0x3C},
        {"Voices[9].ADSR.SustainRate", 0x1234, 0x34},
        {"Voices[23].ADSR.ReleaseRate", 0xFFFFFFFF, 0x7C},
        // Decoder position and counts: one sample of phase, a ring of 32, a key-on's delay.
        {"Voices[1].CurPhase", 0x12345, 0x345},
        {"Voices[1].DecodeAvail", 0xFFFFFFFF, 32},
        {"Voices[1].DecodeAvail", 20, 20},
        {"Voices[2].DecodePlayDelay", 0x80000000, 4},
        {"Voices[2].DecodePlayDelay", 3, 3},
        // Volumes (left, right) are signed 16-bit.
        {"ReverbVol", 0x7FFFFFFF'00018000, 0xFFFFFFFF'FFFF8000, 8},
        {"CDVol", 0x00004000'7FFFFFFF, 0x00004000'FFFFFFFF, 8},
        {"ExternVol", 0xFFFF0001'00012345, 0x00000001'00002345, 8},
        // The interrupt address is a sound RAM address.
        {"IRQAddr", 0x00041000, 0x1000},
    };
    for (const Case& c : cases) {
        psx::spu::power();
        ASSERT_TRUE(load(oneEntry("SPU", c.key, c.loaded, c.size))) << c.key;
        EXPECT_EQ(field(c.key), c.bounded) << c.key << " loaded as " << std::hex << c.loaded;
    }
}

TEST_F(SpuStateSection, AVoiceWithAnOversizedLoadedAttackRateStillRises) {
    // A playing voice in attack whose loaded rate would shift its step by 1013 bits.
    spu().SPUControl = psx::spu::kCtrlEnable;
    psx::spu::Voice& v = spu().Voices[0];
    v.ADSR.Phase = psx::spu::kAttack;
    v.ADSR.EnvLevel = 0;
    v.Pitch = 0x1000;
    ASSERT_TRUE(load(oneEntry("SPU", "Voices[0].ADSR.AttackRate", 0x1000)));
    for (int i = 0; i < 2; ++i) psx::spu::update(spu().clock_divider);
    // Rate 0: +7 << 11 every sample.
    EXPECT_EQ(v.ADSR.EnvLevel, 2 * (7 << 11));
}

}  // namespace
