// Arithmetic, logic, shifts, compares, divides and extensions, run on the host and compared
// with the same computation in C++, for both widths and for destinations that alias a source.

#include <cstdint>
#include <string>

#include "tests/recompiler/emit_fixture.hpp"

namespace {

using namespace emit_test;
using u64 = std::uint64_t;
using i64 = std::int64_t;

// At W32 this keeps the low half and clears the rest, so 0xFFFFFFFF80000000 becomes 0x80000000.
// Generated functions return all 64 bits, so an expected value passed through here also demands
// that a 32-bit operation leaves the upper half of its destination zero.
u64 at32(Width width, u64 value) { return width == Width::W32 ? static_cast<std::uint32_t>(value) : value; }

// The third parameter of emit is an Operand, which takes a register or an immediate, so one table
// serves both binary tests.
struct BinaryCase {
    const char* name;
    void (Generator::*emit)(Reg, Reg, Operand, Width);
    u64 (*reference)(u64, u64);  // low 32 bits of the result depend only on the low halves
};

// References work on unsigned values, where wraparound is well defined. Subtraction is the one
// entry whose operands cannot be swapped, so it shows a destination that aliases b being
// overwritten before b is read.
const BinaryCase kBinary[] = {
    {"add", &Generator::add, [](u64 a, u64 b) { return a + b; }},
    {"sub", &Generator::sub, [](u64 a, u64 b) { return a - b; }},
    {"mul", &Generator::mul, [](u64 a, u64 b) { return a * b; }},
    {"and", &Generator::bitAnd, [](u64 a, u64 b) { return a & b; }},
    {"or", &Generator::bitOr, [](u64 a, u64 b) { return a | b; }},
    {"xor", &Generator::bitXor, [](u64 a, u64 b) { return a ^ b; }},
};

// destination, a, b: distinct, destination = a, destination = b, and registers needing REX.
struct Layout {
    Reg destination, a, b;
};
// The tests load a from V1 first and b from V2 second. A new layout must therefore not use V2 as
// its a, nor the same register for a and b, or the second argument is lost before the operation
// runs.
const Layout kLayouts[] = {{V0, V1, V2}, {V1, V1, V2}, {V2, V1, V2}, {R1, R2, V5}, {V6, R0, V3}};

// The second pair separates the widths: 0xFFFFFFFF80000000 - 0x7FFFFFFF is 0xFFFFFFFF00000001 at
// 64 bits but must be exactly 1 at 32. The last pair borrows through every bit, as 0 minus all
// ones is 1.
const u64 kValues[][2] = {
    {5, 3},
    {0xFFFFFFFF80000000, 0x7FFFFFFF},
    {0x123456789ABCDEF0, 0x0FEDCBA987654321},
    {0, 0xFFFFFFFFFFFFFFFF},
};

class EmitArithmetic : public EmitFixture {};

TEST_F(EmitArithmetic, BinaryOperationsWithRegisters) {
    for (const BinaryCase& op : kBinary)
        for (Width width : {Width::W64, Width::W32})
            for (const Layout& layout : kLayouts) {
                // The arguments arrive in V1 and V2, and the result is taken from V0 unless
                // another register is named after the lambda. The code depends only on operation,
                // width and layout, so it is built once and run on every pair of values.
                const Function f = function([&](Generator& g) {
                    g.move(layout.a, V1);
                    g.move(layout.b, V2);
                    (g.*op.emit)(layout.destination, layout.a, layout.b, width);
                    g.move(V0, layout.destination);
                });
                // A fatal assertion, because the loop below would otherwise call through a null
                // pointer.
                ASSERT_NE(f, nullptr);
                for (const auto& [a, b] : kValues)
                    EXPECT_EQ(f(a, b, 0, 0), at32(width, op.reference(a, b)))
                        << op.name << (width == Width::W32 ? " 32" : " 64") << " a=" << a << " b=" << b;
            }
}

TEST_F(EmitArithmetic, BinaryOperationsWithImmediates) {
    // x86-64 arithmetic takes immediates of at most 32 bits, sign-extended. 0x7FFFFFFF is the
    // largest that fits; 0xFFFFFFFF does not, since that encoding would mean -1 at 64 bits. With
    // the value 5, add must give 0x100000004 at W64 and 4 at W32.
    const i64 kImmediates[] = {7, -1, 0x7FFFFFFF, 0xFFFFFFFF, 0x123456789, -0x80000001};
    for (const BinaryCase& op : kBinary)
        for (Width width : {Width::W64, Width::W32})
            for (i64 immediate : kImmediates)
                for (bool inPlace : {false, true}) {
                    // In place, the source register is also the destination, and the function
                    // returns that register directly, with no move in between that could hide a
                    // wrong upper half.
                    const Reg destination = inPlace ? V1 : V0;
                    const Function f =
                        function([&](Generator& g) { (g.*op.emit)(destination, V1, immediate, width); }, destination);
                    ASSERT_NE(f, nullptr);
                    // The cast to u64 sign-extends the immediate, so -1 reaches the reference as
                    // all ones and the register references serve unchanged. Only the first value
                    // of each pair is used here.
                    for (const auto& values : kValues)
                        EXPECT_EQ(f(values[0], 0, 0, 0),
                                  at32(width, op.reference(values[0], static_cast<u64>(immediate))))
                            << op.name << (width == Width::W32 ? " 32" : " 64") << " imm=" << immediate;
                }
}

TEST_F(EmitArithmetic, UnaryOperations) {
    for (Width width : {Width::W64, Width::W32})
        for (bool inPlace : {false, true}) {
            const Reg destination = inPlace ? V1 : V0;
            const Function negate = function([&](Generator& g) { g.negate(destination, V1, width); }, destination);
            const Function invert = function([&](Generator& g) { g.bitNot(destination, V1, width); }, destination);
            for (const auto& values : kValues) {
                // Unsigned 0 - v is two's complement negation without signed overflow: 5 gives
                // 0xFFFFFFFFFFFFFFFB at 64 bits and 0xFFFFFFFB at 32.
                EXPECT_EQ(negate(values[0], 0, 0, 0), at32(width, 0 - values[0]));
                EXPECT_EQ(invert(values[0], 0, 0, 0), at32(width, ~values[0]));
            }
        }
    // Checks that constants fill the whole register. If -2 were loaded as a zero-extended
    // 0xFFFFFFFE, the sum would carry into the upper half and give 0x123456799ABCDEEE instead.
    const Function moves = function([](Generator& g) {
        g.move(V0, std::int64_t{-2});
        g.move(V2, 0x123456789ABCDEF0u);
        g.add(V0, V0, V2);
    });
    EXPECT_EQ(moves(0, 0, 0, 0), 0x123456789ABCDEEEu);
}

struct ShiftCase {
    const char* name;
    void (Generator::*emit)(Reg, Reg, Operand, Width);
    // Unlike the binary references, this one needs the width: it decides how the amount is masked
    // and, for right shifts, which bits come in from the top.
    u64 (*reference)(u64 value, unsigned amount, Width width);
};

const ShiftCase kShifts[] = {
    {"left", &Generator::shiftLeft,
     [](u64 v, unsigned n, Width w) {
         // Amounts wrap at the width as x86 shifts do: 67 shifts by 3 at both widths, while 32
         // shifts by 0 at W32. The mask also keeps the C++ shift defined, as shifting by the full
         // width or more is not.
         return w == Width::W64 ? v << (n & 63) : at32(w, static_cast<std::uint32_t>(v) << (n & 31));
     }},
    {"right arithmetic", &Generator::shiftRightArithmetic,
     [](u64 v, unsigned n, Width w) {
         // The value is read as signed at its own width before shifting, so the sign comes from
         // bit 63 or bit 31. 0x8000000180000001 by 1 gives 0xC0000000C0000000 at W64 and
         // 0xC0000000 at W32.
         return w == Width::W64 ? static_cast<u64>(static_cast<i64>(v) >> (n & 63))
                                : at32(w, static_cast<std::uint32_t>(static_cast<std::int32_t>(v) >> (n & 31)));
     }},
    {"right logical", &Generator::shiftRightLogical,
     [](u64 v, unsigned n, Width w) {
         // The upper half is dropped before the shift, not after, or its low bits would slide into
         // the result: 0x8000000180000001 by 1 at W32 is 0x40000000, not 0xC0000000.
         return w == Width::W64 ? v >> (n & 63) : static_cast<std::uint32_t>(v) >> (n & 31);
     }},
};

TEST_F(EmitArithmetic, ShiftsByRegisterAndImmediate) {
    const unsigned kAmounts[] = {0, 1, 2, 3, 5, 31, 32, 63, 67};
    // The first value has the top and bottom bit of both halves set, the second is negative only
    // when read at 32 bits, and the third is positive at either width.
    const u64 kShifted[] = {0x8000000180000001, 0x00000000FFFFFFFF, 0x7FFFFFFF12345678};
    // destination, value, amount: distinct, destination = amount, destination = value.
    const Layout kShiftLayouts[] = {{V0, V1, V2}, {V2, V1, V2}, {V1, V1, V2}, {R2, V5, R1}};
    for (const ShiftCase& shift : kShifts)
        for (Width width : {Width::W64, Width::W32}) {
            for (const Layout& layout : kShiftLayouts) {
                // Where the destination is also the amount, the amount has to be read before the
                // value is moved over it; the layout {V2, V1, V2} fails if that order is wrong.
                const Function f = function([&](Generator& g) {
                    g.move(layout.a, V1);
                    g.move(layout.b, V2);
                    (g.*shift.emit)(layout.destination, layout.a, layout.b, width);
                    g.move(V0, layout.destination);
                });
                for (u64 value : kShifted)
                    for (unsigned amount : kAmounts)
                        EXPECT_EQ(f(value, amount, 0, 0), shift.reference(value, amount, width))
                            << shift.name << " by register " << amount;
            }
            // An immediate amount is part of the code, so each one needs its own function, and
            // amounts beyond the width must wrap just as they do from a register.
            for (unsigned amount : kAmounts) {
                const Function f = function([&](Generator& g) { (g.*shift.emit)(V0, V1, amount, width); });
                for (u64 value : kShifted)
                    EXPECT_EQ(f(value, 0, 0, 0), shift.reference(value, amount, width))
                        << shift.name << " by " << amount;
            }
        }
}

struct ConditionCase {
    Condition condition;
    bool (*holds)(u64 a, u64 b, Width width);
};

// Going through int32 makes bit 31 the sign: 0x80000000 is -2147483648 at W32 but positive at W64.
// Against 0x7FFFFFFF it is thus Less at one width and Greater at the other.
i64 signedAt(Width w, u64 v) { return w == Width::W64 ? static_cast<i64>(v) : static_cast<std::int32_t>(v); }

// AnyBitSet and NoBitSet look at a & b, while the other conditions compare the two values. For
// 0xF0 and 0x0F both NoBitSet and NotEqual hold.
const ConditionCase kConditions[] = {
    {Condition::Equal, [](u64 a, u64 b, Width w) { return at32(w, a) == at32(w, b); }},
    {Condition::NotEqual, [](u64 a, u64 b, Width w) { return at32(w, a) != at32(w, b); }},
    {Condition::Less, [](u64 a, u64 b, Width w) { return signedAt(w, a) < signedAt(w, b); }},
    {Condition::LessEqual, [](u64 a, u64 b, Width w) { return signedAt(w, a) <= signedAt(w, b); }},
    {Condition::Greater, [](u64 a, u64 b, Width w) { return signedAt(w, a) > signedAt(w, b); }},
    {Condition::GreaterEqual, [](u64 a, u64 b, Width w) { return signedAt(w, a) >= signedAt(w, b); }},
    {Condition::Below, [](u64 a, u64 b, Width w) { return at32(w, a) < at32(w, b); }},
    {Condition::BelowEqual, [](u64 a, u64 b, Width w) { return at32(w, a) <= at32(w, b); }},
    {Condition::Above, [](u64 a, u64 b, Width w) { return at32(w, a) > at32(w, b); }},
    {Condition::AboveEqual, [](u64 a, u64 b, Width w) { return at32(w, a) >= at32(w, b); }},
    {Condition::AnyBitSet, [](u64 a, u64 b, Width w) { return at32(w, a & b) != 0; }},
    {Condition::NoBitSet, [](u64 a, u64 b, Width w) { return at32(w, a & b) == 0; }},
};

const u64 kCompared[][2] = {
    {1, 1},
    {1, 2},
    {0xFFFFFFFFFFFFFFFF, 1},           // -1 against 1: signed and unsigned disagree
    {0x0000000100000000, 0},           // equal in their low halves only
    {0x0000000080000000, 0x7FFFFFFF},  // the low half is negative at 32 bits
    {0x00000000000000F0, 0x0F},        // no common bit
};

// Set-on-compare and conditional branches share the conditions; both must agree with C++.
TEST_F(EmitArithmetic, SetAndBranchOnEveryCondition) {
    for (const ConditionCase& c : kConditions)
        for (Width width : {Width::W64, Width::W32}) {
            // V0 := 1 where the branch is taken, else 0.
            const auto takenAsValue = [](Generator& g, Jump taken) {
                // The branch is an argument of this lambda, so it has already been emitted when
                // this move is. Its fall-through path therefore starts here, and setting V0 cannot
                // disturb the operands being compared.
                g.move(V0, 0);
                const Jump done = g.jump();
                // Binds the taken branch to this point, past the jump that ends the fall-through
                // path. Without that jump the 0 would be overwritten by the 1 below.
                g.patch(taken);
                g.move(V0, 1);
                g.patch(done);
            };
            // The destination is also the first operand, so the generator cannot clear it before
            // the comparison has read it.
            const Function set = function([&](Generator& g) { g.set(c.condition, V1, V1, V2, width); }, V1);
            const Function branch =
                function([&](Generator& g) { takenAsValue(g, g.branch(c.condition, V1, V2, width)); });
            for (const auto& [a, b] : kCompared) {
                const u64 expected = c.holds(a, b, width) ? 1 : 0;
                const std::string what = "condition " + std::to_string(static_cast<int>(c.condition)) +
                                         (width == Width::W32 ? " 32 " : " 64 ") + std::to_string(a) + "," +
                                         std::to_string(b);
                EXPECT_EQ(set(a, b, 0, 0), expected) << "set " << what;
                EXPECT_EQ(branch(a, b, 0, 0), expected) << "branch " << what;
                // Built inside the loop over pairs because b is encoded in the instructions.
                const Function immediate = function([&](Generator& g) { g.set(c.condition, V0, V1, b, width); });
                EXPECT_EQ(immediate(a, 0, 0, 0), expected) << "set immediate " << what;
                // The same test of a memory operand, against a register and against an immediate
                // (one that does not fit takes a register of its own, beside an absolute address's).
                static u64 cell;
                const auto branchOn = [&](Address memory, Operand operand) {
                    return function([&](Generator& g) { takenAsValue(g, g.branch(c.condition, memory, operand, width)); });
                };
                // The generated code reads the cell when it runs, so it must hold a before either
                // call. At W32 only its low half may count, as with 0x100000000 against 0, which
                // are equal there.
                cell = a;
                // The cell's address travels as the third argument, in V3, and b as the second, in
                // V2; the zeros fill arguments the code does not read.
                EXPECT_EQ(branchOn(at(V3, 0), V2)(0, b, reinterpret_cast<u64>(&cell), 0), expected) << "memory " << what;
                EXPECT_EQ(branchOn(at(&cell), b)(0, 0, 0, 0), expected) << "absolute memory, immediate " << what;
            }
        }
}

// Operands and results are raw 64-bit patterns for both kinds of division, and the expected
// results are written out instead of computed.
struct DivideCase {
    u64 a, b;
    Signedness signedness;
    // Signed division truncates toward zero and the remainder takes the dividend's sign: -100 / 7
    // is -14 with remainder -2, since -14 * 7 - 2 = -100. For -2^31 / -1 the quotient is +2^31,
    // which fits 64 bits but would trap in a 32-bit divide.
    u64 quotient, remainder;
};

// Operands as the recompiler passes them: sign-extended (signed) or zero-extended 32-bit
// values, and wider ones. A divisor of 0 is never emitted: the host traps on it, so the
// recompiler branches around it.
const DivideCase kDivides[] = {
    {100, 7, Signedness::Signed, 14, 2},
    {static_cast<u64>(-100), 7, Signedness::Signed, static_cast<u64>(-14), static_cast<u64>(-2)},
    {100, static_cast<u64>(-7), Signedness::Signed, static_cast<u64>(-14), 2},
    {0xFFFFFFFF80000000, 0xFFFFFFFFFFFFFFFF, Signedness::Signed, 0x80000000, 0},  // -2^31 / -1
    {0xFFFFFFFF, 0x10, Signedness::Unsigned, 0x0FFFFFFF, 0xF},
    {0xFFFFFFFFFFFFFFFF, 3, Signedness::Unsigned, 0x5555555555555555, 0},
    {0x8000000000000001, 0x10, Signedness::Unsigned, 0x0800000000000000, 1},
};

TEST_F(EmitArithmetic, DivideQuotientRemainderAndBoth) {
    for (const DivideCase& c : kDivides) {
        const Function quotient = function([&](Generator& g) { g.divide(V0, V1, V2, c.signedness); });
        const Function remainder = function([&](Generator& g) { g.remainder(V0, V1, V2, c.signedness); });
        // Both results, the remainder stored through the pointer in the third argument; the
        // operands are read from registers the results overwrite.
        const Function both = function([&](Generator& g) {
            // The quotient goes to V1 and the remainder to V2. V3 has to survive the division,
            // because the store that follows uses it as the pointer.
            g.divideRemainder(V1, V2, V1, V2, c.signedness);
            g.store(Size::Double, at(V3), V2);
            g.move(V0, V1);
        });
        EXPECT_EQ(quotient(c.a, c.b, 0, 0), c.quotient) << c.a << " / " << c.b;
        EXPECT_EQ(remainder(c.a, c.b, 0, 0), c.remainder) << c.a << " % " << c.b;
        u64 stored = 0;
        EXPECT_EQ(both(c.a, c.b, reinterpret_cast<u64>(&stored), 0), c.quotient);
        EXPECT_EQ(stored, c.remainder);
    }
}

TEST_F(EmitArithmetic, ExtensionsFromEverySize) {
    // Values sit on either side of the sign bit of each size. The last has every upper bit set but
    // a positive low byte, so extending from a byte must discard those bits and give 0x7F.
    const u64 kExtended[] = {0x80, 0x7F, 0x8000, 0xFFFF, 0x80000000, 0x1234567887654321, 0xFFFFFFFFFFFFFF7F};
    for (Size size : {Size::Byte, Size::Half, Size::Word})
        for (Reg source : {V1, V5}) {  // rbp and r8 need REX for their low bytes
            const Function sign = function([&](Generator& g) {
                g.move(source, V1);
                g.signExtend(size, V0, source);
            });
            // Extends in place, while the sign case above writes to a different register, so both
            // forms are covered.
            const Function zero = function([&](Generator& g) {
                g.move(source, V1);
                g.zeroExtend(size, source, source);
                g.move(V0, source);
            });
            // Relies on the numeric value of Size being its length in bytes. The masks below shift
            // by this count, so the list of sizes must stop short of 64 bits, where the shift
            // would be undefined.
            const unsigned bits = 8 * static_cast<unsigned>(size);
            for (u64 value : kExtended) {
                const u64 low = value & ((u64{1} << bits) - 1);
                const u64 signBit = u64{1} << (bits - 1);
                // Flipping the sign bit and subtracting it again sign-extends without a signed
                // shift. For a byte, 0x80 becomes 0 and then 0xFFFFFFFFFFFFFF80, while 0x7F
                // becomes 0xFF and then 0x7F again.
                EXPECT_EQ(sign(value, 0, 0, 0), (low ^ signBit) - signBit) << bits << " " << value;
                EXPECT_EQ(zero(value, 0, 0, 0), low) << bits << " " << value;
            }
        }
}

TEST_F(EmitArithmetic, CountLeadingZeros) {
    struct Case {
        u64 value, zeros32, zeros64;
    };
    // Zero must count as the full width, an input for which the x86 BSR instruction gives no
    // usable result. 0x100000000 counts 32 at W32, where its low half is empty, and 31 at W64,
    // where bit 32 is the highest set.
    const Case kCases[] = {{0, 32, 64}, {1, 31, 63}, {0x80000000, 0, 32}, {0xFFFFFFFF, 0, 32}, {0x100000000, 32, 31}};
    const Function clz32 = function([](Generator& g) { g.countLeadingZeros(V0, V1, Width::W32); });
    // This one works in place and returns V1, so the source may be overwritten only once it has
    // been read.
    const Function clz64 = function([](Generator& g) { g.countLeadingZeros(V1, V1, Width::W64); }, V1);
    for (const Case& c : kCases) {
        EXPECT_EQ(clz32(c.value, 0, 0, 0), c.zeros32) << c.value;
        EXPECT_EQ(clz64(c.value, 0, 0, 0), c.zeros64) << c.value;
    }
}

}  // namespace
