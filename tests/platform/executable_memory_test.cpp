#include "platform/executable_memory.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/platform/executable_memory_maps.hpp"

namespace {

using executable_memory_test::permissionsAt;

// The function sanitizer would read the 8 bytes before the code, which are not mapped.
[[clang::no_sanitize("function")]] void run(const void* code) {
    reinterpret_cast<void (*)()>(const_cast<void*>(code))();
}

TEST(ExecutableMemory, RegionIsExecutableAndWritableOnlyWhileSwitched) {
    const std::size_t page = platform::page_size();
    const auto region = platform::map_executable_region(2 * page + 1);
    ASSERT_TRUE(region);
    EXPECT_EQ(region->size, 3 * page);
    EXPECT_EQ(permissionsAt(region->base), "r-x");

    // Only the pages the range touches change.
    ASSERT_TRUE(platform::set_region_writable(region->base + page - 4, 8, true));
    EXPECT_EQ(permissionsAt(region->base), "rw-");
    EXPECT_EQ(permissionsAt(region->base + page), "rw-");
    EXPECT_EQ(permissionsAt(region->base + 2 * page), "r-x");
    std::memset(region->base, 0xC3, 2 * page);

    ASSERT_TRUE(platform::set_region_writable(region->base, region->size, false));
    EXPECT_EQ(permissionsAt(region->base), "r-x");
    // The bytes written are code now: 0xC3 is a return.
    run(region->base);
    platform::unmap_executable_region(*region);
}

TEST(ExecutableMemory, TwinRegionRunsFromOneViewWhatIsWrittenThroughTheOther) {
    const std::size_t page = platform::page_size();
    const auto region = platform::map_twin_region(page + 1);
    ASSERT_TRUE(region);
    EXPECT_EQ(region->size, 2 * page);
    EXPECT_NE(region->executable, region->writable);
    for (const std::size_t offset : {std::size_t{0}, page}) {
        EXPECT_EQ(permissionsAt(region->executable + offset), "r-x");
        EXPECT_EQ(permissionsAt(region->writable + offset), "rw-");
    }
    // Written through one view, the bytes are code in the other at once: 0xC3 is a return.
    region->writable[page + 16] = std::byte{0xC3};
    EXPECT_EQ(region->executable[page + 16], std::byte{0xC3});
    run(region->executable + page + 16);
    platform::unmap_twin_region(*region);
}

TEST(ExecutableMemory, EmptyRegionIsRefused) {
    EXPECT_FALSE(platform::map_executable_region(0));
    EXPECT_FALSE(platform::map_twin_region(0));
}

}  // namespace
