/*
 * Turns the sphere's centre into view space with one GTE rotation, then holds it against the eye
 * plane, the side slope and the vertical slope in 32-bit integers. The first test that fails
 * returns the depth bits alone, and a sphere that passes all three gets the visible bit and
 * perhaps the inside bit. IR1 to IR3 are overwritten on the way.
 */
#include "titles/orvik/render/terrain/sector_culling.hpp"

#include <cstdlib>

#include "devices/gte/gte.hpp"
#include "titles/orvik/render/machine_gte.hpp"

namespace orvik::guest_terrain {

namespace {

constexpr std::uint32_t kMvmvaRotateIr = 0x4A49E012;  // RT x IR, no translation, shift 12
constexpr std::uint32_t kRegIr1 = 9, kRegIr2 = 10, kRegIr3 = 11;

// The game's slopes are 32-bit products that may wrap; only their sign is read.
constexpr bool negative(std::uint32_t value) { return static_cast<std::int32_t>(value) < 0; }

}  // namespace

std::uint64_t testSectorSphere(psx::Core& core, const SectorSphere& sphere, const CameraPoint& camera,
                               const ScreenRatio& aspect) {
    psx::Gte& gte = machineGte(core);
    const auto cam = [&](int i) { return static_cast<std::uint32_t>(camera[i]); };
    gte.writeData(kRegIr3, (sphere.position >> 16) - cam(0));
    gte.writeData(kRegIr1, cam(1) - (sphere.position & 0xFFFF));
    gte.writeData(kRegIr2, cam(2) - (sphere.second >> 16));
    gte.execute(kMvmvaRotateIr);

    const std::int32_t depth = static_cast<std::int32_t>(gte.readData(kRegIr3));
    const std::uint32_t z = static_cast<std::uint32_t>(depth);
    const std::uint32_t x = static_cast<std::uint32_t>(std::abs(static_cast<std::int32_t>(gte.readData(kRegIr1))));
    const std::uint32_t y = static_cast<std::uint32_t>(std::abs(static_cast<std::int32_t>(gte.readData(kRegIr2))));
    const std::uint32_t r = sphere.radius;
    const std::uint64_t depthBits = std::uint64_t{z} << 32;

    if (static_cast<std::int32_t>(z + r) <= 0) return depthBits;
    // The radius is split along the side plane's normal, about 4/5 across and 3/5 in depth: r =
    // 320 gives g = 80 + 160 + 10 = 250 and k = 10 + 160 + 20 = 190.
    const std::uint32_t g = r / 4 + r / 2 + r / 32;
    const std::uint32_t k = r / 32 + r / 2 + r / 16;
    const auto ah = static_cast<std::uint32_t>(aspect.numerator);
    const auto av = static_cast<std::uint32_t>(aspect.denominator);
    if (!negative((x - g) * ah - (z + k) * av)) return depthBits;
    const std::uint32_t l = r - r / 8;
    const std::uint32_t m = r / 2 - r / 16;
    if (!negative((y - l) * 32 - (z + m) * 17)) return depthBits;

    // The radius terms change sign here, so the far side of the sphere must pass too. The side
    // slope is a fixed 4:3, whatever aspect the visible test used.
    const bool inside = static_cast<std::int32_t>(z - r) > 0 && negative((x + g) * 4 - (z - k) * 3) &&
                        negative((y + l) * 32 - (z - m) * 17);
    return depthBits | kSphereVisible | (inside ? kSphereInside : 0);
}

}  // namespace orvik::guest_terrain
