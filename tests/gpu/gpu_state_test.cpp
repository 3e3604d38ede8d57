#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gpu/gpu_state_stream.hpp"
#include "gpu_fixture.hpp"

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
    EXPECT_EQ(s.BlitterFIFO.write_pos, 1u);
    EXPECT_EQ(s.HorizStart, 0x234u);
    EXPECT_EQ(s.TexPageX, 0x3C0u);
    EXPECT_EQ(s.abr, 2u);
    EXPECT_EQ(s.ClipX1, 0x3FF);
    EXPECT_EQ(s.OffsX, -1);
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

TEST_F(GpuStateTest, LoadSkipsForeignAndMissizedEntriesAndRepairsEvenWhenSectionIsMissing) {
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

    s.ClutCacheTag = 5;
    s.OffsY = 0x7FF;
    MemoryFieldStream empty;
    EXPECT_EQ(GPU_StateAction(empty, true), 0);
    EXPECT_EQ(s.ClutCacheTag, kInvalidTag);
    EXPECT_EQ(s.OffsY, -1);
}

}  // namespace
}  // namespace psx::gpu::test
