#pragma once
// What the emitter's operations take: register-or-immediate operands, memory addresses,
// operation widths, conditions, and handles of labels and jumps.

#include <concepts>
#include <cstdint>

#include "recompiler/emit/register_plan.hpp"

namespace psx::rec::emit {

// Width of arithmetic, logic, shifts and compares. 32-bit results are zero-extended to 64 bits
// (the host's rule); 32-bit compares look at the low halves only.
enum class Width : std::uint8_t { W32, W64 };

// Width of a memory access or of the value an extension starts from.
enum class Size : std::uint8_t { Byte = 1, Half = 2, Word = 4, Double = 8 };

enum class Signedness : std::uint8_t { Signed, Unsigned };

// Conditions of set-on-compare and conditional branches. Less..GreaterEqual compare signed,
// Below..AboveEqual unsigned; AnyBitSet and NoBitSet test a AND b against 0.
enum class Condition : std::uint8_t {
    Equal,
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    Below,
    BelowEqual,
    Above,
    AboveEqual,
    AnyBitSet,
    NoBitSet,
};

// A register or an immediate. Immediates of 64-bit operations that do not fit 32 signed bits
// cost one extra move.
struct Operand {
    constexpr Operand(Reg reg) : isImmediate(false), reg(reg), immediate(0) {}
    template <std::integral T>
    constexpr Operand(T value) : isImmediate(true), reg(V0), immediate(static_cast<std::int64_t>(value)) {}

    bool isImmediate;
    Reg reg;
    std::int64_t immediate;
};

// base + index * scale + displacement, or an absolute host address.
struct Address {
    enum class Kind : std::uint8_t { Based, Indexed, Absolute, Frame } kind;
    Reg base;
    Reg index;
    std::int32_t displacement;
    const void* absolute;
    std::uint8_t scale = 1;  // 1, 2, 4 or 8
};

constexpr Address at(Reg base, std::int32_t displacement = 0) {
    return {Address::Kind::Based, base, base, displacement, nullptr};
}
constexpr Address at(Reg base, Reg index, std::int32_t displacement = 0) {
    return {Address::Kind::Indexed, base, index, displacement, nullptr};
}
constexpr Address atScaled(Reg base, Reg index, std::uint8_t scale, std::int32_t displacement = 0) {
    return {Address::Kind::Indexed, base, index, displacement, nullptr, scale};
}
constexpr Address at(const void* absolute) { return {Address::Kind::Absolute, V0, V0, 0, absolute}; }
// A slot of the frame's own area, offset bytes from its start (see Generator::enterFrame).
constexpr Address frameSlot(std::int32_t offset) { return {Address::Kind::Frame, V0, V0, offset, nullptr}; }

struct Label {
    std::uint32_t id;
};

struct Jump {
    std::uint32_t id;
};

}  // namespace psx::rec::emit
