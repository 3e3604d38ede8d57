#pragma once
// The fixed-point building blocks the commands share: 44-bit accumulation with its range flags,
// the saturations, the colour and depth FIFO pushes and the matrix-vector core. Internal to the
// GTE's command files.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "devices/gte/context.hpp"

namespace psx::gte {

namespace flag {
inline constexpr std::uint32_t kError = 1u << 31;
inline constexpr std::uint32_t kErrorSources = 0x7F87E000;
inline constexpr std::uint32_t kDepthSaturated = 1u << 18;
inline constexpr std::uint32_t kDivideOverflow = 1u << 17;
inline constexpr std::uint32_t kMac0Above = 1u << 16;
inline constexpr std::uint32_t kMac0Below = 1u << 15;
inline constexpr std::uint32_t kSX2 = 1u << 14;
inline constexpr std::uint32_t kSY2 = 1u << 13;
inline constexpr std::uint32_t kIR0 = 1u << 12;
// Channel i = 1..3.
constexpr std::uint32_t macAbove(int i) { return 1u << (31 - i); }
constexpr std::uint32_t macBelow(int i) { return 1u << (28 - i); }
constexpr std::uint32_t ir(int i) { return 1u << (25 - i); }
constexpr std::uint32_t colour(int i) { return 1u << (22 - i); }
}  // namespace flag

// A matrix as stored: nine signed halfwords in five control words from `base` on.
enum class MatrixBase : std::uint32_t { Rotation = 0, Light = 8, LightColour = 16 };
// A control vector: three signed words from `base` on.
enum class VectorBase : std::uint32_t { Translation = 5, Background = 13, FarColour = 21 };

struct Vec3 {
    std::int64_t x = 0, y = 0, z = 0;
    std::int64_t operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
};
struct Mat3 {
    std::int64_t m[3][3]{};
};

// One command's view of a context: its shift, lm bit and flag accumulation, and the register
// banks it works on (the context's own, or a copy kept elsewhere).
class Step {
public:
    Step(Context& context, std::uint32_t command) : Step(context, context.regs[0], context.regs[1], command) {}
    Step(Context& context, RegisterBank& data, RegisterBank& control, std::uint32_t command)
        : c_(context), data_(data), control_(control), sh_((command & (1u << 19)) != 0 ? 12 : 0),
          lm_((command & (1u << 10)) != 0) {}

    int sh() const { return sh_; }
    bool lm() const { return lm_; }
    std::uint32_t& flags() { return c_.FLAGS; }
    Context& context() { return c_; }

    std::uint32_t& data(std::uint32_t n) { return data_[n]; }
    std::uint32_t& control(std::uint32_t n) { return control_[n]; }
    std::int64_t dataS16(std::uint32_t n) { return static_cast<std::int16_t>(data(n) & 0xFFFF); }
    std::int64_t dataS32(std::uint32_t n) { return static_cast<std::int32_t>(data(n)); }
    std::int64_t controlS16(std::uint32_t n) { return static_cast<std::int16_t>(control(n) & 0xFFFF); }
    std::int64_t controlS32(std::uint32_t n) { return static_cast<std::int32_t>(control(n)); }

    std::int64_t ir(int i) { return dataS16(8 + static_cast<std::uint32_t>(i)); }  // i = 0..3
    std::int64_t mac(int i) { return dataS32(24 + static_cast<std::uint32_t>(i)); }
    // R, G, B (i = 0..2) or CODE (3) of RGBC.
    std::int64_t rgbc(int i) { return (data(6) >> (8 * i)) & 0xFF; }

    Vec3 vertex(int n) {
        const std::uint32_t base = 2 * static_cast<std::uint32_t>(n);
        const std::uint32_t xy = data(base);
        return {static_cast<std::int16_t>(xy & 0xFFFF), static_cast<std::int16_t>(xy >> 16), dataS16(base + 1)};
    }
    Vec3 irVector() { return {ir(1), ir(2), ir(3)}; }
    Vec3 vector(VectorBase base) {
        const auto b = static_cast<std::uint32_t>(base);
        return {controlS32(b), controlS32(b + 1), controlS32(b + 2)};
    }
    // Element k = 0..8 in row order.
    std::int64_t element(std::uint32_t base, std::uint32_t k) {
        const std::uint32_t word = control(base + k / 2);
        return static_cast<std::int16_t>((k & 1) != 0 ? word >> 16 : word & 0xFFFF);
    }
    Mat3 matrix(MatrixBase base) {
        Mat3 m;
        for (std::uint32_t k = 0; k < 9; ++k) m.m[k / 3][k % 3] = element(static_cast<std::uint32_t>(base), k);
        return m;
    }

    // The 44-bit rule: flag a sum outside the range, then wrap it to 44 bits.
    std::int64_t accumulate(int i, std::int64_t sum, bool upperInclusive = false) {
        constexpr std::int64_t kMax = (std::int64_t{1} << 43) - 1;
        if (upperInclusive ? sum >= kMax : sum > kMax) {
            flags() |= flag::macAbove(i);
        } else if (sum < -kMax - 1) {
            flags() |= flag::macBelow(i);
        }
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(sum) << 20) >> 20;
    }

