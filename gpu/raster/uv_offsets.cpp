#include "gpu/raster/uv_offsets.hpp"

#include "gpu/raster/triangle_fixed_point.hpp"

namespace psx::gpu {

namespace {

// The plane tests in integers. The sums wrap, so records that no command could build (a
// corrupt saved quad) give some answer rather than overflow; for decoded records, whose x and
// y lie in -2048..2046 and u, v in 0..255, every value is exact.
struct UvPlane {
    std::int32_t area;          // twice the signed screen area
    std::int32_t vAlongRow;     // dv/dx times the area
    std::int32_t vDownColumn;   // dv/dy times the area
    bool textureHasArea;
};

UvPlane uvPlane(const PolygonVertex (&p)[3]) {
    const std::int32_t dx1 = wrapSub(p[1].x, p[0].x), dx2 = wrapSub(p[2].x, p[0].x);
    const std::int32_t dy1 = wrapSub(p[1].y, p[0].y), dy2 = wrapSub(p[2].y, p[0].y);
    const std::int32_t du1 = wrapSub(p[1].u, p[0].u), du2 = wrapSub(p[2].u, p[0].u);
    const std::int32_t dv1 = wrapSub(p[1].v, p[0].v), dv2 = wrapSub(p[2].v, p[0].v);
    return UvPlane{
        .area = wrapSub(wrapMul(dx1, dy2), wrapMul(dx2, dy1)),
        .vAlongRow = wrapSub(wrapMul(dv1, dy2), wrapMul(dv2, dy1)),
        .vDownColumn = wrapSub(wrapMul(dv2, dx1), wrapMul(dv1, dx2)),
        // (u2 - u0)(v0 - v1) != (u1 - u0)(v0 - v2)
        .textureHasArea = wrapMul(du2, wrapSub(0, dv1)) != wrapMul(du1, wrapSub(0, dv2)),
    };
}

}  // namespace

void adjustUvOffsets(PolygonVertex (&p)[3]) {
    if (p[0].precise[2] != p[1].precise[2] || p[1].precise[2] != p[2].precise[2]) return;
    const UvPlane plane = uvPlane(p);
    if (plane.area == 0 || !plane.textureHasArea || plane.vAlongRow != 0) return;
    // dv/dy < 0: the two products have opposite signs.
    if (plane.vDownColumn == 0 || (plane.vDownColumn < 0) == (plane.area < 0)) return;

    // Row steps around the triangle; with one +1 and one -1 the third is 0, so two records
    // share a row and the third lies on the adjacent one.
    const std::int32_t step[3] = {wrapSub(p[1].y, p[0].y), wrapSub(p[2].y, p[1].y), wrapSub(p[0].y, p[2].y)};
    const auto has = [&](std::int32_t value) { return step[0] == value || step[1] == value || step[2] == value; };
    if (!has(1) || !has(-1)) return;

    // Step i joins record i to record i + 1. Where it climbs a row, record i is the lower one
    // and takes from record i + 1; where it descends, record i + 1 takes from record i. The
    // second pass sees what the first wrote.
    for (int i = 0; i < 3; ++i) {
        if (step[i] != -1) continue;
        p[i].v = wrapSub(p[(i + 1) % 3].v, 1);
        break;
    }
    for (int i = 0; i < 3; ++i) {
        if (step[i] != 1) continue;
        p[(i + 1) % 3].v = wrapSub(p[i].v, 1);
        break;
    }
}

}  // namespace psx::gpu
