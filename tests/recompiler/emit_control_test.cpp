// Labels and jumps, host calls, and the frame that blocks run in.

#include <array>
#include <cstdint>
#include <vector>

#include "tests/recompiler/emit_fixture.hpp"

namespace {

using namespace emit_test;
using u64 = std::uint64_t;

class EmitControl : public EmitFixture {};

TEST_F(EmitControl, BackwardAndForwardJumps) {
    // sum := n + (n - 1) + ... + 1, with a backward jump to a label and a forward branch out.
    const Function sum = function([](Generator& g) {
        g.move(V0, 0);
        const Label top = g.label();
        const Jump done = g.branch(Condition::Equal, V1, 0);
        g.add(V0, V0, V1);
        g.sub(V1, V1, 1);
        g.patchAt(g.jump(), top);
        g.patch(done);
    });
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum(10, 0, 0, 0), 55u);
    EXPECT_EQ(sum(0, 0, 0, 0), 0u);

    // A jump patched to a label placed after it, another patched after the label was placed.
    const Function pick = function([](Generator& g) {
        const Label second = g.forwardLabel();
        const Jump toSecond = g.branch(Condition::NotEqual, V1, 0);
        g.patchAt(toSecond, second);
        g.move(V0, 100);
        const Jump out = g.jump();
        g.place(second);
        g.move(V0, 200);
        const Label end = g.forwardLabel();
        g.place(end);
        g.patchAt(out, end);
    });
    EXPECT_EQ(pick(0, 0, 0, 0), 100u);
    EXPECT_EQ(pick(1, 0, 0, 0), 200u);
}

// Code far beyond the assembler's first buffer, with jumps across all of it.
TEST_F(EmitControl, JumpsAcrossLongCode) {
    constexpr int kAdds = 5000;
    const Function f = function([](Generator& g) {
        g.move(V0, 0);
        const Label top = g.label();
        const Jump skip = g.branch(Condition::Equal, V2, 0);
        for (int i = 0; i < kAdds; ++i) g.add(V0, V0, 1);
        g.patch(skip);
        g.sub(V1, V1, 1);
        g.patchAt(g.branch(Condition::Greater, V1, 0), top);
    });
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f(3, 1, 0, 0), 3u * kAdds);
    EXPECT_EQ(f(3, 0, 0, 0), 0u);
}

// A branch on a difference just subtracted agrees with a compare of it against 0, for the
// conditions whose flags a subtraction leaves as the compare would and for those it does not
// (the borrow of an unsigned order), and a place other paths reach compares again.
TEST_F(EmitControl, BranchOnDifferenceAgreesWithACompare) {
    struct Case {
        Condition condition;
        std::int64_t a, b;
    };
    const Case cases[] = {
        {Condition::LessEqual, 4, 4},  {Condition::LessEqual, 3, 4}, {Condition::LessEqual, 9, 4},
        {Condition::Greater, -2, -3},  {Condition::Equal, 7, 7},     {Condition::NotEqual, 7, 7},
        {Condition::Less, 1, 2},       {Condition::GreaterEqual, 2, 2}, {Condition::Below, 1, 2},
        {Condition::AboveEqual, 1, 2}, {Condition::Above, 5, 2},
    };
    for (const Case& c : cases) {
        const Function f = function([&](Generator& g) {
            g.move(V0, 0);
            g.sub(V1, V1, V2);
            const Jump taken = g.branchOnDifference(c.condition, V1);
            const Jump out = g.jump();
            g.patch(taken);
            g.move(V0, 1);
            g.patch(out);
        });
        ASSERT_NE(f, nullptr);
        const Function reference = function([&](Generator& g) {
            g.move(V0, 0);
            g.sub(V1, V1, V2);
            g.move(V3, 0);
            const Jump taken = g.branch(c.condition, V1, V3);
            const Jump out = g.jump();
            g.patch(taken);
            g.move(V0, 1);
            g.patch(out);
        });
        const auto a = static_cast<u64>(c.a), b = static_cast<u64>(c.b);
        EXPECT_EQ(f(a, b, 0, 0), reference(a, b, 0, 0)) << "condition " << static_cast<int>(c.condition) << " on "
                                                        << c.a << " - " << c.b;
    }

    // V3 = 0 reaches the test past the subtraction with the flags of its own compare, equal.
    const Function joined = function([](Generator& g) {
        g.move(V0, 0);
        const Jump skip = g.branch(Condition::Equal, V3, 0);
        g.sub(V1, V1, V2);
        g.patch(skip);
        const Jump zero = g.branchOnDifference(Condition::Equal, V1);
        const Jump out = g.jump();
        g.patch(zero);
        g.move(V0, 1);
        g.patch(out);
    });
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined(5, 0, 0, 0), 0u);
    EXPECT_EQ(joined(5, 5, 1, 0), 1u);
    EXPECT_EQ(joined(5, 4, 1, 0), 0u);
}

