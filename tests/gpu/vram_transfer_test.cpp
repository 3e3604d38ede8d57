/*
 * Sends GP0 fills, uploads, read-backs and copies to the GPU and checks the pixels, the transfer
 * state and the time charged. The tests write VRAM directly, issue a command and compare the
 * pixels afterwards; read-backs are drained through gpuRead(). An upload or read-back stays open
 * until its last word has passed, so tests that leave one unfinished end it with GP1 0x01 before
 * going on.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gpu/command_fifo.hpp"
#include "gpu_fixture.hpp"

namespace psx::gpu::test {
namespace {

class VramTransferTest : public GpuFixture {
protected:
    // Distinct contents for every pixel of a row.
    static std::uint16_t number(std::uint32_t x, std::uint32_t y) {
        // The added 1 keeps the first pixel of row 0 from being 0 like untouched VRAM, and the
        // mask keeps bit 15 clear. Values repeat every 32 rows; the tests number rows 0 to 2.
        return static_cast<std::uint16_t>((y * 1024 + x + 1) & 0x7FFF);
    }
    void numberRow(std::uint32_t y) {
        for (std::uint32_t x = 0; x < 1024; ++x) pixel(x, y) = number(x, y);
    }

    // Runs one command with a known budget and returns what it cost, runner charge included.
    std::int32_t costOf(std::initializer_list<std::uint32_t> words) {
        // The budget is far above the dearest command here, the copy of all VRAM at a little over
        // a million, and the cost is what is missing from it afterwards.
        state().DrawTimeAvail = 0x10000000;
        for (std::uint32_t w : words) rawGp0(w);
        return 0x10000000 - state().DrawTimeAvail;
    }

    // first + count may pass 1023: 32 columns from 0x3F0 mean 0x3F0 to 0x3FF and then 0 to 15. A
    // count of 0 gives true.
    bool rowFilled(std::uint32_t y, std::uint32_t first, std::uint32_t count, std::uint16_t colour) {
        for (std::uint32_t i = 0; i < count; ++i)
            if (pixel(first + i, y) != colour) return false;
        return true;
    }
};

// One fill given as sent, x and w, with the columns it should cover after rounding.
struct FillCase {
    const char* what;
    std::uint32_t x, w;
    std::uint32_t firstColumn, columns;  // filled columns, wrapping at 1024
};

class FillAlignment : public VramTransferTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillAlignment, EdgesGoToMultiplesOfSixteen) {
    const FillCase c = GetParam();
    const std::int32_t cost = costOf({0x02FFFFFF, (3u << 16) | c.x, (1u << 16) | c.w});
    // The count over the whole row shows that nothing outside the expected columns was filled;
    // rowFilled then shows that the right ones were.
    std::uint32_t filled = 0;
    for (std::uint32_t x = 0; x < 1024; ++x) filled += pixel(x, 3) == 0x7FFF ? 1 : 0;
    EXPECT_EQ(filled, c.columns) << c.what;
    EXPECT_TRUE(rowFilled(3, c.firstColumn, c.columns, 0x7FFF)) << c.what;
    // The runner's 2, then 46 for the fill, then for each row one per 8 columns plus 9. The single
    // row costs 2 + 9 for 16 columns and 128 + 9 for all 1024.
    EXPECT_EQ(cost, 2 + 46 + static_cast<std::int32_t>((c.columns >> 3) + 9)) << c.what;
}

// x is rounded down to a multiple of 16, and the width is cut to 10 bits and rounded up. Width 17
// becomes 32, 0x3FF becomes 1024, and 0x410 is first cut to 0x10, which stays 16.
INSTANTIATE_TEST_SUITE_P(
    Cases, FillAlignment,
    ::testing::Values(FillCase{"x 0x3F5, width 1", 0x3F5, 1, 0x3F0, 16},
                      FillCase{"x 0x3F0, width 32 wraps", 0x3F0, 32, 0x3F0, 32},
                      FillCase{"x 17, width 17", 17, 17, 16, 32},
                      FillCase{"width 0x3FF is all of a row", 5, 0x3FF, 0, 1024},
                      FillCase{"width bits above 9 are ignored", 0, 0x410, 0, 16}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return caseName(info.param.what); });

// The height is a 9-bit field, so 512 reads as 0. For a fill that means no rows and only the fixed
// charge, where a copy takes a zero size as all of VRAM.
TEST_F(VramTransferTest, FillOfHeight512DrawsNothing) {
    EXPECT_EQ(costOf({0x02FFFFFF, 0, (512u << 16) | 16}), 2 + 46);
    EXPECT_EQ(pixel(0, 0), 0);
}

TEST_F(VramTransferTest, FillRowsWrapAndIgnoreDrawState) {
    // Turns on mask set and mask test, makes the clip area empty with its first corner at (100,
    // 100) and its last at (0, 0), and sets an x offset of 256. The fill must behave as if none of
    // this were set.
    gp0({0xE6000003, 0xE3000000 | (100 << 10) | 100, 0xE4000000, 0xE5000000 | 0x100});
    pixel(0, 0) = 0x8000;  // protected under the mask test, but a fill ignores it
    const std::int32_t cost = costOf({0x02F88008, (510u << 16) | 0, (4u << 16) | 16});
    const std::uint16_t colour = 0x01 | (0x10 << 5) | (0x1F << 10);  // red 0x08, green 0x80, blue 0xF8
    // Rows 510 and 511 are followed by 0 and 1. The exact comparison also shows that bit 15 stays
    // clear although mask set is on.
    for (std::uint32_t y : {510u, 511u, 0u, 1u}) EXPECT_TRUE(rowFilled(y, 0, 16, colour)) << y;
    EXPECT_EQ(pixel(0, 2), 0);
    EXPECT_EQ(cost, 2 + 46 + 4 * (2 + 9));
}

// With field 0 the even rows are skipped, so of rows 10 to 13 only 11 and 13 are filled, and only
// those two are charged.
TEST_F(VramTransferTest, FillSkipsTheShownFieldsLinesIn480Interlace) {
    gp1(0x08000024);  // 480-line interlace; field_ram_readout 0, display start 0
    const std::int32_t cost = costOf({0x02FFFFFF, (10u << 16), (4u << 16) | 16});
    EXPECT_FALSE(rowFilled(10, 0, 1, 0x7FFF));
    EXPECT_TRUE(rowFilled(11, 0, 16, 0x7FFF));
    EXPECT_FALSE(rowFilled(12, 0, 1, 0x7FFF));
    EXPECT_TRUE(rowFilled(13, 0, 16, 0x7FFF));
    EXPECT_EQ(cost, 2 + 46 + 2 * (2 + 9));

    gp0({0xE1000400});  // drawing to the displayed field allowed: no skip
    costOf({0x02FFFFFF, (20u << 16), (2u << 16) | 16});
    EXPECT_TRUE(rowFilled(20, 0, 16, 0x7FFF));
}

TEST_F(VramTransferTest, UploadOfThreePixelsDiscardsTheLastUpperHalf) {
    pixel(13, 2) = 0x4444;
    // Three pixels need two words, which leaves half a word over.
    gp0({0xA0000000, (2u << 16) | 10, (1u << 16) | 3});
    ASSERT_EQ(state().InCmd, kPhaseUpload);
    gp0({0x22221111, 0x99993333});
    EXPECT_EQ(state().InCmd, kPhaseNone);
    EXPECT_EQ(pixel(10, 2), 0x1111);
    EXPECT_EQ(pixel(11, 2), 0x2222);
    EXPECT_EQ(pixel(12, 2), 0x3333);
    EXPECT_EQ(pixel(13, 2), 0x4444);
    // The spare half must not stay queued, where it could be taken for part of the next command.
    EXPECT_EQ(state().BlitterFIFO.in_count, 0u);
}

// The low half of a data word is the left pixel. The first destination has bit 15 and is kept; the
// second takes 0x0005 with bit 15 added by the mask set.
TEST_F(VramTransferTest, UploadObeysMaskTestAndMaskSet) {
    pixel(0, 0) = 0x8123;
    pixel(1, 0) = 0x0123;
    gp0({0xE6000003, 0xA0000000, 0, (1u << 16) | 2, 0x00050004});
    EXPECT_EQ(pixel(0, 0), 0x8123);
    EXPECT_EQ(pixel(1, 0), 0x8005);
}

// The 2 by 2 rectangle starts at the last pixel of VRAM, so its second column is column 0 and its
// second row is row 0.
TEST_F(VramTransferTest, UploadWrapsAroundVramEdges) {
    gp0({0xA0000000, (511u << 16) | 1023, (2u << 16) | 2, 0x00020001, 0x00040003});
    EXPECT_EQ(pixel(1023, 511), 1);
    EXPECT_EQ(pixel(0, 511), 2);
    EXPECT_EQ(pixel(1023, 0), 3);
    EXPECT_EQ(pixel(0, 0), 4);
    EXPECT_EQ(state().InCmd, kPhaseNone);
}

// Sizes from guest words are masked to VRAM: a zero size is the whole of it, and no bit
// above the size fields widens the transfer.
TEST_F(VramTransferTest, TransferRectanglesStayInsideVram) {
    struct Case {
        std::uint32_t command, size;
        std::uint32_t width, height;
    };
    // Width is cut to 10 bits and height to 9, and a field that ends up 0 means the full 1024 or
    // 512. 0x02FF0000 thus gives a width of 1024 and a height of 0xFF.
    const Case cases[] = {
        {0xA0000000, 0x00000000, 1024, 512},
        {0xA0000000, 0xFFFFFFFF, 1023, 511},
        {0xA0000000, 0x02000400, 1024, 512},
        {0xC0000000, 0x02FF0000, 1024, 0xFF},
        {0xC0000000, 0x02000001, 1, 512},
        {0xC0000000, 0xFFFFFFFF, 1023, 0x1FF},
    };
    for (const Case& c : cases) {
        gp0({c.command, 0xFFFFFFFF, c.size});
        EXPECT_EQ(state().FBRW_W, c.width) << std::hex << c.size;
        EXPECT_EQ(state().FBRW_H, c.height) << std::hex << c.size;
        EXPECT_LE(state().FBRW_X, 1023u);
        // Ends the transfer just set up; otherwise the next case's words would arrive while it is
        // still open.
        gp1(0x01000000);
    }
}

// A height halfword of 0 ends a read-back at once, unlike 0x0200, which the size table above
// expects to be 512 rows.
TEST_F(VramTransferTest, ReadBackOfHeightZeroDoesNotStart) {
    gp0({0xC0000000, 0, 0x00000004});
    EXPECT_EQ(state().InCmd, kPhaseNone);
}

TEST_F(VramTransferTest, TransferSetUpsInvalidateOnlyTheTexelCache) {
    for (std::uint32_t command : {0xA0000000u, 0xC0000000u, 0x80000000u}) {
        state().ClutCacheTag = 0x55;
        state().TexCache[9].tag = 9;
        // The copy takes the last word as its 1 by 1 size. The upload has its size in the zero
        // before it, so there the last word is already pixel data and the transfer stays open
        // until the GP1 word below.
        gp0({command, 0, 0, 0x00010001});
        EXPECT_EQ(state().TexCache[9].tag, kInvalidTag) << std::hex << command;
        EXPECT_EQ(state().ClutCacheTag, 0x55u) << std::hex << command;
        gp1(0x01000000);
    }
}

TEST_F(VramTransferTest, ReadBackStreamsPixelsThenTheLatch) {
    for (std::uint32_t x = 0; x < 5; ++x) pixel(100 + x, 7) = static_cast<std::uint16_t>(0x100 + x);
    gp1(0x10000007);  // latch the GPU version
    gp0({0xC0000000, (7u << 16) | 100, (1u << 16) | 3});
    // Bit 27 says that VRAM data is ready to be read, and bit 26 that the GPU can take a command;
    // during a read-back just the first is set.
    EXPECT_EQ(gpuStat() & (1u << 27), 1u << 27);
    EXPECT_EQ(gpuStat() & (1u << 26), 0u);
    EXPECT_EQ(gpuRead(), 0x01010100u);
    // The last word's upper half is the pixel right of the rectangle.
    EXPECT_EQ(gpuRead(), 0x01030102u);
    EXPECT_EQ(state().InCmd, kPhaseNone);
    EXPECT_EQ(state().DataReadBufferEx, 0x01030102u);
    EXPECT_EQ(gpuStat() & (1u << 27), 0u);
    // With the read-back over, reads return the value latched before it, the GPU version 2.
    EXPECT_EQ(gpuRead(), 2u);
}

// Pixels come out row by row, low half first: (1023, 511) with (0, 511), then (1023, 0) with (0,
// 0).
TEST_F(VramTransferTest, ReadBackWrapsToTheNextRowAndAroundVram) {
    pixel(1023, 511) = 0x11;
    pixel(0, 511) = 0x22;
    pixel(1023, 0) = 0x33;
    pixel(0, 0) = 0x44;
    gp0({0xC0000000, (511u << 16) | 1023, (2u << 16) | 2});
    EXPECT_EQ(gpuRead(), 0x00220011u);
    EXPECT_EQ(gpuRead(), 0x00440033u);
    EXPECT_EQ(state().InCmd, kPhaseNone);
}

// Copies read each chunk of 128 pixels whole before writing it; later chunks and rows read
// what was already written.
TEST_F(VramTransferTest, OverlappingCopyAlongARow) {
    numberRow(0);
    const std::int32_t cost = costOf({0x80000000, 0, 1, (1u << 16) | 256});
    EXPECT_EQ(cost, 2 + 256 * 2);
    EXPECT_EQ(pixel(0, 0), number(0, 0));
    for (std::uint32_t x = 1; x <= 128; ++x) ASSERT_EQ(pixel(x, 0), number(x - 1, 0)) << x;
    // The first chunk wrote columns 1 to 128, so the second finds column 128 already holding the
    // value of column 127 and copies that to 129. The other columns of the second chunk were still
    // untouched when read.
    EXPECT_EQ(pixel(129, 0), number(127, 0));
    for (std::uint32_t x = 130; x <= 256; ++x) ASSERT_EQ(pixel(x, 0), number(x - 1, 0)) << x;
    EXPECT_EQ(pixel(257, 0), number(257, 0));
}

// Row 0 is copied to row 1 before row 1 is read for row 2, so the first row's value arrives in
// both. Column 1 lies outside the one-pixel width and keeps its own.
TEST_F(VramTransferTest, OverlappingCopyDownARow) {
    numberRow(0);
    numberRow(1);
    numberRow(2);
    gp0({0x80000000, 0, (1u << 16), (2u << 16) | 1});
    EXPECT_EQ(pixel(0, 1), number(0, 0));
    EXPECT_EQ(pixel(0, 2), number(0, 0));
    EXPECT_EQ(pixel(1, 1), number(1, 1));
}

TEST_F(VramTransferTest, CopyWrapsAndSizeZeroIsAllOfVram) {
    pixel(1023, 511) = 0x77;
    pixel(0, 511) = 0x66;
    pixel(1023, 0) = 0x55;
    pixel(0, 0) = 0x44;
    gp0({0x80000000, (511u << 16) | 1023, (10u << 16) | 10, (2u << 16) | 2});
    EXPECT_EQ(pixel(10, 10), 0x77);
    EXPECT_EQ(pixel(11, 10), 0x66);
    EXPECT_EQ(pixel(10, 11), 0x55);
    EXPECT_EQ(pixel(11, 11), 0x44);

    // Copies VRAM onto itself, so the cost is what counts: 2 per pixel over 1024 by 512.
    EXPECT_EQ(costOf({0x80000000, 0, 0, 0}), 2 + 1024 * 512 * 2);
}

// Sources without bit 15, so that only the mask set can put it there; a source's own bit 15
// is copied as it stands.
TEST_F(VramTransferTest, CopyObeysMaskTestAndMaskSet) {
    struct Case {
        std::uint32_t maskBits;
        std::uint16_t source[3], destination[3], result[3];
    };
    // Bit 1 of the mask word protects destinations that have bit 15, and bit 0 adds bit 15 to what
    // is written. With both, 0x8000 is kept and 0x0002 arrives as 0x8002; with neither, 0x8000 is
    // overwritten by 0x0001.
    const Case cases[] = {
        {0xE6000003, {0x0001, 0x0002, 0x8003}, {0x8000, 0x0000, 0x0000}, {0x8000, 0x8002, 0x8003}},
        {0xE6000002, {0x0001, 0x0002, 0x8003}, {0x8000, 0x0000, 0x0000}, {0x8000, 0x0002, 0x8003}},
        {0xE6000001, {0x0001, 0x0002, 0x8003}, {0x8000, 0x0000, 0x7FFF}, {0x8001, 0x8002, 0x8003}},
        {0xE6000000, {0x0001, 0x0002, 0x8003}, {0x8000, 0x7FFF, 0x0000}, {0x0001, 0x0002, 0x8003}},
    };
    for (const Case& c : cases) {
        // Source and destination are written anew for each case, since the previous copy has
        // changed row 1.
        for (std::uint32_t x = 0; x < 3; ++x) {
            pixel(x, 0) = c.source[x];
            pixel(x, 1) = c.destination[x];
        }
        gp0({c.maskBits, 0x80000000, 0, (1u << 16), (1u << 16) | 3});
        for (std::uint32_t x = 0; x < 3; ++x)
            EXPECT_EQ(pixel(x, 1), c.result[x]) << std::hex << "mask bits 0x" << c.maskBits << " column " << x;
    }
}

}  // namespace
}  // namespace psx::gpu::test