    void setMac(int i, std::int64_t value) {
        data(24 + static_cast<std::uint32_t>(i)) = static_cast<std::uint32_t>(value);
    }
    void setIr(int i, std::int64_t value) {
        data(8 + static_cast<std::uint32_t>(i)) = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
    }

    std::int64_t saturateIr(int i, std::int64_t value, bool lm) {
        const std::int64_t lo = lm ? 0 : -0x8000;
        if (value < lo || value > 0x7FFF) flags() |= flag::ir(i);
        return std::clamp<std::int64_t>(value, lo, 0x7FFF);
    }
    // IRi = MACi for i = 1..3, with this command's lm.
    void saturateIrFromMac() {
        for (int i = 1; i <= 3; ++i) setIr(i, saturateIr(i, mac(i), lm_));
    }

    // MAC0 is a 32-bit result; flag the 64-bit value outside that range.
    std::int64_t checkMac0(std::int64_t value) {
        if (value > INT32_MAX) {
            flags() |= flag::kMac0Above;
        } else if (value < INT32_MIN) {
            flags() |= flag::kMac0Below;
        }
        return value;
    }

    void pushColour() {
        std::uint32_t packed = data(6) & 0xFF000000;
        for (int i = 1; i <= 3; ++i) {
            const std::int64_t v = mac(i) >> 4;
            if (v < 0 || v > 255) flags() |= flag::colour(i);
            packed |= static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 255)) << (8 * (i - 1));
        }
        data(20) = data(21);
        data(21) = data(22);
        data(22) = packed;
    }

    void pushDepth(std::uint32_t sz3) {
        data(16) = data(17) & 0xFFFF;
        data(17) = data(18) & 0xFFFF;
        data(18) = data(19) & 0xFFFF;
        data(19) = sz3;
    }

    // MAC = T × 4096 + M × v per row with the 44-bit rule after each product, then IR saturation.
    // With the far colour as T the first partial sum only sets flags; the row restarts at 0.
    void matrixCore(const Mat3& m, const Vec3& v, const Vec3* translation, bool farColour) {
        for (int i = 0; i < 3; ++i) {
            const int ch = i + 1;
            std::int64_t sum = translation != nullptr ? (*translation)[i] * 4096 : 0;
            sum = accumulate(ch, sum + m.m[i][0] * v.x);
            if (farColour) {
                const std::int64_t shifted = sum >> sh_;
                if (shifted < -0x8000 || shifted > 0x7FFF) flags() |= flag::ir(ch);
                sum = 0;
            }
            sum = accumulate(ch, sum + m.m[i][1] * v.y);
            sum = accumulate(ch, sum + m.m[i][2] * v.z);
            setMac(ch, sum >> sh_);
        }
        saturateIrFromMac();
    }

    // Colour interpolation toward the far colour from p (one start value per channel).
    void interpolate(const Vec3& p) {
        const Vec3 far = vector(VectorBase::FarColour);
        std::int64_t toward[3];
        for (int i = 0; i < 3; ++i) {
            const std::int64_t t = accumulate(i + 1, far[i] * 4096 - p[i]);
            setMac(i + 1, t >> sh_);
            toward[i] = saturateIr(i + 1, mac(i + 1), false);
        }
        const std::int64_t ir0 = ir(0);
        for (int i = 0; i < 3; ++i) setMac(i + 1, wrap32(p[i] + ir0 * toward[i]) >> sh_);
        saturateIrFromMac();
        pushColour();
    }

    static std::int64_t wrap32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

private:
    Context& c_;
    RegisterBank& data_;
    RegisterBank& control_;
    int sh_;
    bool lm_;
};

// The division's reciprocal seeds; built at compile time, so the table is never seen unbuilt.
inline constexpr std::array<std::uint8_t, 257> kReciprocals = [] {
    std::array<std::uint8_t, 257> table{};
    for (std::int32_t i = 0; i < 257; ++i) {
        const std::int32_t entry = (0x40000 / (i + 0x100) + 1) / 2 - 0x101;
        table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(entry > 0 ? entry : 0);
    }
    return table;
}();

// The perspective division H / SZ3 as the hardware's reciprocal approximates it, 16.16: a
// Newton-Raphson step from the seed table, reproducing the hardware's rounding rather than an
// exact quotient. Inline, so that a projection's flags and its other work overlap with it.
inline std::uint32_t divide(std::uint32_t h, std::uint32_t sz3, std::uint32_t& flags) {
    constexpr std::uint32_t kQuotientLimit = 0x1FFFF;
    if (h >= sz3 * 2) {
        flags |= flag::kDivideOverflow;
        return kQuotientLimit;
    }
    const int z = std::countl_zero(static_cast<std::uint16_t>(sz3));
    const std::int64_t d = static_cast<std::int64_t>(sz3) << z;
    const std::int64_t u = kReciprocals[static_cast<std::size_t>(((d & 0x7FFF) + 0x40) >> 7)] + 0x101;
    const std::int64_t e = (d * -u + 0x80) >> 8;
    const std::int64_t r = (u * (0x20000 + e) + 0x80) >> 8;
    const std::uint64_t q = ((static_cast<std::uint64_t>(h) << z) * static_cast<std::uint64_t>(r) + 0x8000) >> 16;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(q, kQuotientLimit));
}

}  // namespace psx::gte
