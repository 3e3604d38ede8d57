/*
 * Computes SHA-256 digests, either in one call or over a message that arrives in pieces. The
 * caller's state carries the hash words, a partly filled 64-byte block and the message length from
 * call to call. Updates fill the block and fold it into the hash when it is full; finishing pads
 * what is left, folds that too and writes the hash words out as bytes. Finishing changes the
 * state, so a new message needs a fresh one.
 */
#include "support/sha2.hpp"

#include <algorithm>
#include <bit>

#include "support/json_text.hpp"

namespace psx::host {

namespace {

constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// The last 8 bytes of the final block, 56 to 63, hold the message length.
constexpr std::uint32_t kLengthOffset = 56;

std::uint32_t loadBigEndian(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// Needs all 64 bytes of the block filled in. Clearing the count makes the next byte go to index 0.
void compressBufferedBlock(Sha256State& state) {
    sha256_compress(state, std::span<const std::uint8_t, 64>(state.block));
    state.waiting = 0;
}

}  // namespace

void sha256_compress(Sha256State& state, std::span<const std::uint8_t, 64> block) {
    std::array<std::uint32_t, 64> schedule;
    for (std::size_t t = 0; t < 16; ++t) schedule[t] = loadBigEndian(block.data() + 4 * t);
    // Each later word mixes four earlier ones; sums wrap modulo 2^32, as the algorithm requires.
    for (std::size_t t = 16; t < 64; ++t) {
        const std::uint32_t w15 = schedule[t - 15];
        const std::uint32_t w2 = schedule[t - 2];
        const std::uint32_t sigma0 = std::rotr(w15, 7) ^ std::rotr(w15, 18) ^ (w15 >> 3);
        const std::uint32_t sigma1 = std::rotr(w2, 17) ^ std::rotr(w2, 19) ^ (w2 >> 10);
        schedule[t] = sigma1 + schedule[t - 7] + sigma0 + schedule[t - 16];
    }

    // These are copies: the rounds work on them while the state keeps the old hash for the
    // addition at the end.
    auto [a, b, c, d, e, f, g, h] = state.hash;
    for (std::size_t t = 0; t < 64; ++t) {
        const std::uint32_t bigSigma1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
        const std::uint32_t choose = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + bigSigma1 + choose + kRoundConstants[t] + schedule[t];
        const std::uint32_t bigSigma0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = bigSigma0 + majority;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    const std::array<std::uint32_t, 8> working = {a, b, c, d, e, f, g, h};
    for (std::size_t i = 0; i < 8; ++i) state.hash[i] += working[i];
}

void sha256_update(Sha256State& state, std::span<const std::uint8_t> bytes) {
    state.totalLength += bytes.size();
    while (!bytes.empty()) {
        // Take what fits or what is left. With 60 bytes waiting and 10 given, 4 complete the block
        // and the next pass stores 6.
        const std::size_t take = std::min<std::size_t>(state.block.size() - state.waiting, bytes.size());
        std::copy_n(bytes.begin(), take, state.block.begin() + state.waiting);
        state.waiting += static_cast<std::uint32_t>(take);
        bytes = bytes.subspan(take);
        if (state.waiting == state.block.size()) compressBufferedBlock(state);
    }
}

Sha256Digest sha256_finish(Sha256State& state) {
    auto zeroFrom = [&state](std::uint32_t start, std::uint32_t end) {
        std::fill(state.block.begin() + start, state.block.begin() + end, std::uint8_t{0});
    };
    // There is room for this marker byte because an update leaves at most 63 bytes waiting.
    state.block[state.waiting++] = 0x80;
    // The marker may leave no room for the length. 55 message bytes make 56 and fit in one block;
    // 56 make 57, so this block is zero-filled and folded and the length goes into another.
    if (state.waiting > kLengthOffset) {
        zeroFrom(state.waiting, 64);
        compressBufferedBlock(state);
    }
    zeroFrom(state.waiting, kLengthOffset);
    const std::uint64_t bitLength = state.totalLength * 8;
    for (std::uint32_t i = 0; i < 8; ++i)
        state.block[kLengthOffset + i] = static_cast<std::uint8_t>(bitLength >> (56 - 8 * i));
    compressBufferedBlock(state);

    Sha256Digest digest;
    // Most significant byte first, whatever the byte order of the machine.
    for (std::size_t i = 0; i < 8; ++i)
        for (std::size_t j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<std::uint8_t>(state.hash[i] >> (24 - 8 * j));
    return digest;
}

Sha256Digest sha256_digest(std::span<const std::uint8_t> bytes) {
    Sha256State state;
    sha256_update(state, bytes);
    return sha256_finish(state);
}

std::string sha256_hex(const Sha256Digest& digest) { return toHex(digest); }

}  // namespace psx::host
