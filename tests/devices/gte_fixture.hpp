/*
 * Gives each test its own register file: SetUp selects the fixture's context, so execute, readData
 * and the other free functions act on it, and TearDown clears the selection before the context is
 * destroyed. The helpers write the raw banks of that context directly, which skips the conversions
 * of writeData and writeControl, so a test must store values in the form the registers hold.
 */
#pragma once
// A fresh register file selected for each test, with helpers to load matrices and vectors.

#include <gtest/gtest.h>

#include <cstdint>

#include "devices/gte/context.hpp"

namespace psx::gte::testing {

inline constexpr std::uint32_t kSf = 1u << 19;
inline constexpr std::uint32_t kLm = 1u << 10;

// The mask keeps the sign bits of a negative lo out of the high half: pack(-1, 2) is 0x0002FFFF.
inline std::uint32_t pack(std::int32_t lo, std::int32_t hi) {
    return (static_cast<std::uint32_t>(lo) & 0xFFFF) | static_cast<std::uint32_t>(hi) << 16;
}

class GteFixture : public ::testing::Test {
protected:
    void SetUp() override { select(&context); }
    void TearDown() override { select(nullptr); }

    std::uint32_t& data(std::uint32_t n) { return context.regs[0][n]; }
    std::uint32_t& control(std::uint32_t n) { return context.regs[1][n]; }
    std::uint32_t flag() { return context.regs[1][kCtrlFlag]; }

    // A diagonal matrix at control base 0 (rotation), 8 (light) or 16 (light colour).
    void diagonal(std::uint32_t base, std::int32_t d) { matrix(base, {d, 0, 0, 0, d, 0, 0, 0, d}); }
    // Takes nine elements in row order, two to a word, so rows straddle words: e[2] ends row 0 and
    // shares a word with e[3], the start of row 1. The list must hold all nine, as they are read
    // by index.
    void matrix(std::uint32_t base, std::initializer_list<std::int32_t> elements) {
        const std::int32_t* e = elements.begin();
        control(base) = pack(e[0], e[1]);
        control(base + 1) = pack(e[2], e[3]);
        control(base + 2) = pack(e[4], e[5]);
        control(base + 3) = pack(e[6], e[7]);
        control(base + 4) = pack(e[8], 0);
    }
    // Control base 5 (translation), 13 (background) or 21 (far colour).
    void vector(std::uint32_t base, std::int32_t x, std::int32_t y, std::int32_t z) {
        control(base) = static_cast<std::uint32_t>(x);
        control(base + 1) = static_cast<std::uint32_t>(y);
        control(base + 2) = static_cast<std::uint32_t>(z);
    }
    // Vertex n, from 0 to 2, takes data registers 2n and 2n + 1; z is sign-extended over its whole
    // word.
    void vertex(int n, std::int32_t x, std::int32_t y, std::int32_t z) {
        data(2 * static_cast<std::uint32_t>(n)) = pack(x, y);
        data(2 * static_cast<std::uint32_t>(n) + 1) = static_cast<std::uint32_t>(z);
    }
    void ir(std::int32_t ir0, std::int32_t ir1, std::int32_t ir2, std::int32_t ir3) {
        data(8) = static_cast<std::uint32_t>(ir0);
        data(9) = static_cast<std::uint32_t>(ir1);
        data(10) = static_cast<std::uint32_t>(ir2);
        data(11) = static_cast<std::uint32_t>(ir3);
    }
    std::int32_t irValue(int i) { return static_cast<std::int32_t>(data(8 + static_cast<std::uint32_t>(i))); }
    std::int32_t macValue(int i) { return static_cast<std::int32_t>(data(24 + static_cast<std::uint32_t>(i))); }

    Context context;
};

}  // namespace psx::gte::testing
