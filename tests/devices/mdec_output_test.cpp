// A known macroblock through the whole decoder, in every output depth, and the DMA reordering
// of its rows.

#include "mdec_fixture.hpp"

namespace {

using namespace mdec_test;
namespace mdec = psx::mdec;

class MdecOutputTest : public MdecTest {
protected:
    MdecOutputTest() {
        setQuantTables(1, 8);
        setStandardScale();
    }

    // Cr, Cb, then the four luminance blocks: flat blocks of 5, -4 and 25, -37, 12, 56.
    static std::vector<std::uint16_t> flatMacroblock() {
        std::vector<std::uint16_t> halves;
        for (std::int32_t c : {40, -30, 200, -300, 100, 450}) {
            halves.push_back(dc(1, c));
            halves.push_back(kEndOfBlock);
        }
        return halves;
    }
    // The four luminance blocks alone, for the monochrome depths.
    static std::vector<std::uint16_t> flatLuminance() {
        std::vector<std::uint16_t> halves = flatMacroblock();
        halves.erase(halves.begin(), halves.begin() + 4);
        return halves;
    }
};

struct DepthCase {
    const char* name;
    std::uint32_t command;
    bool colour;
    std::uint32_t wordsPerBlock;
    std::uint32_t blockWords[4];  // every word of each block, for the flat macroblock
};

TEST_F(MdecOutputTest, FlatMacroblockInEveryDepth) {
    const DepthCase cases[] = {
        {"4-bit unsigned", kDecode | kDepth4, false, 8, {0xAAAAAAAA, 0x66666666, 0x99999999, 0xCCCCCCCC}},
        {"4-bit signed", kDecode | kDepth4 | kSigned, false, 8, {0x22222222, 0xEEEEEEEE, 0x11111111, 0x44444444}},
        {"8-bit unsigned", kDecode | kDepth8, false, 16, {0x99999999, 0x5B5B5B5B, 0x8C8C8C8C, 0xB8B8B8B8}},
        {"8-bit signed", kDecode | kDepth8 | kSigned, false, 16, {0x19191919, 0xDBDBDBDB, 0x0C0C0C0C, 0x38383838}},
        {"15-bit unsigned", kDecode | kDepth15, true, 32, {0x4A744A74, 0x2D6C2D6C, 0x46324632, 0x5AF85AF8}},
        {"15-bit signed with mask bit", kDecode | kDepth15 | kSigned | kMaskBit, true, 32,
         {0x88648864, 0xEF7CEF7C, 0x84228422, 0x98E898E8}},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<OutputWord> out = decode(c.command, c.colour ? flatMacroblock() : flatLuminance());
        ASSERT_EQ(out.size(), 4 * c.wordsPerBlock);
        for (std::uint32_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i].word, c.blockWords[i / c.wordsPerBlock]) << "word " << i;
    }
}

TEST_F(MdecOutputTest, FlatMacroblockIn24BitPacksRgbBytes) {
    // Unsigned bytes per block: A0 97 92, 62 59 54, 93 8A 85, BF B6 B1.
    const std::uint8_t rgb[4][3] = {{0xA0, 0x97, 0x92}, {0x62, 0x59, 0x54}, {0x93, 0x8A, 0x85}, {0xBF, 0xB6, 0xB1}};
    const std::vector<OutputWord> out = decode(kDecode | kDepth24, flatMacroblock());
    ASSERT_EQ(out.size(), 4u * 48);
    for (std::uint32_t i = 0; i < out.size(); ++i) {
        for (std::uint32_t b = 0; b < 4; ++b) {
            const std::uint32_t byteIndex = (i % 48) * 4 + b;
            ASSERT_EQ((out[i].word >> (8 * b)) & 0xFF, rgb[i / 48][byteIndex % 3]) << "word " << i << " byte " << b;
        }
    }
}

TEST_F(MdecOutputTest, EachLuminanceBlockTakesChromaFromItsQuadrant) {
    // Cr varies down the rows, Cb across the columns; first and last pixel of each block, signed.
    const std::vector<std::uint16_t> halves = {dc(1, 20),   ac(1, 60),  kEndOfBlock, dc(1, -10), ac(0, 70),
                                               kEndOfBlock, dc(1, 200), kEndOfBlock, dc(1, -300), kEndOfBlock,
                                               dc(1, 100),  kEndOfBlock, dc(1, 450), kEndOfBlock};
    const std::uint32_t expected[4][2] = {{0x2D0C2B, 0x1B1520}, {0xD4D3ED, 0xC4DCE2}, {0x20080C, 0x0E1101}, {0x313938, 0x21422D}};
    const std::vector<OutputWord> out = decode(kDecode | kDepth24 | kSigned, halves);
    ASSERT_EQ(out.size(), 4u * 48);
    for (int block = 0; block < 4; ++block) {
        const OutputWord* words = &out[block * 48];
        const std::uint32_t first = words[0].word & 0xFFFFFF;
        const std::uint32_t last = words[47].word >> 8;
        EXPECT_EQ(first, expected[block][0]) << "block " << block;
        EXPECT_EQ(last, expected[block][1]) << "block " << block;
    }
}

