// Projection, clipping, depth averages and the vector products.

#include <algorithm>

#include "devices/gte/commands.hpp"

namespace psx::gte::command {

namespace {

constexpr std::uint32_t kCtrlOFX = 24, kCtrlOFY = 25, kCtrlH = 26, kCtrlDQA = 27, kCtrlDQB = 28;
constexpr std::uint32_t kCtrlZSF3 = 29, kCtrlZSF4 = 30;
constexpr std::uint32_t kRegOTZ = 7;

std::int64_t screenX(std::uint32_t word) { return static_cast<std::int16_t>(word & 0xFFFF); }
std::int64_t screenY(std::uint32_t word) { return static_cast<std::int16_t>(word >> 16); }

// What a projection reads besides its vertex; no projection writes any of it, so RTPT reads it
// once for its three vertices.
struct Projection {
    Mat3 rotation;
    Vec3 translation;
    std::uint32_t h;
    std::int64_t ofx, ofy;
    int sh;
    std::int64_t irLow;  // IR's lower limit under this command's lm
    // Every partial sum of every row stays inside 44 bits: no flag to raise and nothing to wrap.
    bool withinSums;
};

// A translation this small times 4096, with three products of halfwords on top, cannot leave
// the 44-bit range.
constexpr std::int64_t kSafeTranslation = ((std::int64_t{1} << 43) - 1 - 3 * (std::int64_t{1} << 30)) / 4096;

bool sumsStayWithin(const Vec3& translation) {
    const auto small = [](std::int64_t t) { return t >= -kSafeTranslation && t <= kSafeTranslation; };
    return small(translation.x) && small(translation.y) && small(translation.z);
}

Projection projectionOf(Step& step) {
    return {.rotation = step.matrix(MatrixBase::Rotation),
            .translation = step.vector(VectorBase::Translation),
            .h = step.control(kCtrlH) & 0xFFFF,
            .ofx = step.controlS32(kCtrlOFX),
            .ofy = step.controlS32(kCtrlOFY),
            .sh = step.sh(),
            .irLow = step.lm() ? 0 : -0x8000,
            .withinSums = sumsStayWithin(step.vector(VectorBase::Translation))};
}

// The 44-bit rule of Step::accumulate on a flag word of the caller's, which stays in a register
// across the projection instead of going to memory on each raised flag.
std::int64_t accumulate44(int ch, std::int64_t sum, std::uint32_t& flags) {
    constexpr std::int64_t kMax = (std::int64_t{1} << 43) - 1;
    if (sum > kMax) {
        flags |= flag::macAbove(ch);
    } else if (sum < -kMax - 1) {
        flags |= flag::macBelow(ch);
    }
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(sum) << 20) >> 20;
}

std::int64_t checkMac0(std::int64_t value, std::uint32_t& flags) {
    if (value > INT32_MAX) {
        flags |= flag::kMac0Above;
    } else if (value < INT32_MIN) {
        flags |= flag::kMac0Below;
    }
    return value;
}

// Rotation, depth push, division and perspective of vertex n; answers the quotient and raises
// its flags in `flags`.
std::uint32_t projectVertex(Step& step, const Projection& p, int n, std::uint32_t& flags) {
    const Vec3 v = step.vertex(n);
    std::int64_t mac[3];
    std::int64_t depthSum = 0;
    for (int i = 0; i < 3; ++i) {
        const int ch = i + 1;
        const std::int64_t x = p.translation[i] * 4096 + p.rotation.m[i][0] * v.x;
        const std::int64_t y = p.rotation.m[i][1] * v.y, z = p.rotation.m[i][2] * v.z;
        std::int64_t sum = 0;
        if (p.withinSums) {
            sum = x + y + z;
        } else {
            sum = accumulate44(ch, accumulate44(ch, accumulate44(ch, x, flags) + y, flags) + z, flags);
        }
        mac[i] = Step::wrap32(sum >> p.sh);
        step.setMac(ch, mac[i]);
        depthSum = sum;
    }
    std::int64_t ir[2];
    for (int i = 0; i < 2; ++i) {
        if (mac[i] < p.irLow || mac[i] > 0x7FFF) flags |= flag::ir(i + 1);
        ir[i] = std::clamp<std::int64_t>(mac[i], p.irLow, 0x7FFF);
        step.setIr(i + 1, ir[i]);
    }
    // IR3's flag follows the unshifted depth, not the clamp applied to MAC3.
    const std::int64_t depth = depthSum >> 12;
    step.setIr(3, std::clamp<std::int64_t>(mac[2], p.irLow, 0x7FFF));
    if (depth < -0x8000 || depth > 0x7FFF) flags |= flag::ir(3);

    if (depth < 0 || depth > 0xFFFF) flags |= flag::kDepthSaturated;
    const auto sz3 = static_cast<std::uint32_t>(std::clamp<std::int64_t>(depth, 0, 0xFFFF));
    step.pushDepth(sz3);

    const std::uint32_t h = p.h;
    const std::uint32_t q = divide(h, sz3, flags);

    const std::int64_t sx = checkMac0(ir[0] * q + p.ofx, flags) >> 16;
    const std::int64_t sy = checkMac0(ir[1] * q + p.ofy, flags) >> 16;
    step.data(24) = static_cast<std::uint32_t>(sy);
    if (sx < -1024 || sx > 1023) flags |= flag::kSX2;
    if (sy < -1024 || sy > 1023) flags |= flag::kSY2;
    const auto sx2 = static_cast<std::uint32_t>(std::clamp<std::int64_t>(sx, -1024, 1023));
    const auto sy2 = static_cast<std::uint32_t>(std::clamp<std::int64_t>(sy, -1024, 1023));
    const std::uint32_t packed = (sx2 & 0xFFFF) | sy2 << 16;
    step.data(12) = step.data(13);
    step.data(13) = step.data(14);
    step.data(14) = packed;
    step.data(15) = packed;

    // The unrounded companion. With no plane distance and no depth there is no ratio to take;
    // the integer quotient stands in so the companion never becomes NaN.
    const float hf = static_cast<float>(h);
    const float denominator = std::max(hf * 0.5f, static_cast<float>(sz3));
    const float ratio = denominator > 0 ? hf / denominator : static_cast<float>(q) / 65536.0f;
    const float ofxf = static_cast<float>(p.ofx) / 65536.0f, ofyf = static_cast<float>(p.ofy) / 65536.0f;
    const auto limit = [](float value) { return std::max(std::min(value, 1023.0f), -1024.0f); };
    // x's final sum is formed in double precision, y's in single.
    const auto x =
        static_cast<float>(static_cast<double>(static_cast<float>(ir[0]) * ratio) + static_cast<double>(ofxf));
    const float y = static_cast<float>(ir[1]) * ratio + ofyf;
    pushPrecise(step.context(), limit(x), limit(y), denominator);
    return q;
}

// Projects vertices 0 to last and answers the last one's quotient.
std::uint32_t projectVertices(Step& step, int last) {
    const Projection p = projectionOf(step);
    std::uint32_t flags = 0;
    std::uint32_t q = 0;
    for (int n = 0; n <= last; ++n) q = projectVertex(step, p, n, flags);
    step.flags() |= flags;
    return q;
}

void depthCue(Step& step, std::uint32_t q) {
    const std::int64_t m = step.checkMac0(step.controlS32(kCtrlDQB) + step.controlS16(kCtrlDQA) * q);
    step.data(24) = static_cast<std::uint32_t>(m);
    const std::int64_t ir0 = m >> 12;
    if (ir0 < 0 || ir0 > 0x1000) step.flags() |= flag::kIR0;
    step.setIr(0, std::clamp<std::int64_t>(ir0, 0, 0x1000));
}

void averageDepth(Step& step, std::int64_t scale, std::int64_t depthSum) {
    const std::uint32_t before = step.flags();
    const std::int64_t mac0 = Step::wrap32(step.checkMac0(scale * depthSum));
    step.data(24) = static_cast<std::uint32_t>(mac0);
    const std::uint32_t raised = step.flags() & ~before;
    std::uint32_t otz = 0;
    if ((raised & flag::kMac0Below) != 0) {
        step.flags() |= flag::kDepthSaturated;
    } else if ((raised & flag::kMac0Above) != 0) {
        otz = 0xFFFF;
        step.flags() |= flag::kDepthSaturated;
    } else {
        const std::int64_t v = mac0 >> 12;
        if (v < 0 || v > 0xFFFF) step.flags() |= flag::kDepthSaturated;
        otz = static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 0xFFFF));
    }
    step.data(kRegOTZ) = otz;
}

