/*
 * Turns three angles into two packed GTE rotation matrices, one with the vertical scale and one
 * without. Builder looks up a sine and cosine for each angle, forms the three axis matrices, and
 * leaves their order and the scaling to the derived class's overrides. The guest tables are read
 * afresh on each build, so the result follows guest memory.
 */
#include "titles/orvik/render/guest_camera.hpp"

#include <algorithm>

#include "machine/core.hpp"

namespace orvik {

std::int32_t GuestAngleTable::entry(std::uint32_t index) const {
    return static_cast<std::int16_t>(core_->read16(address_ + 2 * index));
}

std::int32_t GuestAngleTable::interpolate(std::uint32_t angle) const {
    const std::uint32_t index = (angle >> 8) & 0xFF;
    const std::int32_t fraction = static_cast<std::int32_t>(angle & 0xFF);
    const std::int32_t e0 = entry(index);
    if (fraction == 0) return e0;
    // Entries 100 and 108 with fraction 0x40 give 100 + (8 * 64 >> 8) = 102. The shift rounds
    // down, so 100 and 99 with fraction 1 give 99.
    return e0 + (((entry(index + 1) - e0) * fraction) >> 8);
}

namespace guest_camera {

namespace {

std::uint32_t pack(std::int32_t low, std::int32_t high) {
    // The mask keeps a negative low half from spreading its sign bits into the high half.
    return (static_cast<std::uint32_t>(low) & 0xFFFF) | static_cast<std::uint32_t>(high) << 16;
}

void packRotation(std::uint32_t* words, const Matrix& m) {
    words[0] = pack(m[0], m[1]);
    words[1] = pack(m[2], m[3]);
    words[2] = pack(m[4], m[5]);
    words[3] = pack(m[6], m[7]);
    words[4] = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(m[8])));
}

}  // namespace

void multiply(Matrix& out, const Matrix& a, const Matrix& b) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            std::int64_t sum = 0;
            for (int k = 0; k < 3; ++k) sum += std::int64_t{a[3 * r + k]} * b[3 * k + c];
            // The shift drops the extra 12 fraction bits of the product: 4096 * 4096 >> 12 = 4096,
            // which is 1.0.
            out[3 * r + c] = static_cast<std::int32_t>(std::clamp<std::int64_t>(sum >> 12, -32768, 32767));
        }
    }
}

void Builder::build(CameraMatrices& out, const std::array<std::int32_t, 3>& angles) const {
    std::array<std::int32_t, 3> s{}, c{};
    for (int i = 0; i < 3; ++i) {
        s[i] = sine_.interpolate(static_cast<std::uint32_t>(angles[i]));
        c[i] = cosine_.interpolate(static_cast<std::uint32_t>(angles[i]));
    }
    const Matrix z{c[0], s[0], 0, -s[0], c[0], 0, 0, 0, 4096};
    const Matrix x{4096, 0, 0, 0, c[1], -s[1], 0, s[1], c[1]};
    const Matrix y{c[2], 0, s[2], 0, 4096, 0, -s[2], 0, c[2]};
    Matrix r{};
    compose(r, z, x, y);
    // The unscaled copy must be packed first, because the loop below scales the middle row in
    // place.
    packRotation(out.data() + 5, r);
    for (int i = 3; i < 6; ++i) r[i] = scaleVertical(r[i]);
    packRotation(out.data(), r);
}

}  // namespace guest_camera
}  // namespace orvik
