/*
 * Blends two packed 4.12 matrices by way of doubles. blendRotation unpacks both blocks,
 * slerpTransforms splits each into rotation and stretch with polarDecompose, blends the rotations
 * as quaternions and the stretches element by element, and multiplies them back together for
 * roundRotation to pack. Each step that can fail reports it through a valid flag, and
 * blendRotation then falls back to lerpRotation, which works on the packed halfwords directly.
 */
#include "titles/render/rotation/rotation_blend.hpp"

#include <algorithm>
#include <cmath>

namespace psx::game {

namespace {

constexpr double kOne = 4096.0;
constexpr double kSingular = 1e-9;
constexpr double kConverged = 1e-12;
constexpr int kPolarRounds = 24;
// Quaternion dot product from which plain linear weights are used, as the slerp would divide by a
// sine close to 0.
constexpr double kLinearDot = 0.9995;

double det(const RealMatrix& m) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

RealMatrix multiply(const RealMatrix& a, const RealMatrix& b) {
    RealMatrix out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) out[r * 3 + c] += a[r * 3 + k] * b[k * 3 + c];
    return out;
}

RealMatrix transpose(const RealMatrix& m) { return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]}; }

// The cofactor matrix over the determinant: the inverse, transposed.
RealMatrix inverseTransposed(const RealMatrix& m) {
    // Divides without a check, so the caller must rule out a singular matrix first, as
    // polarDecompose does.
    const double d = det(m);
    return {(m[4] * m[8] - m[5] * m[7]) / d, (m[5] * m[6] - m[3] * m[8]) / d, (m[3] * m[7] - m[4] * m[6]) / d,
            (m[2] * m[7] - m[1] * m[8]) / d, (m[0] * m[8] - m[2] * m[6]) / d, (m[1] * m[6] - m[0] * m[7]) / d,
            (m[1] * m[5] - m[2] * m[4]) / d, (m[2] * m[3] - m[0] * m[5]) / d, (m[0] * m[4] - m[1] * m[3]) / d};
}

// Even elements sit in the low halfword, odd ones in the high: i = 5 is the high half of word 2.
// The cast restores the sign.
std::int16_t elementOf(const RotationBlock& block, int i) {
    return static_cast<std::int16_t>(block[static_cast<std::size_t>(i / 2)] >> (16 * (i % 2)));
}

}  // namespace

RealMatrix blockToMatrix(const RotationBlock& block) {
    RealMatrix m{};
    for (int i = 0; i < 9; ++i) m[static_cast<std::size_t>(i)] = elementOf(block, i) / kOne;
    return m;
}

// Averages the matrix with its inverse transpose until it stops changing, which drives every
// stretch factor to 1 and leaves the rotation: a factor of 2 goes 1.25, 1.025, 1.0003. The
// determinant keeps its sign, so a mirrored matrix yields a mirrored rotation factor.
PolarFactors polarDecompose(const RealMatrix& m) {
    if (std::abs(det(m)) < kSingular) return {};
    RealMatrix r = m;
    for (int round = 0; round < kPolarRounds; ++round) {
        const RealMatrix inv = inverseTransposed(r);
        double change = 0;
        RealMatrix next{};
        for (std::size_t i = 0; i < 9; ++i) {
            next[i] = (r[i] + inv[i]) / 2;
            change = std::max(change, std::abs(next[i] - r[i]));
        }
        r = next;
        if (change < kConverged) break;
    }
    return {r, multiply(transpose(r), m), true};
}

// Expects a pure rotation with determinant +1. Each branch takes its root from a component that is
// large enough to divide by: the identity has trace 3, s = 4 and w = 1, while a half turn about z
// has trace -1 and lands in the m33 branch with s = 4 and z = 1.
Quaternion rotationToQuaternion(const RealMatrix& m) {
    const double m11 = m[0], m12 = m[1], m13 = m[2], m21 = m[3], m22 = m[4], m23 = m[5], m31 = m[6], m32 = m[7],
                 m33 = m[8];
    const double trace = m11 + m22 + m33;
    if (trace > 0) {
        const double s = 2 * std::sqrt(trace + 1);
        return {s / 4, (m32 - m23) / s, (m13 - m31) / s, (m21 - m12) / s};
    }
    if (m11 > m22 && m11 > m33) {
        const double s = 2 * std::sqrt(1 + m11 - m22 - m33);
        return {(m32 - m23) / s, s / 4, (m12 + m21) / s, (m13 + m31) / s};
    }
    if (m22 <= m33) {
        const double s = 2 * std::sqrt(1 + m33 - m11 - m22);
        return {(m21 - m12) / s, (m13 + m31) / s, (m23 + m32) / s, s / 4};
    }
    const double s = 2 * std::sqrt(1 + m22 - m11 - m33);
    return {(m13 - m31) / s, (m12 + m21) / s, s / 4, (m23 + m32) / s};
}