std::int64_t depth(Step& step, std::uint32_t n) { return step.data(16 + n) & 0xFFFF; }

}  // namespace

void rtps(Step& step, std::uint32_t) { depthCue(step, projectVertices(step, 0)); }

void rtpt(Step& step, std::uint32_t) { depthCue(step, projectVertices(step, 2)); }

void nclip(Step& step, std::uint32_t) {
    const std::uint32_t s0 = step.data(12), s1 = step.data(13), s2 = step.data(14);
    const std::int64_t area = screenX(s0) * (screenY(s1) - screenY(s2)) + screenX(s1) * (screenY(s2) - screenY(s0)) +
                              screenX(s2) * (screenY(s0) - screenY(s1));
    step.data(24) = static_cast<std::uint32_t>(step.checkMac0(area));
}

void op(Step& step, std::uint32_t) {
    const std::int64_t r11 = step.element(0, 0), r22 = step.element(0, 4), r33 = step.element(0, 8);
    const std::int64_t ir1 = step.ir(1), ir2 = step.ir(2), ir3 = step.ir(3);
    step.setMac(1, Step::wrap32(r22 * ir3 - r33 * ir2) >> step.sh());
    step.setMac(2, Step::wrap32(r33 * ir1 - r11 * ir3) >> step.sh());
    step.setMac(3, Step::wrap32(r11 * ir2 - r22 * ir1) >> step.sh());
    step.saturateIrFromMac();
}

