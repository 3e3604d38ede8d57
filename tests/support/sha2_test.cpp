/*
 * Checks the SHA-256 functions at three levels: one-shot digests against fixed values, the
 * incremental state fed in many piece sizes, and the compression of a single hand-padded block.
 * The one-shot tests go through hexDigest, so they cover digesting and hex output together, while
 * digestInPieces drives update and finish on its own state. The last test pins the hex format
 * separately, which helps to tell a formatting error from a hashing error.
 */
#include "support/sha2.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <string_view>
#include <vector>

namespace {

using psx::host::Sha256Digest;
using psx::host::Sha256State;

// The span borrows the text's storage, so the text must outlive it; the long messages here are
// namespace constants.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string hexDigest(std::string_view text) { return psx::host::sha256_hex(psx::host::sha256_digest(bytesOf(text))); }

// 1,000,000 bytes are exactly 15,625 blocks of 64, so the padding takes up a block of its own.
const std::string kMillionA(1'000'000, 'a');
// At 56 bytes this is one byte too long for padding and length to fit in the first block.
constexpr std::string_view k448Bits = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
constexpr std::string_view k896Bits =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

struct Vector {
    std::string message;
    const char* digest;
};

TEST(Sha256, PublishedExamplesGiveTheirDigests) {
    const Vector vectors[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {std::string(k448Bits), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(k896Bits), "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {kMillionA, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Vector& v : vectors) EXPECT_EQ(hexDigest(v.message), v.digest) << v.message.size() << " bytes";
}

// Lengths on both sides of the point where the padding and the length field stop fitting in
// the last data block.
TEST(Sha256, MessagesAroundTheBlockBoundariesPadCorrectly) {
    const struct {
        std::size_t length;
        const char* digest;
    } cases[] = {
        {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {57, "f13b2d724659eb3bf47f2dd6af1accc87b81f09f59f2b75e5c0bed6589dfe8c6"},
        {63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {65, "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {119, "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {120, "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
        {128, "6836cf13bac400e9105071cd6af47084dfacad4e5e302c94bfed24e013afb73e"},
    };
    // The padding needs one byte for 0x80 and eight for the length: 55 + 9 = 64 just fills a
    // block, while 56 spills into another. 119 and 120 repeat this one block later, since 119 = 64
    // + 55.
    for (const auto& c : cases) EXPECT_EQ(hexDigest(std::string(c.length, 'a')), c.digest) << c.length << " bytes";
}

// Feeds a message in pieces whose sizes repeat the given pattern until the message runs out.
Sha256Digest digestInPieces(std::span<const std::uint8_t> message, const std::vector<std::size_t>& pattern) {
    Sha256State state;
    std::size_t offset = 0;
    // The pattern must hold a size above zero, or offset never advances and the loop does not end.
    // A zero inside a pattern makes an empty update: {64, 0, 64, 1} over 112 bytes feeds 64, 0 and
    // then 48.
    for (std::size_t i = 0; offset < message.size(); ++i) {
        // The last piece is cut to what remains, so {4097} feeds the 1,024-byte message in one go.
        const std::size_t size = std::min(pattern[i % pattern.size()], message.size() - offset);
        psx::host::sha256_update(state, message.subspan(offset, size));
        offset += size;
    }
    return psx::host::sha256_finish(state);
}

TEST(Sha256, AnySplitOfAMessageGivesTheOneShotDigest) {
    std::vector<std::uint8_t> pattern(1024);
    // The 8-bit counter wraps from 255 to 0, which gives the four repeats.
    std::iota(pattern.begin(), pattern.end(), std::uint8_t{0});
    const struct {
        const char* name;
        std::span<const std::uint8_t> message;
        const char* digest;
    } messages[] = {
        {"896-bit", bytesOf(k896Bits), "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"bytes 0-255 four times", pattern, "785b0751fc2c53dc14a4ce3d800e69ef9ce1009eb327ccf458afe09c242c26c9"},
        {"million a", bytesOf(kMillionA), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The sizes leave the state's partial block empty, nearly full, just full or overfull, and the
    // mixed patterns change how full it is from one update to the next.
    const std::vector<std::vector<std::size_t>> splits = {
        {1}, {3}, {55}, {56}, {63}, {64}, {65}, {127}, {0, 7}, {63, 1}, {1, 63}, {64, 0, 64, 1}, {57, 71, 3}, {4097},
    };
    for (const auto& m : messages)
        for (const auto& split : splits)
            EXPECT_EQ(psx::host::sha256_hex(digestInPieces(m.message, split)), m.digest)
                << m.name << ", first piece " << split.front() << " of a pattern of " << split.size();
}

TEST(Sha256, CompressionOfThePaddedAbcBlockGivesItsHashWords) {
    std::array<std::uint8_t, 64> block{};
    block[0] = 'a';
    block[1] = 'b';
    block[2] = 'c';
    block[3] = 0x80;
    // The length field is the last eight bytes, big-endian, so 3 * 8 = 24 fits in the final byte
    // and the others stay zero.
    block[63] = 24;  // the message length in bits
    // Nothing sets the hash words here, so the expected result depends on a default-constructed
    // state starting from the SHA-256 initial values.
    Sha256State state;
    psx::host::sha256_compress(state, block);
    const std::array<std::uint32_t, 8> expected = {0xba7816bf, 0x8f01cfea, 0x414140de, 0x5dae2223,
                                                   0xb00361a3, 0x96177a9c, 0xb410ff61, 0xf20015ad};
    EXPECT_EQ(state.hash, expected);
}

TEST(Sha256, HexIsSixtyFourLowerCaseDigitsHighNibbleFirst) {
    Sha256Digest digest{};
    EXPECT_EQ(psx::host::sha256_hex(digest), std::string(64, '0'));
    // The cast keeps the low eight bits: i = 15 gives 0xFF + 0x0A = 0x109, stored as 0x09. The two
    // digits of each byte differ, so swapped nibbles would show.
    for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(i * 0x11 + 0x0A);
    EXPECT_EQ(psx::host::sha256_hex(digest), "0a1b2c3d4e5f708192a3b4c5d6e7f8091a2b3c4d5e6f8091a2b3c4d5e6f70819");
}

}  // namespace