// Holds for unit quaternions only, which is why slerpTransforms normalises first.
RealMatrix quaternionToRotation(const Quaternion& q) {
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    return {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
            2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
            2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
}

BlendedTransform slerpTransforms(const RealMatrix& a, const RealMatrix& b, double t) {
    PolarFactors pa = polarDecompose(a), pb = polarDecompose(b);
    if (!pa.valid || !pb.valid) return {};
    const double da = det(pa.rotation), db = det(pb.rotation);
    // No path of rotations joins a mirrored matrix to an unmirrored one, so the caller has to
    // blend another way.
    if ((da < 0) != (db < 0)) return {};
    // A mirrored pair: both factors negated leaves each product as it was.
    for (PolarFactors* p : {&pa, &pb}) {
        // Negating a 3x3 matrix flips its determinant's sign, giving rotationToQuaternion the
        // proper rotation it needs.
        if (det(p->rotation) >= 0) continue;
        for (std::size_t i = 0; i < 9; ++i) {
            p->rotation[i] = -p->rotation[i];
            p->stretch[i] = -p->stretch[i];
        }
    }
    RealMatrix stretch{};
    for (std::size_t i = 0; i < 9; ++i) stretch[i] = pa.stretch[i] + t * (pb.stretch[i] - pa.stretch[i]);
    const Quaternion qa = rotationToQuaternion(pa.rotation);
    Quaternion qb = rotationToQuaternion(pb.rotation);
    double d = qa.w * qb.w + qa.x * qb.x + qa.y * qb.y + qa.z * qb.z;
    // q and -q are the same rotation; a negative dot product would send the blend the long way
    // round.
    if (d < 0) {
        qb = {-qb.w, -qb.x, -qb.y, -qb.z};
        d = -d;
    }
    double wa = 1 - t, wb = t;
    if (d < kLinearDot) {
        // Here d lies in [0, kLinearDot), so sin(theta) is well above 0. For rotations 90 degrees
        // apart theta is 45 degrees, and t = 0.5 weighs both by 0.541.
        const double theta = std::acos(d);
        wa = std::sin((1 - t) * theta) / std::sin(theta);
        wb = std::sin(t * theta) / std::sin(theta);
    }
    Quaternion q{wa * qa.w + wb * qb.w, wa * qa.x + wb * qb.x, wa * qa.y + wb * qb.y, wa * qa.z + wb * qb.z};
    // Linear weights leave the sum slightly shorter than 1.
    const double length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    q = {q.w / length, q.x / length, q.y / length, q.z / length};
    return {multiply(quaternionToRotation(q), stretch), true};
}

RotationBlock roundRotation(const RealMatrix& m) {
    std::array<std::int32_t, 9> e{};
    for (std::size_t i = 0; i < 9; ++i)
        e[i] = static_cast<std::int32_t>(std::clamp(std::round(m[i] * kOne), -32768.0, 32767.0));
    RotationBlock out{};
    // The mask keeps a negative low element from spilling into its neighbour: -4096 beside 0 packs
    // as 0x0000F000. The fifth word takes m33 unmasked, so its spare halfword holds the sign
    // extension.
    for (std::size_t w = 0; w < 4; ++w)
        out[w] = (static_cast<std::uint32_t>(e[2 * w]) & 0xFFFF) | static_cast<std::uint32_t>(e[2 * w + 1]) << 16;
    out[4] = static_cast<std::uint32_t>(e[8]);
    return out;
}

// Covers all ten halfwords, the spare one included. In the default rounding mode nearbyint sends
// ties to the even value, whereas roundRotation sends them away from zero.
RotationBlock lerpRotation(const RotationBlock& oldBlock, const RotationBlock& newBlock, float t) {
    RotationBlock out{};
    for (std::size_t w = 0; w < 5; ++w)
        for (std::uint32_t shift : {0u, 16u}) {
            const double from = static_cast<std::int16_t>(oldBlock[w] >> shift);
            const double to = static_cast<std::int16_t>(newBlock[w] >> shift);
            const auto half = static_cast<std::int32_t>(std::nearbyint(from + static_cast<double>(t) * (to - from)));
            out[w] |= (static_cast<std::uint32_t>(half) & 0xFFFF) << shift;
        }
    return out;
}

RotationBlock blendRotation(const RotationBlock& oldBlock, const RotationBlock& newBlock, float t) {
    // The end points return the block bit for bit, without a trip through doubles that could
    // change an element or the spare halfword.
    if (t <= 0) return oldBlock;
    if (t >= 1 || oldBlock == newBlock) return newBlock;
    const BlendedTransform blended = slerpTransforms(blockToMatrix(oldBlock), blockToMatrix(newBlock), t);
    return blended.valid ? roundRotation(blended.matrix) : lerpRotation(oldBlock, newBlock, t);
}

}  // namespace psx::game
