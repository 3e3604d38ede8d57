/*
 * Checks the register file as software sees it, through writeData, readData, writeControl and
 * readControl, and compares that with the raw banks where the stored form differs from the one
 * read back. It covers extension, the screen FIFO, registers derived from others and the flag
 * word. The last tests cover which context the free functions act on and the FIFO of float
 * companions.
 */
#include <gtest/gtest.h>

#include "gte_fixture.hpp"

namespace psx::gte::testing {
namespace {

using GteRegisters = GteFixture;

TEST_F(GteRegisters, DataWritesExtendOrKeepAsEachRegisterHolds) {
    struct Case {
        std::uint32_t n, written, stored;
    };
    // Three behaviours: registers 0, 6, 23 and 27 keep the whole word, 1, 3, 8 and 11 sign-extend
    // the low half, and 7, 16 and 19 zero-extend it.
    const Case cases[] = {
        {0, 0x8001FFFF, 0x8001FFFF},  {1, 0x12348000, 0xFFFF8000}, {3, 0x00017FFF, 0x00007FFF},
        {6, 0xAABBCCDD, 0xAABBCCDD},  {7, 0xFFFF8001, 0x00008001}, {8, 0x0000F000, 0xFFFFF000},
        {11, 0x00018000, 0xFFFF8000}, {16, 0xFFFFFFFF, 0x0000FFFF}, {19, 0x12345678, 0x00005678},
        {23, 0xDEADBEEF, 0xDEADBEEF}, {27, 0x80000000, 0x80000000},
    };
    for (const Case& c : cases) {
        writeData(c.n, c.written);
        EXPECT_EQ(readData(c.n), c.stored) << "register " << c.n;
    }
}

TEST_F(GteRegisters, ScreenFifoPushesOnSxypAndMirrorsSxy2) {
    writeData(12, 0x1);
    writeData(13, 0x2);
    writeData(14, 0x3);
    EXPECT_EQ(readData(15), 0x3u);
    // Writes to 12, 13 and 14 land in place; only a write to 15 shifts the queue and drops the
    // oldest entry.
    writeData(15, 0x4);
    EXPECT_EQ(readData(12), 0x2u);
    EXPECT_EQ(readData(13), 0x3u);
    EXPECT_EQ(readData(14), 0x4u);
    EXPECT_EQ(readData(15), 0x4u);
}

TEST_F(GteRegisters, LeadingBitCountFollowsTheSignBit) {
    // Counts the leading bits equal to the sign bit, itself included: 0x80000000 gives 1, while 0
    // and 0xFFFFFFFF give 32.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0x00001234, 19}, {0xFFFFFFFF, 32}, {0, 32}, {0x80000000, 1}, {0xFFFF0000, 16}, {1, 31}};
    for (const auto& [value, count] : cases) {
        writeData(30, value);
        EXPECT_EQ(readData(30), value);
        EXPECT_EQ(readData(31), count) << std::hex << value;
    }
    // The last case left the count at 31, so the 7 would show if it were stored.
    writeData(31, 7);
    EXPECT_EQ(readData(31), 31u) << "LZCR is read-only";
}

TEST_F(GteRegisters, IrgbExpandsToIrAndOrgbPacksItBack) {
    // Each 5-bit field is shifted left by 7, so 31 becomes 0xF80; reading packs it back with a
    // shift by 7 and a limit of 0 to 31.
    writeData(28, 0x7FFF);
    EXPECT_EQ(irValue(1), 0xF80);
    EXPECT_EQ(irValue(2), 0xF80);
    EXPECT_EQ(irValue(3), 0xF80);
    EXPECT_EQ(readData(28), 0x7FFFu);
    EXPECT_EQ(readData(29), 0x7FFFu);
    EXPECT_EQ(data(28), 0u) << "IRGB itself is not stored";

    writeData(9, 0xFFFF);       // IR1 negative: red 0
    writeData(10, 0x1000);      // above 0xF80: 31
    writeData(11, 0x0285);      // 0x285 >> 7 = 5
    EXPECT_EQ(readData(29), 0u | 31u << 5 | 5u << 10);
    writeData(29, 0x1234);
    EXPECT_EQ(irValue(1), -1) << "ORGB writes are ignored";
}

TEST_F(GteRegisters, HalfwordControlRegistersKeepTheirHighHalfAndReadSignExtended) {
    writeControl(26, 0x7FFF);
    EXPECT_EQ(readControl(26), 0x00007FFFu);
    writeControl(26, 0x8000);
    EXPECT_EQ(readControl(26), 0xFFFF8000u);
    EXPECT_EQ(control(26) & 0xFFFF, 0x8000u);
    for (std::uint32_t n : {4u, 12u, 20u, 27u, 29u, 30u}) {
        // Planted directly, since writeControl changes only the low half; the read then ignores
        // these bits and extends the low half.
        control(n) = 0xABCD0000;
        writeControl(n, 0x12340001);
        EXPECT_EQ(control(n), 0xABCD0001u) << "register " << n;
        EXPECT_EQ(readControl(n), 0x00000001u) << "register " << n;
    }
    writeControl(28, 0x80000001);
    EXPECT_EQ(readControl(28), 0x80000001u) << "DQB keeps all 32 bits";
}

TEST_F(GteRegisters, FlagWriteKeepsBits12To30AndDerivesTheErrorBit) {
    // Bit 12 and bits 19 to 21 raise no error, bits 13 and 30 do. A written bit 31 is dropped, as
    // it only follows from the others.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0x00000FFF, 0}, {0x00001000, 0x00001000}, {0x00002000, 0x80002000},
        {0x00380000, 0x00380000}, {0x80000000, 0}, {0x40000000, 0xC0000000}};
    for (const auto& [written, stored] : cases) {
        writeControl(31, written);
        EXPECT_EQ(readControl(31), stored) << std::hex << written;
    }
}

TEST_F(GteRegisters, RegisterNumbersWrapAtThirtyTwo) {
    writeData(32 + 6, 0x11223344);
    EXPECT_EQ(readData(6), 0x11223344u);
    writeControl(32 + 5, 77);
    EXPECT_EQ(readControl(5), 77u);
}

TEST(GteSelection, TheDefaultContextIsSelectedWhenNoneIs) {
    select(nullptr);
    Context& fallback = current();
    EXPECT_EQ(fallback.dataRegs, &fallback.regs[0]);
    EXPECT_EQ(fallback.controlRegs, &fallback.regs[1]);
    Context own;
    select(&own);
    writeData(6, 5);
    EXPECT_EQ(own.regs[0][6], 5u);
    EXPECT_NE(&current(), &fallback);
    // Deselects own before it goes out of scope, and shows that the same default object comes
    // back.
    select(nullptr);
    EXPECT_EQ(&current(), &fallback);
}

TEST_F(GteRegisters, PushPreciseShiftsTowardTheOldest) {
    pushPrecise(1, 2, 3);
    // Set after the push, so the next one must carry bias 9 along to entry 1 and clear both fields
    // in the new entry 2.
    context.precise[2].bias = 9;
    context.precise[2].tag = 9;
    pushPrecise(4, 5, 6);
    EXPECT_EQ(context.precise[1].x, 1.0f);
    EXPECT_EQ(context.precise[1].bias, 9.0f);
    EXPECT_EQ(context.precise[2].x, 4.0f);
    EXPECT_EQ(context.precise[2].depth, 6.0f);
    EXPECT_EQ(context.precise[2].bias, 0.0f);
    EXPECT_EQ(context.precise[2].tag, 0u);
}

}  // namespace
}  // namespace psx::gte::testing