void mvmva(Step& step, std::uint32_t word) {
    const std::uint32_t matrixChoice = (word >> 17) & 3, vectorChoice = (word >> 15) & 3;
    const std::uint32_t translationChoice = (word >> 13) & 3;
    Mat3 m;
    if (matrixChoice == 3) {
        // Not a register matrix: what the hardware reads when the selector is out of range.
        const std::int64_t r = step.rgbc(0) * 16, r13 = step.element(0, 2), r22 = step.element(0, 4);
        m.m[0][0] = -r;
        m.m[0][1] = r;
        m.m[0][2] = step.ir(0);
        m.m[1][0] = m.m[1][1] = m.m[1][2] = r13;
        m.m[2][0] = m.m[2][1] = m.m[2][2] = r22;
    } else {
        m = step.matrix(static_cast<MatrixBase>(matrixChoice * 8));
    }
    const Vec3 v = vectorChoice == 3 ? step.irVector() : step.vertex(static_cast<int>(vectorChoice));
    constexpr VectorBase kTranslations[3] = {VectorBase::Translation, VectorBase::Background, VectorBase::FarColour};
    if (translationChoice == 3) {
        step.matrixCore(m, v, nullptr, false);
        return;
    }
    const Vec3 t = step.vector(kTranslations[translationChoice]);
    step.matrixCore(m, v, &t, translationChoice == 2);
}

void sqr(Step& step, std::uint32_t) {
    for (int i = 1; i <= 3; ++i) {
        const std::int64_t value = step.ir(i);
        const std::uint32_t square = static_cast<std::uint32_t>(value * value) >> step.sh();
        step.data(24 + static_cast<std::uint32_t>(i)) = square;
        if (square > 0x7FFF) step.flags() |= flag::ir(i);
        step.setIr(i, std::min<std::uint32_t>(square, 0x7FFF));
    }
}

void avsz3(Step& step, std::uint32_t) {
    averageDepth(step, step.controlS16(kCtrlZSF3), depth(step, 1) + depth(step, 2) + depth(step, 3));
}

void avsz4(Step& step, std::uint32_t) {
    averageDepth(step, step.controlS16(kCtrlZSF4), depth(step, 0) + depth(step, 1) + depth(step, 2) + depth(step, 3));
}

}  // namespace psx::gte::command
