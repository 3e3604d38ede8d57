#pragma once
// A memory card as a pad recording names it: the card's bytes with their SHA-256 digest, or an
// unknown card when its file could not be read.

#include <cstdint>
#include <vector>

#include "support/sha2.hpp"

namespace psx::input {

struct CardSnapshot {
    static constexpr std::uint8_t kUnknown = 0;
    static constexpr std::uint8_t kSha256 = 2;

    std::uint8_t identityKind = kUnknown;
    host::Sha256Digest digest{};
    std::vector<std::uint8_t> bytes;
};

}  // namespace psx::input
