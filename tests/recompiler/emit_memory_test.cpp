// Loads and stores of every width through every address form.

#include <array>
#include <cstdint>
#include <cstring>

#include "tests/recompiler/emit_fixture.hpp"

namespace {

using namespace emit_test;
using u64 = std::uint64_t;

constexpr Size kSizes[] = {Size::Byte, Size::Half, Size::Word, Size::Double};

enum class Form { Based, Indexed, Absolute };
constexpr Form kForms[] = {Form::Based, Form::Indexed, Form::Absolute};

// The address of byte `offset` of the buffer in the first argument, as each form spells it:
// base + offset, base + index (the second argument, 2) + offset - 2, or the absolute address.
Address addressOf(Form form, const void* buffer, std::int32_t offset) {
    switch (form) {
        case Form::Based: return at(V1, offset);
        case Form::Indexed: return at(V1, V2, offset - 2);
        case Form::Absolute: return at(static_cast<const std::uint8_t*>(buffer) + offset);
    }
    return at(V1);
}

u64 littleEndian(const std::uint8_t* bytes, Size size) {
    u64 value = 0;
    std::memcpy(&value, bytes, static_cast<std::size_t>(size));
    return value;
}

class EmitMemory : public EmitFixture {
protected:
    EmitMemory() {
        for (std::size_t i = 0; i < buffer_.size(); ++i) buffer_[i] = static_cast<std::uint8_t>(0x80 + 0x11 * i);
    }
    alignas(16) std::array<std::uint8_t, 32> buffer_{};
};

TEST_F(EmitMemory, LoadsExtendEveryWidthFromEveryAddressForm) {
    for (Size size : kSizes)
        for (Signedness extension : {Signedness::Signed, Signedness::Unsigned})
            for (Form form : kForms)
                for (std::int32_t offset : {3, 8}) {  // unaligned and aligned
                    const Function f = function([&](Generator& g) {
                        g.load(size, extension, V5, addressOf(form, buffer_.data(), offset));
                        g.move(V0, V5);
                    });
                    const unsigned bits = 8 * static_cast<unsigned>(size);
                    u64 expected = littleEndian(buffer_.data() + offset, size);
                    if (extension == Signedness::Signed && bits < 64) {
                        const u64 signBit = u64{1} << (bits - 1);
                        expected = (expected ^ signBit) - signBit;
                    }
                    EXPECT_EQ(f(reinterpret_cast<u64>(buffer_.data()), 2, 0, 0), expected)
                        << "size " << bits << " form " << static_cast<int>(form) << " offset " << offset;
                }
}

TEST_F(EmitMemory, StoresWriteExactlyTheirWidth) {
    constexpr u64 kValue = 0x0123456789ABCDEF;
    for (Size size : kSizes)
        for (Form form : kForms)
            for (Reg source : {V1, V5}) {  // rbp and r8: their low bytes need REX
                const Function f = function([&](Generator& g) {
                    g.move(R1, V1);  // the buffer pointer, kept while V1 may hold the value
                    g.move(V1, V3);
                    g.move(source, V3);
                    const Address address = form == Form::Absolute ? addressOf(form, buffer_.data(), 5)
                                            : form == Form::Based  ? at(R1, 5)
                                                                   : at(R1, V2, 3);
                    g.store(size, address, source);
                });
                buffer_.fill(0xEE);
                f(reinterpret_cast<u64>(buffer_.data()), 2, kValue, 0);
                const auto width = static_cast<std::size_t>(size);
                EXPECT_EQ(littleEndian(buffer_.data() + 5, size),
                          width == 8 ? kValue : kValue & ((u64{1} << (8 * width)) - 1));
                for (std::size_t i = 0; i < buffer_.size(); ++i)
                    if (i < 5 || i >= 5 + width) EXPECT_EQ(buffer_[i], 0xEE) << "byte " << i << " width " << width;
            }
}

// Immediates stored to and added to memory, through every address form and a scaled index: each
// writes exactly its width, a double the value sign-extended.
TEST_F(EmitMemory, ImmediatesStoreAndAddExactlyTheirWidth) {
    struct Case {
        const char* name;
        Size size;
        std::int32_t value;
        u64 stored, added;  // what the width holds after a store, and after adding to 0x...EE
    };
    const Case cases[] = {
        {"byte", Size::Byte, 0x1234567F, 0x7F, 0x6D},
        {"half", Size::Half, -2, 0xFFFE, 0xEEEC},
        {"word", Size::Word, -0x10, 0xFFFFFFF0, 0xEEEEEEDE},
        {"double", Size::Double, -0x10, 0xFFFFFFFFFFFFFFF0, 0xEEEEEEEEEEEEEEDE},
        {"double, positive", Size::Double, 0x7FFFFFFF, 0x7FFFFFFF, 0xEEEEEEEF6EEEEEED},
    };
    for (const Case& c : cases)
        for (Form form : kForms)
            for (const bool add : {false, true}) {
                const Function f = function([&](Generator& g) {
                    const Address address = form == Form::Indexed ? atScaled(V1, V2, 4, 5 - 8)
                                                                  : addressOf(form, buffer_.data(), 5);
                    if (add)
                        g.addToMemory(c.size, address, c.value);
                    else
                        g.storeImmediate(c.size, address, c.value);
                });
                ASSERT_NE(f, nullptr) << c.name;
                buffer_.fill(0xEE);
                f(reinterpret_cast<u64>(buffer_.data()), 2, 0, 0);
                const auto width = static_cast<std::size_t>(c.size);
                EXPECT_EQ(littleEndian(buffer_.data() + 5, c.size), add ? c.added : c.stored)
                    << c.name << (add ? " added" : " stored") << " form " << static_cast<int>(form);
                for (std::size_t i = 0; i < buffer_.size(); ++i)
                    if (i < 5 || i >= 5 + width) EXPECT_EQ(buffer_[i], 0xEE) << c.name << " byte " << i;
            }
}

// A double at an address added into a register, through every address form: all 64 bits, the
// carry out of the low word included, and the memory left as it was.
TEST_F(EmitMemory, AddMemoryAddsTheWholeDoubleAndLeavesItInPlace) {
    struct Case {
        const char* name;
        u64 held, addend, sum;
    };
    const Case cases[] = {
        {"a carry out of the low word", 0x00000000FFFFFFFF, 1, 0x0000000100000000},
        {"a negative double", 0xFFFFFFFF80010010, 0x0000000100000000, 0x0000000080010010},
        {"a high word alone", 0x7FFFFFFF00000000, 0x00000000FFFFFFFF, 0x7FFFFFFFFFFFFFFF},
    };
    for (const Case& c : cases)
        for (Form form : kForms) {
            const Function f = function([&](Generator& g) {
                g.move(V0, V3);
                g.addMemory(V0, addressOf(form, buffer_.data(), 8));
            });
            std::memcpy(buffer_.data() + 8, &c.held, sizeof c.held);
            EXPECT_EQ(f(reinterpret_cast<u64>(buffer_.data()), 2, c.addend, 0), c.sum)
                << c.name << " form " << static_cast<int>(form);
            EXPECT_EQ(littleEndian(buffer_.data() + 8, Size::Double), c.held) << c.name;
        }
}

// A byte's test or compare against memory sees that byte alone, whatever its neighbours hold.
TEST_F(EmitMemory, ByteBranchesReadOneByte) {
    struct Case {
        const char* name;
        Condition condition;
        std::uint8_t held, immediate;
        bool taken;
    };
    const Case cases[] = {
        {"zero is zero", Condition::NotEqual, 0x00, 0, false},
        {"nonzero", Condition::NotEqual, 0x01, 0, true},
        {"equal", Condition::Equal, 0x80, 0x80, true},
        {"a bit set", Condition::AnyBitSet, 0x10, 0xF7, true},
        {"the bit the mask leaves out", Condition::AnyBitSet, 0x08, 0xF7, false},
    };
    for (const Case& c : cases)
        for (Form form : kForms) {
            const Function f = function([&](Generator& g) {
                g.move(V0, 0);
                const Jump skip = g.branchOnByte(c.condition, addressOf(form, buffer_.data(), 5), c.immediate);
                const Jump done = g.jump();
                g.patch(skip);
                g.move(V0, 1);
                g.patch(done);
            });
            buffer_.fill(0xFF);
            buffer_[5] = c.held;
            EXPECT_EQ(f(reinterpret_cast<u64>(buffer_.data()), 2, 0, 0), c.taken ? 1u : 0u)
                << c.name << " form " << static_cast<int>(form);
        }
}

// Loads through a scaled index read the element the index counts.
TEST_F(EmitMemory, ScaledIndicesCountElements) {
    for (const std::uint8_t scale : {1, 2, 4, 8}) {
        const Function f = function([&](Generator& g) {
            g.load(Size::Byte, Signedness::Unsigned, V0, atScaled(V1, V2, scale, 1));
        });
        EXPECT_EQ(f(reinterpret_cast<u64>(buffer_.data()), 3, 0, 0), buffer_[3u * scale + 1]) << "scale " << int{scale};
    }
}

// A jump through memory goes where the word there points, inside the same frame.
TEST_F(EmitMemory, JumpsThroughMemoryGoWhereTheWordPoints) {
    Generator g;
    g.enterFrame(0);
    g.getArgument(V1, 0);
    g.jumpMemory(at(V1, 8));
    g.move(V0, 1);
    g.ret(V0);
    const Label target = g.label();
    g.move(V0, 2);
    g.ret(V0);
    const auto f = Function{emit(g)};
    ASSERT_NE(f, nullptr);
    const std::array<const void*, 2> pointers = {nullptr, g.address(target)};
    EXPECT_EQ(f(reinterpret_cast<u64>(pointers.data()), 0, 0, 0), 2u);
}

// The frame's own area holds values across host calls.
TEST_F(EmitMemory, FrameSlotsKeepValuesAcrossCalls) {
    Generator g;
    g.enterFrame(32);
    g.getArgument(V1, 0);
    g.getArgument(V2, 1);
    g.store(Size::Double, frameSlot(0), V1);
    g.store(Size::Word, frameSlot(24), V2);
    g.call(reinterpret_cast<const void*>(+[] {}));
    g.load(Size::Double, Signedness::Unsigned, V0, frameSlot(0));
    g.load(Size::Word, Signedness::Unsigned, V3, frameSlot(24));
    g.add(V0, V0, V3);
    g.ret(V0);
    const auto f = Function{emit(g)};
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f(0x1000000000, 0x2345, 0, 0), 0x1000002345u);
}

}  // namespace
