// The bounding-sphere test of a sector against the view frustum, worked by hand from the game's
// slopes: each row puts the sphere just inside or just outside one plane.

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/titles/render/render_machine.hpp"
#include "titles/orvik/render/terrain/sector_culling.hpp"

namespace {

using orvik::guest_terrain::CameraPoint;
using orvik::guest_terrain::kSphereInside;
using orvik::guest_terrain::kSphereVisible;
using orvik::guest_terrain::SectorSphere;

// The sphere's centre at (x, y, z) in view space, z its depth; a turned view negates the third
// axis, so its centre lies behind the camera in the world.
struct Case {
    const char* what;
    std::int32_t x, y, z;
    std::uint32_t radius;
    bool turned;
    orvik::ScreenRatio aspect;
    std::uint64_t bits;
};

constexpr orvik::ScreenRatio k43{4, 3};
constexpr orvik::ScreenRatio kWide{12, 12};  // a view as wide as it is deep

// With radius 10: g = 7, k = 5, l = 9, m = 5. With radius 11: g = 7, k = 5, l = 10, m = 5.
constexpr Case kCases[] = {
    {"touching the eye plane from behind", 0, 0, -10, 10, false, k43, 0},
    {"one unit over the eye plane", 0, 0, -10, 11, false, k43, kSphereVisible},
    {"ahead and centred", 0, 0, 1000, 10, false, k43, kSphereVisible | kSphereInside},
    {"behind, seen by a turned view", 0, 0, 1000, 10, true, k43, kSphereVisible | kSphereInside},
    {"last x inside the 4:3 side plane", 760, 0, 1000, 10, false, k43, kSphereVisible},
    {"first x beyond the 4:3 side plane", 761, 0, 1000, 10, false, k43, 0},
    {"negative x mirrors positive", -761, 0, 1000, 10, false, k43, 0},
    {"beyond 4:3, inside the widened plane", 900, 0, 1000, 10, false, kWide, kSphereVisible},
    {"inside the widened plane and wholly inside 4:3", 0, 0, 1000, 10, false, kWide, kSphereVisible | kSphereInside},
    {"last y inside the vertical plane", 0, 542, 1000, 10, false, k43, kSphereVisible},
    {"first y beyond the vertical plane", 0, 543, 1000, 10, false, k43, 0},
    {"crossing the near plane is visible, not inside", 0, 0, 5, 10, false, k43, kSphereVisible},
    {"crossing the side plane is visible, not inside", 740, 0, 1000, 10, false, k43, kSphereVisible},
};

TEST(SectorCulling, TheSphereIsKeptOrDroppedAtEachPlane) {
    render_test::RenderMachine m;
    psx::Gte& gte = m.gte();
    const CameraPoint camera{0x100, 0x200, 0x300};
    for (const Case& c : kCases) {
        gte.writeControl(0, 0x1000);
        gte.writeControl(1, 0);
        gte.writeControl(2, 0x1000);
        gte.writeControl(3, 0);
        gte.writeControl(4, c.turned ? 0xF000 : 0x1000);
        // IR3 = centre - camera x, IR1 = camera y - centre, IR2 = camera z - centre.
        const SectorSphere sphere{
            .position = static_cast<std::uint32_t>(camera[0] + (c.turned ? -c.z : c.z)) << 16 |
                        (static_cast<std::uint32_t>(camera[1] - c.x) & 0xFFFF),
            .second = static_cast<std::uint32_t>(camera[2] - c.y) << 16 | 0x1FFF,
            .radius = c.radius};
        const std::uint64_t result = orvik::guest_terrain::testSectorSphere(m.core, sphere, camera, c.aspect);
        EXPECT_EQ(result & 0xFFFFFFFF, c.bits) << c.what;
        EXPECT_EQ(orvik::guest_terrain::sphereDepth(result), c.z) << c.what << ": the depth whatever the answer";
    }
}

}  // namespace
