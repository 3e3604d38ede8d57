/*
 * Checks the CRC-32C function against fixed message and checksum pairs, then against a slow
 * bitwise computation on random messages. The random part feeds each message both whole and in two
 * pieces, where the result of the first piece is the starting value for the second. Callers always
 * start from 0.
 */
#include "support/crc32c.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// One bit at a time, straight from the polynomial: an independent twin of the table-driven code.
std::uint32_t bitwise(const Bytes& bytes) {
    // Starting with all ones and inverting at the end makes a message of no bytes give 0.
    std::uint32_t crc = 0xFFFFFFFF;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        // Bits leave at the low end, so the constant is the CRC-32C polynomial in reversed bit
        // order.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0x82F63B78u : 0u);
    }
    return ~crc;
}

Bytes ascending(std::uint8_t first, int step) {
    Bytes out(32);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(first + step * static_cast<int>(i));
    return out;
}

TEST(Crc32c, PublishedExamplesGiveTheirValues) {
    constexpr std::string_view kDigits = "123456789";
    const struct {
        const char* what;
        Bytes bytes;
        std::uint32_t crc;
    } cases[] = {
        {"the check string", Bytes(kDigits.begin(), kDigits.end()), 0xE3069283},
        {"nothing", {}, 0},
        {"32 zeros", Bytes(32, 0x00), 0x8A9136AA},
        {"32 ones", Bytes(32, 0xFF), 0x62A8AB43},
        {"0 to 31", ascending(0, 1), 0x46DD794E},
        {"31 to 0", ascending(31, -1), 0x113FDB5C},
    };
    for (const auto& c : cases) EXPECT_EQ(psx::host::crc32c(0, c.bytes), c.crc) << c.what;
}

// Lengths and splits on every side of the eight-byte steps, from any alignment.
TEST(Crc32c, AnySplitOfAnyMessageGivesTheValueOfTheWhole) {
    // A fixed seed gives the same messages in every run, so a failure can be repeated.
    std::mt19937 random(20261217);
    for (int round = 0; round < 300; ++round) {
        Bytes message(1 + random() % 100);
        for (std::uint8_t& byte : message) byte = static_cast<std::uint8_t>(random());
        // Always less than the size, so at least one byte remains.
        const std::size_t skip = random() % message.size();
        const Bytes tail(message.begin() + static_cast<std::ptrdiff_t>(skip), message.end());
        const std::span<const std::uint8_t> whole(message.data() + skip, tail.size());
        // The extra 1 lets the split fall at either end, which makes one of the pieces empty.
        const std::size_t split = random() % (whole.size() + 1);
        const std::uint32_t pieces = psx::host::crc32c(psx::host::crc32c(0, whole.first(split)), whole.subspan(split));
        EXPECT_EQ(psx::host::crc32c(0, whole), bitwise(tail)) << tail.size() << " bytes from " << skip;
        EXPECT_EQ(pieces, bitwise(tail)) << tail.size() << " bytes split at " << split;
    }
}

}  // namespace