TEST_F(EmitControl, UnresolvedJumpsRefuseEmission) {
    Generator unpatched;
    unpatched.enterFrame(0);
    unpatched.jump();
    unpatched.ret();
    EXPECT_EQ(emit(unpatched), nullptr);

    Generator unplaced;
    unplaced.enterFrame(0);
    unplaced.patchAt(unplaced.jump(), unplaced.forwardLabel());
    unplaced.ret();
    EXPECT_EQ(emit(unplaced), nullptr);
}

// Generators hand their assembler and lists on to the next one: whatever one leaves behind (code
// past the first buffer, labels, a jump never patched), the next emits what a first one does,
// and so does one made while another still lives.
TEST_F(EmitControl, AGeneratorStartsAfreshWhateverTheOneBeforeLeft) {
    const auto sumLoop = [](Generator& g) {
        g.enterFrame(0);
        g.getArgument(V1, 0);
        g.move(V0, 0);
        const Label top = g.label();
        const Jump done = g.branch(Condition::Equal, V1, 0);
        g.add(V0, V0, V1);
        g.sub(V1, V1, 1);
        g.patchAt(g.jump(), top);
        g.patch(done);
        g.ret(V0);
    };
    const auto bytesOf = [&](Generator& g) -> std::vector<std::uint8_t> {
        void* const code = emit(g);
        if (code == nullptr) return {};
        const auto* const first = static_cast<const std::uint8_t*>(code);
        EXPECT_EQ(Function{code}(10, 0, 0, 0), 55u);
        return {first, first + g.codeSize()};
    };
    std::vector<std::uint8_t> fresh;
    {
        Generator first;
        sumLoop(first);
        fresh = bytesOf(first);
    }
    ASSERT_FALSE(fresh.empty());
    {
        Generator messy;
        messy.enterFrame(0);
        messy.forwardLabel();
        messy.label();
        messy.branch(Condition::NotEqual, V1, 0);
        for (int i = 0; i < 3000; ++i) messy.add(V0, V0, 1);
    }
    Generator next;
    sumLoop(next);
    EXPECT_EQ(bytesOf(next), fresh);
    Generator alongside;
    sumLoop(alongside);
    EXPECT_EQ(bytesOf(alongside), fresh);
}

struct Recorded {
    std::array<u64, 4> arguments{};
    bool alignedStack = false;
    int calls = 0;
};
Recorded recorded;

u64 recordCall(u64 a, u64 b, u64 c, u64 d) {
    recorded.arguments = {a, b, c, d};
    // With a frame pointer, the frame address is the call site's rsp minus 16.
    recorded.alignedStack = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) % 16 == 0;
    ++recorded.calls;
    return a + b + c + d;
}

TEST_F(EmitControl, HostCallsPassRegisterAndImmediateArgumentsOnAnAlignedStack) {
    const void* const target = reinterpret_cast<const void*>(&recordCall);
    const Function direct = function([&](Generator& g) {
        g.move(R1, 0x5000);
        g.call(target, {V2, 0x123456789ABCDEF0u, R1, std::int64_t{-3}});
        g.getResult(V0);
    });
    recorded = {};
    EXPECT_EQ(direct(0, 7, 0, 0), 7u + 0x123456789ABCDEF0u + 0x5000u - 3u);
    EXPECT_EQ(recorded.arguments, (std::array<u64, 4>{7, 0x123456789ABCDEF0u, 0x5000, static_cast<u64>(-3)}));
    EXPECT_TRUE(recorded.alignedStack);

    // Through a register, with the target in an argument's way: V1 holds it and is passed too.
    const Function indirect = function([](Generator& g) {
        g.call(V1, {V1, V2});
        g.getResult(V5);
        g.move(V0, V5);
    });
    recorded = {};
    EXPECT_EQ(indirect(reinterpret_cast<u64>(&recordCall), 9, 0, 0), reinterpret_cast<u64>(&recordCall) + 9);
    EXPECT_EQ(recorded.calls, 1);
    EXPECT_TRUE(recorded.alignedStack);
}

