// Run-length decoding and dequantization, one halfword at a time, and the order of the blocks.

#include <algorithm>
#include <numeric>

#include "devices/mdec/block.hpp"
#include "mdec_fixture.hpp"

namespace {

using namespace mdec_test;
namespace mdec = psx::mdec;

// Feeds halfwords straight to decodeStep, without the data port or input queue. Progress lives in
// the record behind m(): CoeffIndex is the next stream position and DecodeWB the current block.
class MdecBlockTest : public MdecTest {
protected:
    // A luminance block with T[0] = dcEntry and every other entry acEntry.
    void useTable(std::uint8_t dcEntry, std::uint8_t acEntry) {
        std::fill(std::begin(m().QMatrix[0]), std::end(m().QMatrix[0]), acEntry);
        m().QMatrix[0][0] = dcEntry;
        // Block 2 is the first luminance block; 0 and 1 are Cr and Cb and use QMatrix[1].
        m().DecodeWB = 2;
    }
    // Returns the cost of this halfword alone: 0 inside a block, 512 when it completes one.
    std::uint32_t step(std::uint16_t halfword) {
        std::uint32_t cost = 0;
        mdec::decodeStep(halfword, cost);
        return cost;
    }
};

TEST(MdecZigzag, StartsWithTheTransposedJpegOrderAndIsAPermutation) {
    // JPEG's order with rows and columns swapped: its second entry, 1, is 8 here.
    const std::uint8_t start[8] = {0, 8, 1, 2, 9, 16, 24, 17};
    EXPECT_TRUE(std::equal(std::begin(start), std::end(start), mdec::kZigzag.begin()));
    std::array<std::uint8_t, 64> sorted = mdec::kZigzag;
    // Sorted, a permutation of 0 to 63 must equal its own indices, so a repeated or absent entry
    // shows up.
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 64; ++i) EXPECT_EQ(sorted[i], i);
    EXPECT_EQ(mdec::kZigzag[63], 63);
}

struct DcCase {
    std::uint8_t t0;
    std::int32_t c;
    std::int16_t expected;
};

TEST_F(MdecBlockTest, DcIsScaledWithBiasTowardsZeroAndClamped) {
    // The result is c * T[0] * 16 moved 8 towards zero: 1 * 2 * 16 - 8 = 24. With T[0] = 0 it is c
    // * 32 without the bias, so 3 gives 96. Results are limited to -16384 to 16383.
    const DcCase cases[] = {
        {2, 1, 24},        {2, -1, -24},          {2, 0, 0},           {0, 3, 96},
        {0, -512, -16384}, {255, 511, 16383},     {255, -512, -16384}, {1, 511, 8168},
    };
    for (const DcCase& c : cases) {
        useTable(c.t0, 1);
        // Position 0 makes the next halfword a DC; the previous case left the index at 1.
        m().CoeffIndex = 0;
        EXPECT_EQ(step(dc(5, c.c)), 0u);
        EXPECT_EQ(m().Coeff[0], c.expected) << "T[0]=" << int{c.t0} << " c=" << c.c;
        EXPECT_EQ(m().QScale, 5u);
        EXPECT_EQ(m().CoeffIndex, 1u);
    }
}

// At position 0 the end-of-block code starts nothing. The 1234 shows that the coefficient is not
// even cleared.
TEST_F(MdecBlockTest, FillerBeforeABlockIsSkipped) {
    useTable(2, 1);
    m().Coeff[0] = 1234;
    step(kEndOfBlock);
    EXPECT_EQ(m().CoeffIndex, 0u);
    EXPECT_EQ(m().Coeff[0], 1234);
}

struct AcCase {
    std::uint8_t scale;
    std::uint8_t entry;
    std::int32_t c;
    std::int16_t expected;
};

TEST_F(MdecBlockTest, AcIsScaledByQuantAndScaleWithArithmeticShift) {
    // The shifted product is multiplied by 16 and moved 8 towards zero: -14 * 16 + 8 = -216.
    // Rounding -105 / 8 towards zero would give -13 and so -200.
    const AcCase cases[] = {
        {3, 5, -7, -216},   // (-105 >> 3) = -14
        {3, 5, 7, 200},     // (105 >> 3) = 13
        {0, 5, 3, 96},      // q = 0: c x 32
        {3, 0, -4, -128},   // q = 0 through the table
        {63, 255, 511, 16383},
        {63, 255, -512, -16384},
    };
    for (const AcCase& c : cases) {
        useTable(1, c.entry);
        m().CoeffIndex = 0;
        // The DC's upper six bits set the scale for the AC values that follow.
        step(dc(c.scale, 0));
        step(ac(0, c.c));
        EXPECT_EQ(m().Coeff[mdec::kZigzag[1]], c.expected)
            << "scale " << int{c.scale} << " entry " << int{c.entry} << " c " << c.c;
        EXPECT_EQ(m().CoeffIndex, 2u);
    }
}

