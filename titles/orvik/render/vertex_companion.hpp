#pragma once
// The float companion of a projected vertex word: the sub-pixel position and depth that the
// 11-bit screen word loses, kept beside the word in the Core's precise shadow.

#include <cstdint>

namespace orvik {

struct VertexCompanion {
    float x = 0;
    float y = 0;
    float depth = 0;  // as the GTE's projected record gives it: scaled, biased, never negative
    float layer = 0;  // depth offset that places the vertex among the ordering layers
    float w = 0;      // carried unchanged from the record it was copied from
};

// What a reader returns per word; an invalid record means nothing beyond its valid byte.
struct ShadowRecord {
    VertexCompanion companion;
    std::uint8_t valid = 0;
};

// The companion a screen word implies on its own: both halves as signed 11-bit values.
constexpr VertexCompanion deriveCompanion(std::uint32_t word) {
    const auto signed11 = [](std::uint32_t bits) {
        return static_cast<float>(static_cast<std::int32_t>((bits & 0x7FF) << 21) >> 21);
    };
    return {.x = signed11(word), .y = signed11(word >> 16)};
}

}  // namespace orvik
