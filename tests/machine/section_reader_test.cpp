// A section payload written with the byte writer reads back value for value; reads past the end
// keep what they found and leave the reader failed for good.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine/section_reader.hpp"

namespace {

using psx::state::SectionReader;

// Fixes the exact bytes as well as the round trip, since a writer and reader that shared the same
// wrong byte order would still agree with each other.
TEST(SectionReader, WriterAndReaderAgreeOnLittleEndianBytes) {
    std::vector<std::uint8_t> out;
    out.push_back(0xAB);
    psx::state::putU16(out, 0x1234);
    psx::state::putU32(out, 0xDEADBEEF);
    psx::state::putU64(out, 0x0102030405060708ull);
    psx::state::putBool(out, true);
    psx::state::putBool(out, false);
    const std::vector<std::uint8_t> blob{9, 8, 7};
    // A blob is its length as a 32-bit number followed by its bytes, here 3, 0, 0, 0 and then 9,
    // 8, 7.
    psx::state::putBlob(out, blob);
    const std::vector<std::uint8_t> expected{0xAB, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 8, 7, 6, 5, 4, 3, 2, 1,
                                             1,    0,    3,    0,    0,    0,    9,    8, 7};
    EXPECT_EQ(out, expected);

    SectionReader in(out);
    EXPECT_EQ(in.readU8(), 0xAB);
    EXPECT_EQ(in.readU16(), 0x1234);
    EXPECT_EQ(in.readU32(), 0xDEADBEEFu);
    EXPECT_EQ(in.readU64(), 0x0102030405060708ull);
    // Bools are written as one byte, 1 or 0, and are read back here as plain bytes.
    EXPECT_EQ(in.readU8(), 1);
    EXPECT_EQ(in.readU8(), 0);
    std::vector<std::uint8_t> read;
    EXPECT_TRUE(in.readBlob(read));
    EXPECT_EQ(read, blob);
    EXPECT_TRUE(in.ok);
    EXPECT_EQ(in.remaining(), 0u);
    std::string error;
    EXPECT_TRUE(in.finish("gpu", error));
    EXPECT_EQ(error, "");
}

TEST(SectionReader, AShortReadKeepsTheBytesItFoundAndFailsForGood) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        int width;
        std::uint64_t expected;
    };
    // Bytes that are not there count as zero in the high places: three bytes read as a 32-bit
    // value give 0x00332211. An empty payload gives 0.
    const Case cases[] = {
        {{0x11}, 2, 0x11},
        {{0x11, 0x22, 0x33}, 4, 0x332211},
        {{1, 2, 3, 4, 5, 6, 7}, 8, 0x07060504030201},
        {{1, 2, 3}, 8, 0x030201},
        {{}, 1, 0},
    };
    for (const Case& c : cases) {
        SectionReader in(c.bytes);
        std::uint64_t value = 0;
        switch (c.width) {
        case 1: value = in.readU8(); break;
        case 2: value = in.readU16(); break;
        case 4: value = in.readU32(); break;
        default: value = in.readU64(); break;
        }
        EXPECT_EQ(value, c.expected) << c.width;
        EXPECT_FALSE(in.ok);
        EXPECT_EQ(in.position, c.bytes.size());
    }

    const std::vector<std::uint8_t> bytes{1, 2, 3, 4, 5, 6};
    SectionReader in(bytes);
    in.readU32();
    in.readU32();  // two of four bytes there
    // The first read took four bytes and the second the remaining two, so the position is 6. Later
    // reads must return 0 without moving it.
    const std::uint64_t failedAt = in.position;
    EXPECT_EQ(in.readU8(), 0);
    EXPECT_EQ(in.readU64(), 0u);
    EXPECT_EQ(in.position, failedAt);
    std::string error;
    // The six bytes were all consumed, so the count alone would look right; finish() still refuses
    // because an earlier read failed.
    EXPECT_FALSE(in.finish("timing", error));
    EXPECT_EQ(error, "the timing section is 6 bytes and did not decode (6 consumed)");
}

TEST(SectionReader, ABlobLongerThanThePayloadLeavesTheVectorAsItWas) {
    std::vector<std::uint8_t> bytes;
    // Announces four bytes where three follow. The 42 in the target vector shows that nothing is
    // copied before the length is known to fit.
    psx::state::putU32(bytes, 4);
    bytes.insert(bytes.end(), {1, 2, 3});
    SectionReader in(bytes);
    std::vector<std::uint8_t> kept{42};
    EXPECT_FALSE(in.readBlob(kept));
    EXPECT_EQ(kept, std::vector<std::uint8_t>{42});
    EXPECT_FALSE(in.ok);

    // Here the length itself is cut short, with two of its four bytes present. The partial value 2
    // must not be used as a length.
    const std::vector<std::uint8_t> noLength{2, 0};
    SectionReader cut(noLength);
    EXPECT_FALSE(cut.readBlob(kept));
    EXPECT_EQ(kept, std::vector<std::uint8_t>{42});
}

TEST(SectionReader, LayoutByteIsCheckedFirst) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool accepted;
        std::string error;
    };
    // The first case has a byte after the layout, which is not looked at. 200 has to be printed as
    // a number and not as a character. An empty payload reads as layout 0, so it is refused with
    // the same message as a wrong layout.
    const Case cases[] = {
        {{8, 1}, true, ""},
        {{7}, false, "gte section layout 7, this build writes 8"},
        {{200}, false, "gte section layout 200, this build writes 8"},
        {{}, false, "gte section layout 0, this build writes 8"},
    };
    for (const Case& c : cases) {
        SectionReader in(c.bytes);
        std::string error;
        EXPECT_EQ(in.expectLayout("gte", 8, error), c.accepted);
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
