// The A0 library routines on guest memory: conversion, strings, memory and random numbers.

#include <gtest/gtest.h>

#include "bios_machine.hpp"
#include "hle/bios_library.hpp"

namespace {

using bios_test::kData;

// Inherits the machine, so a test reaches guest memory through core and issues a BIOS call with
// call(table, number, arguments...), which yields the routine's result.
struct LibraryFixture : testing::Test, bios_test::BiosMachine {};

TEST_F(LibraryFixture, RandomNumbersFollowTheSeedWordInGuestMemory) {
    core.write32(psx::hle::kRandomSeedAddress, 1, psx::InvalidationSource::Debugger);
    // The result is bits 16 to 30 of seed * 1103515245 + 12345. For seed 1 that sum is 1103527590,
    // which gives 16838. The generator's state is the guest word itself, so each call continues
    // from the one before.
    EXPECT_EQ(call('A', 0x2F), 16838u);
    EXPECT_EQ(call('A', 0x2F), 5758u);
    EXPECT_EQ(call('A', 0x2F), 10113u);
    EXPECT_EQ(call('A', 0x30, 5), 0u);
    EXPECT_EQ(core.read32(psx::hle::kRandomSeedAddress), 5u);
    EXPECT_EQ(call('A', 0x2F), 18655u);
}

TEST_F(LibraryFixture, DecimalConversionSkipsBlanksTakesASignAndStopsAtTheFirstNonDigit) {
    struct Case {
        const char* text;
        std::uint32_t value;
    };
    // "4294967297" is 2^32 + 1 and wraps to 1. In "- 5" the blank after the sign already counts as
    // a non-digit, so no digit is taken and the result is 0.
    for (const Case c : {Case{"  -12x", 0xFFFFFFF4}, Case{"\t\n+7", 7}, Case{"abc", 0}, Case{"4294967297", 1},
                         Case{"- 5", 0}}) {
        putString(kData, c.text);
        EXPECT_EQ(call('A', 0x10, kData), c.value) << c.text;
        EXPECT_EQ(call('A', 0x11, kData), c.value) << c.text;
    }
}

TEST_F(LibraryFixture, StringComparisonsSubtractUnsignedBytes) {
    putString(kData, "abc");
    putString(kData + 0x10, "abd");
    // The byte 0xF0 has to count as 240: 240 - 99 = 141. Read as a signed char it would be -16 and
    // turn the order round.
    putString(kData + 0x20, "ab\xF0");
    putString(kData + 0x30, "ab");
    EXPECT_EQ(static_cast<std::int32_t>(call('A', 0x17, kData, kData + 0x10)), -1);
    EXPECT_EQ(static_cast<std::int32_t>(call('A', 0x17, kData + 0x20, kData)), 0xF0 - 'c');
    // The shorter string takes part with its terminating NUL, so the difference is 0 - 99.
    EXPECT_EQ(static_cast<std::int32_t>(call('A', 0x17, kData + 0x30, kData)), -'c');
    EXPECT_EQ(call('A', 0x17, kData, kData), 0u);
    // A limit of 2 ends before the differing third byte; with 3, 'c' - 'd' gives -1. A limit of 0
    // compares nothing and answers 0.
    EXPECT_EQ(call('A', 0x18, kData, kData + 0x10, 2), 0u);
    EXPECT_EQ(static_cast<std::int32_t>(call('A', 0x18, kData, kData + 0x10, 3)), -1);
    EXPECT_EQ(call('A', 0x18, kData, kData + 0x10, 0), 0u);
    // memcmp goes past NUL bytes
    EXPECT_EQ(static_cast<std::int32_t>(call('A', 0x1A, kData + 0x30, kData, 3)), -'c');
    EXPECT_EQ(call('A', 0x1A, kData, kData + 0x10, 2), 0u);
}

TEST_F(LibraryFixture, StringCopyAppendAndLength) {
    putString(kData, "ab");
    putString(kData + 0x10, "cde");
    EXPECT_EQ(call('A', 0x15, kData, kData + 0x10), kData);
    EXPECT_EQ(readString(kData), "abcde");
    EXPECT_EQ(call('A', 0x1B, kData), 5u);
    EXPECT_EQ(call('A', 0x19, kData + 0x20, kData), kData + 0x20);
    EXPECT_EQ(readString(kData + 0x20), "abcde");
}

TEST_F(LibraryFixture, UpperCaseChangesOnlyLowerCaseLetters) {
    EXPECT_EQ(call('A', 0x25, 0x61), 0x41u);
    EXPECT_EQ(call('A', 0x25, 0x7A), 0x5Au);
    EXPECT_EQ(call('A', 0x25, 0x7B), 0x7Bu);
    // The argument is not cut to a byte first: 0x161 has the low byte of 'a' but comes back
    // unchanged.
    EXPECT_EQ(call('A', 0x25, 0x161), 0x161u);
}

TEST_F(LibraryFixture, OverlappingMovesKeepTheSourceBytesForwardCopiesDoNot) {
    // Both numbers must handle overlap in either direction, so each is tried with the destination
    // above and below the source.
    for (const std::uint8_t number : {std::uint8_t{0x27}, std::uint8_t{0x2C}}) {
        putString(kData, "abcdef");
        EXPECT_EQ(call('A', number, kData + 1, kData, 5), kData + 1);
        EXPECT_EQ(readString(kData), "aabcde") << int(number);
        putString(kData, "abcdef");
        call('A', number, kData, kData + 1, 5);
        EXPECT_EQ(readString(kData), "bcdeff") << int(number);
    }
    putString(kData, "abcdef");
    // Copying upwards byte by byte reads what it has just written, so the first 'a' spreads over
    // all five destination bytes.
    call('A', 0x2A, kData + 1, kData, 5);
    EXPECT_EQ(readString(kData), "aaaaaa");
}

TEST_F(LibraryFixture, FillsWriteExactlyTheirCount) {
    putString(kData, "abcdef");
    // Only the low byte of the fill value counts: 0x178 writes 0x78, which is 'x'.
    EXPECT_EQ(call('A', 0x2B, kData + 1, 0x178, 3), kData + 1);
    EXPECT_EQ(readString(kData), "axxxef");
    // Clears one byte, which ends the string at offset 4. The 'f' behind it must remain.
    EXPECT_EQ(call('A', 0x28, kData + 4, 1), kData + 4);
    EXPECT_EQ(readString(kData), "axxx");
    EXPECT_EQ(core.read8(kData + 5), 'f');
}

TEST_F(LibraryFixture, NumbersWithoutARoutineAreNotLibraryCalls) {
    for (std::uint32_t n : {0x12u, 0x13u, 0x14u, 0x16u, 0x1Cu, 0x24u, 0x26u, 0x29u, 0x2Du, 0x2Eu, 0x0Fu, 0x31u})
        EXPECT_EQ(psx::hle::a0StringTable(n), nullptr) << n;
    // A0:0x2F works as a library call in the tests above, yet isServedCall answers false for it.
    // The same number in table B answers true, so the table letter matters as well.
    EXPECT_FALSE(bios.isServedCall('A', 0x2F));
    EXPECT_TRUE(bios.isServedCall('A', 0x33));
    EXPECT_TRUE(bios.isServedCall('B', 0x2F));
}

}  // namespace