// A generated function that overwrites every register of the plan: its frame must restore the
// callee-saved ones, and the caller's call must keep the V register the convention lets it
// clobber. The caller counts the V registers that lost their value.
TEST_F(EmitControl, VRegistersSurviveHostCallsThroughFrames) {
    const std::array<Reg, 10> all{V0, V1, V2, V3, V4, V5, V6, R0, R1, R2};
    const std::array<Reg, 7> kept{V0, V1, V2, V3, V4, V5, V6};
    Generator clobber;
    clobber.enterFrame(16);
    for (Reg reg : all) clobber.move(reg, 0xDEAD);
    clobber.ret(0);
    const void* const clobberer = emit(clobber);
    ASSERT_NE(clobberer, nullptr);

    Generator outer;
    outer.enterFrame(0);
    for (std::size_t i = 0; i < kept.size(); ++i) outer.move(kept[i], 0x1000 + i);
    outer.call(clobberer);
    outer.move(R1, 0);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        outer.set(Condition::NotEqual, R2, kept[i], 0x1000 + i);
        outer.add(R1, R1, R2);
    }
    outer.ret(R1);
    const auto lost = Function{emit(outer)};
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost(0, 0, 0, 0), 0u);
}

// A wrapper called from a block finds the block's R registers as they were at the call.
TEST_F(EmitControl, GeneratedCalleesSeeTheCallersRRegisters) {
    Generator callee;
    callee.enterFrame(0);
    callee.mul(R0, R0, 100);
    callee.mul(R1, R1, 10);
    callee.add(V0, R0, R1);
    callee.add(V0, V0, R2);
    callee.ret(V0);
    const void* const wrapper = emit(callee);
    ASSERT_NE(wrapper, nullptr);
    const Function caller = function([&](Generator& g) {
        g.move(R0, 1);
        g.move(R1, 2);
        g.move(R2, 3);
        g.call(wrapper, {V1, 5});
        g.getResult(V0);
    });
    EXPECT_EQ(caller(0, 0, 0, 0), 123u);
}

// The dispatcher's shape: a frame that jumps into a block, which runs in that frame (host calls,
// frame slots) and leaves by a jump to the dispatcher's exit entry.
TEST_F(EmitControl, BlocksRunInTheDispatcherFrameAndLeaveByJump) {
    constexpr std::uint32_t kFrame = 256;
    Generator dispatcher;
    dispatcher.enterFrame(kFrame);
    dispatcher.getArgument(V6, 0);
    dispatcher.getArgument(V1, 1);
    dispatcher.getArgument(R0, 2);
    dispatcher.jumpRegister(V1);
    const Label exit = dispatcher.label();
    dispatcher.ret(V0);
    const auto run = Function{emit(dispatcher)};
    ASSERT_NE(run, nullptr);
    void* const exitEntry = dispatcher.address(exit);

    Generator block;
    block.enterTrampoline(kFrame);
    block.load(Size::Word, Signedness::Unsigned, V0, at(V6, 4));
    block.store(Size::Double, frameSlot(kFrame - 8), V0);
    block.call(reinterpret_cast<const void*>(&recordCall), {V0, R0, 0, 0});
    block.load(Size::Double, Signedness::Unsigned, V0, frameSlot(kFrame - 8));
    block.add(V0, V0, 1);
    block.patchAbsolute(block.jump(), exitEntry);
    void* const blockCode = emit(block);
    ASSERT_NE(blockCode, nullptr);

    const std::uint32_t state[2] = {0, 41};
    recorded = {};
    EXPECT_EQ(run(reinterpret_cast<u64>(state), reinterpret_cast<u64>(blockCode), 5, 0), 42u);
    EXPECT_EQ(recorded.arguments[0], 41u);
    EXPECT_EQ(recorded.arguments[1], 5u);
    EXPECT_TRUE(recorded.alignedStack);
}

}  // namespace
