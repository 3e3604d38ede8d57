#pragma once
// Blending two fixed-point rotation blocks the way a rotation moves: each matrix is split into
// a rotation and a stretch, the rotations slerped along the shorter arc, the stretches lerped.
// Where the split fails (a singular matrix, or a reflection against a rotation) the halfwords
// are lerped one by one.

#include <array>
#include <cstdint>

namespace psx::game {

// Nine 4.12 elements, row-major, two per word with the low halfword first; the fifth word holds
// m33 and a spare halfword above it.
using RotationBlock = std::array<std::uint32_t, 5>;
// Row-major, elements / 4096.
using RealMatrix = std::array<double, 9>;

struct PolarFactors {
    RealMatrix rotation{};
    RealMatrix stretch{};  // rotation transposed times the matrix
    bool valid = false;
};

struct Quaternion {
    double w = 1, x = 0, y = 0, z = 0;
};

struct BlendedTransform {
    RealMatrix matrix{};
    bool valid = false;
};

RotationBlock blendRotation(const RotationBlock& oldBlock, const RotationBlock& newBlock, float t);
BlendedTransform slerpTransforms(const RealMatrix& a, const RealMatrix& b, double t);
PolarFactors polarDecompose(const RealMatrix& m);
Quaternion rotationToQuaternion(const RealMatrix& m);
RealMatrix quaternionToRotation(const Quaternion& q);
RotationBlock roundRotation(const RealMatrix& m);
RotationBlock lerpRotation(const RotationBlock& oldBlock, const RotationBlock& newBlock, float t);
RealMatrix blockToMatrix(const RotationBlock& block);

}  // namespace psx::game