TEST_F(MdecBlockTest, RunZeroesSkippedCoefficientsInZigzagOrder) {
    useTable(1, 8);
    // 99 marks entries the decoder has not written.
    std::fill(std::begin(m().Coeff), std::end(m().Coeff), std::int16_t{99});
    step(dc(1, 0));
    step(ac(5, 2));  // zeroes stream positions 1-5, stores at 6
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(m().Coeff[mdec::kZigzag[k]], 0) << k;
    // The value is 24 as well, by coincidence: (2 * 8 * 1) >> 3 = 2, then 2 * 16 - 8 = 24.
    EXPECT_EQ(m().Coeff[24], 24) << "stream position 6 is matrix position 24";
    EXPECT_EQ(m().CoeffIndex, 7u);
    EXPECT_EQ(m().Coeff[mdec::kZigzag[7]], 99) << "untouched beyond the run";
}

TEST_F(MdecBlockTest, RunPastTheEndCompletesTheBlockWithoutStoring) {
    useTable(1, 8);
    step(dc(1, 0));
    // From position 1 a run of 63 leads to 64, one past the last. This is not the end code, which
    // is run 63 with value -512.
    const std::uint32_t cost = step(ac(63, 5));
    EXPECT_EQ(cost, 512u);
    EXPECT_EQ(m().CoeffIndex, 0u);
    EXPECT_EQ(m().Coeff[63], 0);
}

TEST_F(MdecBlockTest, EndOfBlockZeroesTheRestAndCompletes) {
    useTable(1, 8);
    m().Command = kDecode | kDepth8;
    std::fill(std::begin(m().Coeff), std::end(m().Coeff), std::int16_t{99});
    step(dc(1, 4));
    step(ac(0, 1));
    EXPECT_EQ(step(kEndOfBlock), 512u);
    EXPECT_EQ(m().CoeffIndex, 0u);
    // Starts at 2 because the DC and one AC filled positions 0 and 1.
    for (int k = 2; k < 64; ++k) EXPECT_EQ(m().Coeff[mdec::kZigzag[k]], 0) << k;
    // 64 pixels of 8 bits are 16 words.
    EXPECT_EQ(m().PixelBufferCount32, 16u);
    EXPECT_EQ(m().DecodeWB, 2u) << "monochrome stays on the luminance block";
}

TEST_F(MdecBlockTest, SixtyFourCoefficientsCompleteABlock) {
    useTable(1, 8);
    m().Command = kDecode | kDepth4;
    step(dc(1, 1));
    std::uint32_t cost = 0;
    // With the DC these make 64 coefficients, so the block ends without an end code and the 512 is
    // charged once over the whole loop.
    for (int k = 1; k < 64; ++k) cost += step(ac(0, 1));
    EXPECT_EQ(cost, 512u);
    EXPECT_EQ(m().CoeffIndex, 0u);
    EXPECT_EQ(m().PixelBufferCount32, 8u);
}

TEST_F(MdecBlockTest, ColourBlocksArriveAsCrCbThenFourLuminanceBlocks) {
    setStandardScale();
    std::fill(std::begin(m().QMatrix[0]), std::end(m().QMatrix[0]), std::uint8_t{1});
    std::fill(std::begin(m().QMatrix[1]), std::end(m().QMatrix[1]), std::uint8_t{1});
    m().Command = kDecode | kDepth24;
    m().DecodeWB = 0;
    const std::int32_t values[6] = {40, -30, 200, -300, 100, 450};
    // With a table entry of 1, c dequantizes to 16c moved 8 towards zero, and the transform
    // divides that by about 128: 40 gives 632 and then 5.
    const std::int8_t flat[6] = {5, -4, 25, -37, 12, 56};
    for (int b = 0; b < 6; ++b) {
        // Reset so that the count below belongs to this block alone.
        m().PixelBufferCount32 = 0;
        step(dc(1, values[b]));
        step(kEndOfBlock);
        // Chroma blocks are only kept for later; a luminance block yields 64 pixels of 3 bytes, or
        // 48 words.
        EXPECT_EQ(m().PixelBufferCount32, b < 2 ? 0u : 48u) << "block " << b;
        EXPECT_EQ(m().DecodeWB, (b + 1) % 6u);
        if (b >= 2) EXPECT_EQ(m().block_y[3][3], flat[b]);
    }
    // Read after all six blocks, so the luminance blocks must have left the chroma in place.
    EXPECT_EQ(m().block_cr[7][0], flat[0]);
    EXPECT_EQ(m().block_cb[0][7], flat[1]);
}

TEST_F(MdecBlockTest, ChromaBlocksUseTheChromaTable) {
    // The tables differ so that the wrong one shows: the luminance entry would give 3 * 2 * 16 - 8
    // = 88.
    m().QMatrix[0][0] = 2;
    m().QMatrix[1][0] = 0;
    m().DecodeWB = 0;
    step(dc(1, 3));
    EXPECT_EQ(m().Coeff[0], 96) << "chroma T[0] = 0 gives c x 32";
}

struct WrapCase {
    std::int32_t in, out;
};

TEST(MdecClamp, ValuesWrapToNineBitsThenClampToAByte) {
    // Wrapping comes first: 300 becomes 300 - 512 = -212 and clamps to -128, while -257 becomes
    // 255 and clamps to 127.
    const WrapCase cases[] = {{127, 127}, {128, 127}, {255, 127}, {256, -128}, {300, -128},
                              {511, -1},  {512, 0},   {-128, -128}, {-129, -128}, {-257, 127}};
    for (const WrapCase& c : cases) EXPECT_EQ(mdec::wrapAndClampSigned9(c.in), c.out) << c.in;
}

}  // namespace
