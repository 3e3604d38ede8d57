#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include "gpu/gpu_state_stream.hpp"
#include "gpu_fixture.hpp"
#include "tests/support_state/damaged_streams.hpp"

namespace psx::gpu::test {
namespace {

struct Entry {
    std::string key;
    std::uint32_t size;
};

// Keys and sizes of the first section of a stream.
std::vector<Entry> entriesOf(const std::vector<std::uint8_t>& bytes) {
    std::vector<Entry> entries;
    std::uint32_t bodySize = 0;
    std::memcpy(&bodySize, bytes.data() + 32, 4);
    std::size_t at = 36;
    const std::size_t end = 36 + bodySize;
    while (at < end) {
        const std::size_t keyLength = bytes[at];
        Entry e{std::string(reinterpret_cast<const char*>(&bytes[at + 1]), keyLength), 0};
        std::memcpy(&e.size, &bytes[at + 1 + keyLength], 4);
        entries.push_back(e);
        at += 1 + keyLength + 4 + e.size;
    }
    return entries;
}

std::vector<std::uint8_t> saveRecord() {
    MemoryFieldStream stream;
    EXPECT_NE(GPU_StateAction(stream, false), 0);
    return stream.takeBytes();
}

int loadRecord(std::vector<std::uint8_t> bytes) {
    MemoryFieldStream stream(std::move(bytes));
    return GPU_StateAction(stream, true);
}

using GpuStateTest = GpuFixture;

TEST_F(GpuStateTest, FreshDeviceStartsFromThePowerOnState) {
    const GpuState& s = state();
    EXPECT_EQ(s.DisplayOff, 1);
    EXPECT_EQ(s.InVBlank, 1);
    EXPECT_EQ(s.LinesPerField, 263u);
    EXPECT_EQ(s.HorizStart, 0x200u);
    EXPECT_EQ(s.HorizEnd, 0xC00u);
    EXPECT_EQ(s.VertStart, 0x10u);
    EXPECT_EQ(s.VertEnd, 0x100u);
    EXPECT_EQ(s.BlitterFIFO.in_count, 0u);
    EXPECT_EQ(s.LineClockCounter, 3212u);
    EXPECT_EQ(s.GPUClockRatio, 103896);
    EXPECT_EQ(s.ClutCacheTag, kInvalidTag);
    EXPECT_EQ(s.TexCache[255].tag, kInvalidTag);
    EXPECT_EQ(s.TexWindowAndX, -1);
    EXPECT_EQ(s.TexWindowOrY, 0);
    // Display off, ready for commands and DMA blocks; field false shows as bit 13.
    EXPECT_EQ(gpuStat(), 0x14802000u);
}

TEST_F(GpuStateTest, DitherTableFollowsTheMatrix) {
    const auto& d = state().DitherTable;
    EXPECT_EQ(d[0][0][0], 0);     // -4 clamps to 0
    EXPECT_EQ(d[3][0][511], 31);  // (511 + 3) >> 3 clamps to 31
    EXPECT_EQ(d[1][2][5], 1);     // (5 + 3) >> 3
    EXPECT_EQ(d[0][0][12], 1);    // (12 - 4) >> 3
    for (int v = 0; v <= 255; ++v) ASSERT_EQ(d[2][3][v], v >> 3) << v;
}

TEST_F(GpuStateTest, StreamHoldsTheKeyedFieldsInOrder) {
    const std::vector<Entry> entries = entriesOf(saveRecord());
    ASSERT_EQ(entries.size(), 97u);
    struct Expected {
        std::size_t index;
        const char* key;
        std::uint32_t size;
    };
    const Expected expected[] = {
        {0, "&GPURAM[0][0]", 1048576}, {1, "DMAControl", 4},        {8, "dtd", 1},
        {14, "tww", 1},                 {23, "&BlitterFIFO.data[0]", 128},
        {30, "InCmd", 1},               {35, "InQuad_F3Vertices[0].x", 4},
        {44, "InQuad_F3Vertices[0].precise[2]", 4},                 {64, "InQuad_F3Vertices[2].precise[2]", 4},
        {65, "InPLine_PrevPoint.x", 4}, {69, "InPLine_PrevPoint.b", 1}, {74, "FBRW_CurY", 4},
        {75, "FBRW_CurX", 4},           {93, "GPUClockCounter", 8}, {96, "DrawTimeAvail", 4},
    };
    for (const Expected& e : expected) {
        EXPECT_EQ(entries[e.index].key, e.key) << e.index;
        EXPECT_EQ(entries[e.index].size, e.size) << e.key;
    }
}

TEST_F(GpuStateTest, SaveAndLoadRestoreEveryKeyedField) {
    GpuState& s = state();
    pixel(5, 7) = 0x1234;
    pixel(1023, 511) = 0x8001;
    gp0({0xE1000000 | 0x1A5, 0xE2000000 | 0x0A5A5, 0xE3000000 | (20 << 10) | 10, 0xE4000000 | (300 << 10) | 400,
         0xE5000000 | (0x7F0 << 11) | 0x010, 0xE6000003});
    gp1(0x08000025);
    s.DrawTimeAvail = -77;
    s.InPLine_PrevPoint = {-5, 9, 1, 2, 3};
    s.InQuad_F3Vertices[1].precise[2] = 2.5f;
    s.GPUClockCounter = 0xBEEF;
    const std::vector<std::uint8_t> saved = saveRecord();

    powerReset();
    ASSERT_NE(loadRecord(saved), 0);
    EXPECT_EQ(saveRecord(), saved);
    EXPECT_EQ(pixel(5, 7), 0x1234);
    EXPECT_EQ(s.OffsY, -16);
    EXPECT_EQ(s.InQuad_F3Vertices[1].precise[2], 2.5f);

    GpuState recomputed = s;
    updateTextureWindowTerms(recomputed);
    EXPECT_EQ(s.TexWindowAndX, recomputed.TexWindowAndX);
    EXPECT_EQ(s.TexWindowOrX, recomputed.TexWindowOrX);
    EXPECT_EQ(s.TexWindowAndY, recomputed.TexWindowAndY);
    EXPECT_EQ(s.TexWindowOrY, recomputed.TexWindowOrY);
    EXPECT_NE(s.TexWindowOrX, 0);
}

TEST_F(GpuStateTest, LoadBringsFifoAndRegistersIntoRange) {
    GpuState& s = state();
    s.BlitterFIFO.in_count = 40;
    s.BlitterFIFO.read_pos = 35;
    s.BlitterFIFO.write_pos = 33;
    s.HorizStart = 0x1234;
    s.TexPageX = 0xFFFF;
    s.abr = 6;
    s.ClipX1 = 0x7FF;
    s.OffsX = 0x7FF;
    const std::vector<std::uint8_t> saved = saveRecord();
    ASSERT_NE(loadRecord(saved), 0);
    EXPECT_EQ(s.BlitterFIFO.in_count, 7u);
    EXPECT_EQ(s.BlitterFIFO.read_pos, 3u);
    // Pushes and pops keep the write index the count past the read index.
    EXPECT_EQ(s.BlitterFIFO.write_pos, 10u);
    EXPECT_EQ(s.HorizStart, 0x234u);
    EXPECT_EQ(s.TexPageX, 0x3C0u);
    EXPECT_EQ(s.abr, 2u);
    EXPECT_EQ(s.ClipX1, 0x3FF);
    EXPECT_EQ(s.OffsX, -1);
}

// Every register comes back as one that its GP0 or GP1 command could have set; values that a
// command can set stay as they were.
TEST_F(GpuStateTest, LoadBoundsEveryRegisterToWhatItsCommandCanSet) {
    GpuState& s = state();
    s.DMAControl = 0xFFFFFFFF;
    s.MaskSetOR = 0x18000;
    s.MaskEvalAND = 0x7FFF;
    s.tww = 0xFF;
    s.twh = 0xE0;
    s.twx = 0x3F;
    s.twy = 0x21;
    s.SpriteFlip = 0xFFFFFFFF;
    s.InPLine_PrevPoint.x = INT32_MIN;
    s.InPLine_PrevPoint.y = 4095;
    s.InQuad_clut = 0xFFFFFFFF;
    s.killQuadPart = 0xFF;
    s.DisplayMode = 0x1FF;
    s.DisplayFB_XStart = 0xFFFFFFFF;
    s.DisplayFB_YStart = 0xFFFFFF00;
    s.VertStart = 0x10010;
    s.VertEnd = 0x7FFFFFFF;
    s.scanline = 1000;
    ASSERT_NE(loadRecord(saveRecord()), 0);
    EXPECT_EQ(s.DMAControl, 3u);
    EXPECT_EQ(s.MaskSetOR, 0x8000u);
    EXPECT_EQ(s.MaskEvalAND, 0u);
    EXPECT_EQ(s.tww, 0x1F);
    EXPECT_EQ(s.twh, 0);
    EXPECT_EQ(s.twx, 0x1F);
    EXPECT_EQ(s.twy, 1);
    EXPECT_EQ(s.SpriteFlip, 0x3000u);
    EXPECT_EQ(s.InPLine_PrevPoint.x, 0);
    EXPECT_EQ(s.InPLine_PrevPoint.y, -1);
    EXPECT_EQ(s.InQuad_clut, 0xFFFF0u);
    EXPECT_EQ(s.killQuadPart, 3u);
    EXPECT_EQ(s.DisplayMode, 0xFFu);
    EXPECT_EQ(s.DisplayFB_XStart, 0x3FEu);
    EXPECT_EQ(s.DisplayFB_YStart, 0x100u);
    EXPECT_EQ(s.VertStart, 0x10u);
    EXPECT_EQ(s.VertEnd, 0x3FFu);
    EXPECT_EQ(s.scanline, 1000u % s.LinesPerField);
    // As the presenter and the game see them.
    const DisplayInfo info = device.displayInfo();
    EXPECT_EQ(info.y, 0x100u);
    EXPECT_EQ(info.height, 2 * (0x3FFu - 0x10));  // display mode 0xFF: 480-line interlace
    gp1(0x10000002);
    EXPECT_EQ(gpuRead(), 0x1Fu | 0x1Fu << 10 | 1u << 15);

    // What commands do produce survives: the extremes of a polyline point and a CLUT halfword.
    s.InPLine_PrevPoint.x = -2048;
    s.InPLine_PrevPoint.y = 2046;
    s.InQuad_clut = 0xFFFFu << 4;
    ASSERT_NE(loadRecord(saveRecord()), 0);
    EXPECT_EQ(s.InPLine_PrevPoint.x, -2048);
    EXPECT_EQ(s.InPLine_PrevPoint.y, 2046);
    EXPECT_EQ(s.InQuad_clut, 0xFFFF0u);
}

// A polyline point far outside the coordinate range continues as the point its low 12 bits
// give, here (5, 10): the next segment is drawn, not lost to an overflowing size rule.
TEST_F(GpuStateTest, LoadedPolylinePointContinuesFromItsLowTwelveBits) {
    GpuState& s = state();
    gp0({0xE3000000, 0xE4000000 | (511 << 10) | 1023});
    s.InCmd = kPhasePolyline;
    s.InCmd_CC = 0x48;
    s.InPLine_PrevPoint = {INT32_MIN + 5, 4096 + 10, 0xFF, 0xFF, 0xFF};
    ASSERT_NE(loadRecord(saveRecord()), 0);
    gp0({(10u << 16) | 20});
    EXPECT_EQ(pixel(5, 10), 0x7FFF);
    EXPECT_EQ(pixel(12, 10), 0x7FFF);
    EXPECT_EQ(pixel(20, 10), 0x7FFF);
}

TEST_F(GpuStateTest, LoadTurnsEveryFlagIntoZeroOrOneWhateverTheStreamStores) {
    const char* flags[] = {"dtd",        "dfe",      "TexDisable", "TexDisableAllowChange", "IRQPending",
                           "InQuad_invalidW", "DisplayOff", "InVBlank", "field", "field_ram_readout", "PhaseChange"};
    state_test::StoringStream::Entries entries;
    for (const char* key : flags) entries.push_back({key, {7}});
    state_test::StoringStream stream(entries, 1);
    ASSERT_NE(GPU_StateAction(stream, true), 0);
    const GpuState& s = state();
    for (const std::uint8_t flag : {s.dtd, s.dfe, s.TexDisable, s.TexDisableAllowChange, s.IRQPending,
                                    s.InQuad_invalidW, s.DisplayOff, s.InVBlank, s.field, s.field_ram_readout,
                                    s.PhaseChange})
        EXPECT_EQ(flag, 1);
}

// A damaged stream must not leave a phase, transfer or line count the GPU cannot work with.
TEST_F(GpuStateTest, LoadRepairsPhasesAndTransfersNoCommandCanProduce) {
    GpuState& s = state();
    s.InCmd = kPhasePolyline;
    s.InCmd_CC = 0x02;  // a fill cannot continue
    s.LinesPerField = 0;
    s.GPUClockCounter = ~0ull;
    s.LineClockCounter = 0xFFFFFFFF;
    ASSERT_NE(loadRecord(saveRecord()), 0);
    EXPECT_EQ(s.InCmd, kPhaseNone);
    EXPECT_GE(s.LinesPerField, 262u);
    EXPECT_LT(s.GPUClockCounter, 0x10000u);
    EXPECT_LE(s.LineClockCounter, 3213u);

    s.InCmd = kPhasePolyline;
    s.InCmd_CC = 0x5A;
    ASSERT_NE(loadRecord(saveRecord()), 0);
    EXPECT_EQ(s.InCmd, kPhasePolyline);

    s.InCmd = kPhaseUpload;
    s.FBRW_X = 0x5000;
    s.FBRW_W = 0;
    s.FBRW_H = 9999;
    s.FBRW_CurX = 0xFFFFFFF0;
    s.FBRW_CurY = 3;
    ASSERT_NE(loadRecord(saveRecord()), 0);
    EXPECT_EQ(s.InCmd, kPhaseUpload);
    EXPECT_EQ(s.FBRW_X, 0u);
    EXPECT_EQ(s.FBRW_W, 1024u);
    EXPECT_EQ(s.FBRW_H, 512u);
    EXPECT_EQ(s.FBRW_CurX, 1023u);
    EXPECT_EQ(s.FBRW_CurY, 3u);

    s.InCmd = kPhaseReadBack;
    s.FBRW_H = 0;
    ASSERT_NE(loadRecord(saveRecord()), 0);
    EXPECT_EQ(s.InCmd, kPhaseNone);
}

// The caches are not in the stream, so a load must not leave them claiming content.
TEST_F(GpuStateTest, LoadInvalidatesClutAndTexelCacheTags) {
    GpuState& s = state();
    const std::vector<std::uint8_t> saved = saveRecord();
    s.ClutCacheTag = 0x1234;
    s.TexCache[0].tag = 0;
    s.TexCache[200].tag = 77;
    ASSERT_NE(loadRecord(saved), 0);
    EXPECT_EQ(s.ClutCacheTag, kInvalidTag);
    for (const TexCacheEntry& e : s.TexCache) ASSERT_EQ(e.tag, kInvalidTag);
}

TEST_F(GpuStateTest, LoadSkipsForeignAndMissizedEntries) {
    GpuState& s = state();
    s.DMAControl = 2;
    // A "GPU" section with an unknown key, a DMAControl of the wrong size and a good OffsX.
    std::vector<StateField> fields;
    std::uint8_t junk[3] = {1, 2, 3};
    std::uint16_t shortDma = 3;
    std::int32_t offsX = 0x7FE;
    fields.push_back({junk, 3, FieldKind::Bytes, "NotAField"});
    fields.push_back({&shortDma, 2, FieldKind::Integer, "DMAControl"});
    fields.push_back({&offsX, 4, FieldKind::Integer, "OffsX"});
    MemoryFieldStream stream;
    ASSERT_NE(stream.section(StreamDirection::Save, fields, "GPU"), 0);
    ASSERT_NE(GPU_StateAction(stream, true), 0);
    EXPECT_EQ(s.DMAControl, 2u);
    EXPECT_EQ(s.OffsX, -2);
}

// All of the record, the parts the stream does not hold included.
struct WholeRecord {
    std::vector<std::uint8_t> stream;
    std::vector<std::uint16_t> clutCache;
    std::uint32_t clutTag;
    std::vector<std::uint32_t> texelTags;
    std::vector<std::uint16_t> texelData;
    std::int32_t windowTerms[4];
    bool operator==(const WholeRecord&) const = default;
};

WholeRecord wholeRecord(GpuDevice& device) {
    const GpuState& s = processState();
    WholeRecord r{device.saveState(), {std::begin(s.ClutCache), std::end(s.ClutCache)}, s.ClutCacheTag, {}, {},
                  {s.TexWindowAndX, s.TexWindowOrX, s.TexWindowAndY, s.TexWindowOrY}};
    for (const TexCacheEntry& e : s.TexCache) {
        r.texelTags.push_back(e.tag);
        r.texelData.insert(r.texelData.end(), std::begin(e.data), std::end(e.data));
    }
    return r;
}

void putU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A refused load leaves the device byte for byte as it was: a section whose good entries come
// before one that claims more bytes than it has, one cut inside an entry, one missing, and a
// stream that stores entries before it refuses.
TEST_F(GpuStateTest, RefusedLoadLeavesTheDeviceAsItWas) {
    GpuState& s = state();
    gp0({0xE1000000 | 0x1A5, 0xE2000000 | 0x0A5A5, 0xE5000000 | 0x123, 0x02FFFFFF, 0, 0x00010010});
    gp1(0x04000001);
    s.ClutCacheTag = 0x4010;
    s.ClutCache[3] = 0x1234;
    s.TexCache[9] = TexCacheEntry{{1, 2, 3, 4}, 0x42};

    // Another state, with every field different where it can be.
    const std::vector<std::uint8_t> original = saveRecord();
    gp0({0xE1000000, 0xE2000000, 0xE5000000, 0x02000000, 0, 0x00010010});
    gp1(0x04000002);
    std::vector<std::uint8_t> other = saveRecord();
    ASSERT_NE(loadRecord(original), 0);
    s.ClutCacheTag = 0x4010;
    s.ClutCache[3] = 0x1234;
    s.TexCache[9] = TexCacheEntry{{1, 2, 3, 4}, 0x42};
    const WholeRecord before = wholeRecord(device);

    // A good DMAControl entry, then one that claims 1000 bytes.
    std::vector<std::uint8_t> corrupt(32, 0);
    std::memcpy(corrupt.data(), "GPU", 3);
    corrupt.resize(36);
    const auto entry = [&](std::string_view key, std::uint32_t size, std::uint32_t value) {
        corrupt.push_back(static_cast<std::uint8_t>(key.size()));
        corrupt.insert(corrupt.end(), key.begin(), key.end());
        for (int i = 0; i < 4; ++i) corrupt.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
        for (int i = 0; i < 4; ++i) corrupt.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    entry("DMAControl", 4, 2);
    entry("ClipX0", 1000, 5);
    putU32(corrupt, 32, static_cast<std::uint32_t>(corrupt.size() - 36));

    // The other state cut inside the entry after VRAM and DMAControl, the section's size
    // following the cut so that the entries before it are read.
    std::vector<std::uint8_t> truncated(other.begin(), other.begin() + 36 + 1048600);
    putU32(truncated, 32, static_cast<std::uint32_t>(truncated.size() - 36));

    std::vector<std::uint8_t> missing = other;
    std::memcpy(missing.data(), "GPX", 3);

    const std::vector<std::uint8_t>* refused[] = {&corrupt, &truncated, &missing};
    for (const std::vector<std::uint8_t>* bytes : refused) {
        EXPECT_FALSE(device.loadState(*bytes, RunTimestamp{5, true}));
        EXPECT_TRUE(wholeRecord(device) == before) << "stream of " << bytes->size() << " bytes";
    }

    state_test::StoringStream storesThenRefuses({{"DMAControl", {2, 0, 0, 0}}, {"OffsX", {1, 0, 0, 0}}}, 0);
    EXPECT_EQ(GPU_StateAction(storesThenRefuses, true), 0);
    EXPECT_TRUE(wholeRecord(device) == before);

    // The same device takes a good stream afterwards.
    ASSERT_TRUE(device.loadState(other, RunTimestamp{}));
    EXPECT_EQ(s.DMAControl, 2u);
}

}  // namespace
}  // namespace psx::gpu::test
