#pragma once
// The first title's camera rotation as the game builds it: three angles through its own sine
// table, fixed-point products with the game's saturation, and the vertical aspect scale. Every
// result equals, bit for bit, what the game's routines leave in guest memory.

#include <array>
#include <cstdint>

#include "titles/orvik/render/guest_writer.hpp"

namespace orvik {

// A table of signed guest halfwords, 256 entries a turn and one past the last; an angle's bits
// 8..15 select the entry and bits 0..7 are the fraction towards the next.
class GuestAngleTable {
public:
    GuestAngleTable(psx::Core& core, std::uint32_t address) : core_(&core), address_(address) {}
    std::int32_t interpolate(std::uint32_t angle) const;

private:
    std::int32_t entry(std::uint32_t index) const;

    psx::Core* core_;
    std::uint32_t address_;
};

namespace guest_camera {

// Row-major 4.12 fixed point.
using Matrix = std::array<std::int32_t, 9>;

// Words 0..4 the scaled rotation, 5..9 the unscaled one, each in the GTE rotation layout.
using CameraMatrices = std::array<std::uint32_t, 10>;

// out = a x b, each element saturated to a signed halfword; out must not alias a or b.
void multiply(Matrix& out, const Matrix& a, const Matrix& b);

// The title decides the order of the axis rotations and the aspect scale.
class Builder {
public:
    Builder(GuestAngleTable sine, GuestAngleTable cosine) : sine_(sine), cosine_(cosine) {}
    virtual ~Builder() = default;

    virtual void compose(Matrix& out, const Matrix& z, const Matrix& x, const Matrix& y) const = 0;
    // One element of the row that yields view-space Y.
    virtual std::int32_t scaleVertical(std::int32_t element) const = 0;

    // angles in the order Z, X, Y.
    void build(CameraMatrices& out, const std::array<std::int32_t, 3>& angles) const;

private:
    GuestAngleTable sine_;
    GuestAngleTable cosine_;
};

}  // namespace guest_camera
}  // namespace orvik
