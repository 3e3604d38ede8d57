#pragma once
// SHA-256 (FIPS 180-4): the program's one hash. It names executables, guest code images, memory
// cards and pad recordings, so every digest must equal what any standard implementation gives.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace psx::host {

using Sha256Digest = std::array<std::uint8_t, 32>;

inline constexpr std::array<std::uint32_t, 8> kSha256InitialHash = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// The running state of one computation.
struct Sha256State {
    std::array<std::uint32_t, 8> hash = kSha256InitialHash;
    std::array<std::uint8_t, 64> block{};
    std::uint32_t waiting = 0;       // bytes held in block, 0-63
    std::uint64_t totalLength = 0;   // message bytes, for the length field of the padding
};

// One-shot digest of a byte span (which may be empty).
Sha256Digest sha256_digest(std::span<const std::uint8_t> bytes);

// Adds bytes to a running computation; any split of a message gives the one-shot digest.
void sha256_update(Sha256State& state, std::span<const std::uint8_t> bytes);

// Folds one 64-byte block into the state's hash words.
void sha256_compress(Sha256State& state, std::span<const std::uint8_t, 64> block);

// Pads the waiting bytes, appends the message length and answers the digest.
Sha256Digest sha256_finish(Sha256State& state);

// 64 lower-case hexadecimal characters, high nibble first.
std::string sha256_hex(const Sha256Digest& digest);

}  // namespace psx::host
