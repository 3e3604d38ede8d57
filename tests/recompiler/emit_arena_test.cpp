// Placing code in the arena: W^X with twin views and around writes where there are none,
// shrinking allocations to the code, and the checks emission makes before it writes anything.

#include <cstdint>
#include <cstring>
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

TEST(EmitArena, WithoutTwinViewsNoPageIsWritableAndExecutableOutsideOrDuringAPatch) {
    const auto arena = CodeArena::create(1 << 20, CodeMapping::ProtectionChanges);
    ASSERT_NE(arena, nullptr);
    EXPECT_EQ(arena->mapping(), CodeMapping::ProtectionChanges);
    EXPECT_EQ(arena->writableBegin(), nullptr);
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

TEST(EmitArena, TwinViewsRunWhatTheWritableViewHoldsAndAreNeverBothWritableAndExecutable) {
    const auto arena = CodeArena::create(1 << 20);
    ASSERT_NE(arena, nullptr);
    ASSERT_EQ(arena->mapping(), CodeMapping::TwinViews);
    const std::byte* const writable = arena->writableBegin();
    ASSERT_NE(writable, nullptr);
    const auto permissionsOver = [&](const std::byte* view) {
        std::string all;
        for (const auto& mapping : mappingsOver(view, arena->size())) all += mapping.permissions.substr(0, 3) + " ";
        return all;
    };
    EXPECT_EQ(permissionsOver(arena->begin()), "r-x ");
    EXPECT_EQ(permissionsOver(writable), "rw- ");

    auto* const area = static_cast<std::byte*>(arena->pool().allocate(64 * 1024));
    Generator g;
    const auto code = returnsSeven(g).emitInto(*arena, area, 64 * 1024);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->code, area);
    const std::size_t offset = static_cast<std::size_t>(area - arena->begin());
    EXPECT_EQ(std::memcmp(writable + offset, area, code->size), 0);
    EXPECT_EQ(Function{code->code}(0, 0, 0, 0), 7u);

    // A patch changes no protection: code on the very page being written still runs meanwhile.
    std::uint64_t ranDuring = 0;
    ASSERT_TRUE(arena->patch(area + 256, 16, [&](std::byte* bytes) {
        EXPECT_EQ(bytes, writable + offset + 256);
        ranDuring = Function{code->code}(0, 0, 0, 0);
    }));
    EXPECT_EQ(ranDuring, 7u);
    EXPECT_EQ(permissionsOver(arena->begin()), "r-x ");
    EXPECT_EQ(permissionsOver(writable), "rw- ");
    EXPECT_FALSE(arena->damaged());
}

// A block linked to another by a jump measured from where it runs; relinking it is a patch of
// that jump through the writable view, and the block then runs the other code.
TEST(EmitArena, RelinkingABlockThroughTheWritableViewChangesWhatRuns) {
    for (const CodeMapping mapping : {CodeMapping::TwinViews, CodeMapping::ProtectionChanges}) {
        SCOPED_TRACE(mapping == CodeMapping::TwinViews ? "twin views" : "protection changes");
        const auto arena = CodeArena::create(1 << 20, mapping);
        ASSERT_NE(arena, nullptr);
        ASSERT_EQ(arena->mapping(), mapping);
        const auto place = [&](Generator& generator) {
            void* const area = arena->pool().allocate(generator.codeSize());
            const auto code = generator.emitInto(*arena, area, generator.codeSize());
            return code ? static_cast<std::byte*>(code->code) : nullptr;
        };
        Generator seven, nine, link;
        std::byte* const sevenCode = place(returnsSeven(seven));
        nine.enterFrame(0);
        nine.ret(9);
        std::byte* const nineCode = place(nine);
        link.enterTrampoline(0);
        link.patchAbsolute(link.jump(), sevenCode);
        std::byte* const linked = place(link);
        ASSERT_TRUE(sevenCode && nineCode && linked);
        EXPECT_EQ(Function{linked}(0, 0, 0, 0), 7u);

        // The jump's displacement follows its opcode byte.
        const auto displacement = static_cast<std::int32_t>(nineCode - (linked + 5));
        ASSERT_TRUE(arena->patch(linked + 1, 4, [&](std::byte* bytes) { std::memcpy(bytes, &displacement, 4); }));
        EXPECT_EQ(Function{linked}(0, 0, 0, 0), 9u);
    }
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