TEST_F(MdecOutputTest, BlackIs0x80SignedAnd0x00Unsigned) {
    setQuantTables(4, 8);
    const std::vector<std::uint16_t> black = {dc(1, 0),    kEndOfBlock, dc(1, 0),    kEndOfBlock,
                                              dc(1, -511), kEndOfBlock, dc(1, -511), kEndOfBlock,
                                              dc(1, -511), kEndOfBlock, dc(1, -511), kEndOfBlock};
    EXPECT_EQ(decode(kDecode | kDepth24 | kSigned, black)[0].word, 0x80808080u);
    EXPECT_EQ(decode(kDecode | kDepth24, black)[0].word, 0u);
}

TEST_F(MdecOutputTest, OutputOffsetsPlaceBlockRowsInSixteenPixelRows) {
    struct Case {
        std::uint32_t command;
        std::int32_t wordsPerRow;
    };
    for (const Case c : {Case{kDecode | kDepth15, 4}, Case{kDecode | kDepth24, 6}}) {
        const std::vector<OutputWord> out = decode(c.command, flatMacroblock());
        const std::int32_t w = c.wordsPerRow;
        ASSERT_EQ(out.size(), static_cast<std::size_t>(4 * 8 * w));
        // Where each word lands, relative to the channel's start, in a 16-pixel-wide area.
        for (std::size_t i = 0; i < out.size(); ++i) {
            const auto running = static_cast<std::int32_t>(i);
            const std::int32_t block = running / (8 * w), row = running / w % 8, column = running % w;
            const std::int32_t target = ((block / 2) * 8 + row) * 2 * w + (block % 2) * w + column;
            ASSERT_EQ(static_cast<std::int32_t>(running + static_cast<std::int32_t>(out[i].offset)), target)
                << "word " << i << " at " << w << " words per row";
        }
    }
}

// Flat blocks with a DC table entry of 2 and the standard scale: the DC value c dequantizes to
// 32c - 8 (32c + 8 when negative) and the two passes of the transform bring it to about c / 4:
// c = 411 gives 103, 475 gives 119, 479 gives 120, 507 gives 127, -512 gives -128; 200 gives
// 50, -7 gives -2 and 11 gives 3.

TEST_F(MdecOutputTest, FourBitPixelsClampAt119) {
    setQuantTables(2, 8);
    std::vector<std::uint16_t> halves;
    for (std::int32_t c : {411, 475, 479, 507, -512}) {
        halves.push_back(dc(1, c));
        halves.push_back(kEndOfBlock);
    }
    // The top nibble of min(Y, 119) + 8: 111, 127, 127, 127 and -120; unsigned flips bit 3.
    const std::uint32_t nibbles[5] = {0x6, 0x7, 0x7, 0x7, 0x8};
    for (const bool isSigned : {true, false}) {
        const std::vector<OutputWord> out = decode(kDecode | kDepth4 | (isSigned ? kSigned : 0), halves);
        ASSERT_EQ(out.size(), 5u * 8);
        for (std::uint32_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i].word, (nibbles[i / 8] ^ (isSigned ? 0 : 0x8)) * 0x11111111u)
                << (isSigned ? "signed" : "unsigned") << " word " << i;
    }
}

TEST_F(MdecOutputTest, GreenDropsTheLowBitsOfTheBlueProduct) {
    setQuantTables(2, 8);
    const std::vector<std::uint16_t> halves = {dc(1, 11),  kEndOfBlock, dc(1, -7),  kEndOfBlock,
                                               dc(1, 200), kEndOfBlock, dc(1, 200), kEndOfBlock,
                                               dc(1, 200), kEndOfBlock, dc(1, 200), kEndOfBlock};
    // Y 50, Cb -2, Cr 3. R = 50 + ((359 * 3 + 128) >> 8) = 54. B = 50 + ((454 * -2 + 128) >> 8)
    // = 46. G = 50 + (((176 & ~31) + (-549 & ~7) + 128) >> 8) = 50 + (-264 >> 8) = 48, where the
    // unmasked 176 would give 49.
    const std::vector<OutputWord> out = decode(kDecode | kDepth24 | kSigned, halves);
    ASSERT_EQ(out.size(), 4u * 48);
    const std::uint8_t rgb[3] = {54, 48, 46};
    for (std::uint32_t i = 0; i < out.size(); ++i)
        for (std::uint32_t b = 0; b < 4; ++b)
            ASSERT_EQ((out[i].word >> (8 * b)) & 0xFF, rgb[((i % 48) * 4 + b) % 3]) << "word " << i << " byte " << b;
}

TEST_F(MdecOutputTest, MonochromeOutputIsNotReordered) {
    for (const OutputWord& word : decode(kDecode | kDepth8, flatLuminance())) ASSERT_EQ(word.offset, 0u);
}

}  // namespace
