// Placing code in the arena: W^X around writes, shrinking allocations to the code, and the
// checks emission makes before it writes anything.

#include <cstdint>
#include <string>

#include "tests/platform/executable_memory_maps.hpp"
#include "tests/recompiler/emit_fixture.hpp"

namespace {

using namespace emit_test;
using executable_memory_test::mappingsOver;
using executable_memory_test::permissionsAt;

Generator& returnsSeven(Generator& g) {
    g.enterFrame(0);
    g.ret(7);
    return g;
}

TEST(EmitArena, NoPageIsWritableAndExecutableOutsideOrDuringAPatch) {
    const auto arena = CodeArena::create(1 << 20);
    ASSERT_NE(arena, nullptr);
    const auto neverBoth = [&] {
        for (const auto& mapping : mappingsOver(arena->begin(), arena->size()))
            if (mapping.writable() && mapping.executable()) return false;
        return true;
    };
    EXPECT_TRUE(neverBoth());

    // While a patch runs, its pages are writable and not executable; the rest of the arena
    // stays executable.
    auto* const area = static_cast<std::byte*>(arena->pool().allocate(64 * 1024));
    std::string during, elsewhere;
    bool bothDuring = true;
    ASSERT_TRUE(arena->patch(area + 8192, 16, [&](std::byte*) {
        during = permissionsAt(area + 8192);
        elsewhere = permissionsAt(area + 32768);
        bothDuring = !neverBoth();
    }));
    EXPECT_EQ(during, "rw-");
    EXPECT_EQ(elsewhere, "r-x");
    EXPECT_FALSE(bothDuring);
    EXPECT_EQ(permissionsAt(area + 8192), "r-x");

    // Emitting code is such a patch, and leaves nothing writable.
    Generator g;
    const auto code = returnsSeven(g).emitInto(*arena, area, 64 * 1024);
    ASSERT_TRUE(code);
    EXPECT_EQ(Function{code->code}(0, 0, 0, 0), 7u);
    EXPECT_TRUE(neverBoth());
    EXPECT_EQ(permissionsAt(area), "r-x");
}

TEST(EmitArena, AllocationShrinksToTheCodeAndTheTailIsReused) {
    const auto arena = CodeArena::create(64 * 1024);
    ASSERT_NE(arena, nullptr);
    Generator g;
    returnsSeven(g);
    const std::size_t estimate = g.codeSize() + 1000;
    void* const area = arena->pool().allocate(estimate);
    const auto code = g.emitInto(*arena, area, estimate);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->size, g.codeSize());
    ASSERT_TRUE(arena->pool().shrink(area, code->size));

    constexpr std::size_t kGranule = psx::rec::CodePool::kGranule;
    const std::size_t kept = (code->size + kGranule - 1) / kGranule * kGranule;
    EXPECT_EQ(arena->pool().allocate(1), static_cast<std::byte*>(area) + kept);
    EXPECT_EQ(Function{code->code}(0, 0, 0, 0), 7u);
}

TEST(EmitArena, EmissionRefusesWhatItCannotPlace) {
    const auto arena = CodeArena::create(64 * 1024);
    ASSERT_NE(arena, nullptr);
    void* const area = arena->pool().allocate(4096);

    Generator tooLarge;
    returnsSeven(tooLarge);
    EXPECT_FALSE(tooLarge.emitInto(*arena, area, tooLarge.codeSize() - 1));

    // Outside the arena nothing is written.
    alignas(16) static std::byte elsewhere[4096];
    EXPECT_FALSE(tooLarge.emitInto(*arena, elsewhere, sizeof elsewhere));
    EXPECT_FALSE(arena->patch(static_cast<std::byte*>(area) - 16, 32, [](std::byte*) { FAIL(); }));

    // A jump to an address a 32-bit displacement cannot reach from the arena.
    Generator farJump;
    farJump.enterTrampoline(0);
    farJump.patchAbsolute(farJump.jump(), reinterpret_cast<const void*>(0x1000));
    EXPECT_FALSE(farJump.emitInto(*arena, area, 4096));
}

}  // namespace
