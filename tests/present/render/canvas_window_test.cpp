// The canvas windows a machine state carries: only regions of the 1024 x 512 VRAM with a
// non-negative second value decode, and a wide section travels through them unchanged.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine/section_reader.hpp"
#include "present/render/canvas_window.hpp"

namespace {

using psx::present::CanvasWindow;
using psx::present::readCanvasWindows;
using psx::present::writeCanvasWindows;

std::vector<std::uint8_t> written(const std::vector<CanvasWindow>& windows) {
    std::vector<std::uint8_t> out;
    writeCanvasWindows(out, windows);
    return out;
}

std::optional<std::vector<CanvasWindow>> read(const std::vector<std::uint8_t>& bytes) {
    psx::state::SectionReader in(bytes);
    return readCanvasWindows(in);
}

// The sign bits of the two 32-bit halves of the second value; either one set makes a window
// invalid.
constexpr std::uint64_t kBit31Low = 0x80000000ull;
constexpr std::uint64_t kBit31High = 0x80000000ull << 32;

TEST(CanvasWindows, OnlyRegionsOfVramWithANonNegativeSecondValueDecode) {
    struct Case {
        const char* what;
        CanvasWindow window;
        bool accepted;
    };
    // The right and bottom edges are exclusive: 1024 and 512 are accepted, while an empty width
    // such as 16 to 16 is not.
    const Case cases[] = {
        {"the whole VRAM", {0, 0, 1024, 512, 0, 0}, true},
        {"any first value", {8, 4, 16, 12, ~std::uint64_t{0}, 0x0000000700000003}, true},
        {"left equal to right", {16, 0, 16, 240, 0, 0}, false},
        {"top equal to bottom", {0, 240, 320, 240, 0, 0}, false},
        {"right past VRAM", {0, 0, 1025, 240, 0, 0}, false},
        {"bottom past VRAM", {0, 0, 320, 513, 0, 0}, false},
        {"left negative", {-1, 0, 320, 240, 0, 0}, false},
        {"top negative", {0, -1, 320, 240, 0, 0}, false},
        {"second value's low half negative", {0, 0, 320, 240, 0, kBit31Low}, false},
        {"second value's high half negative", {0, 0, 320, 240, 0, kBit31High}, false},
    };
    for (const Case& c : cases) {
        const auto windows = read(written({c.window}));
        EXPECT_EQ(windows.has_value(), c.accepted) << c.what;
        // The comparison dereferences windows, so it runs only when something was decoded; the
        // check above has already reported a wrong acceptance or refusal.
        if (windows && c.accepted) EXPECT_EQ(*windows, std::vector<CanvasWindow>{c.window}) << c.what;
    }
}

TEST(CanvasWindows, TheCountComesFirstAndATruncatedListDoesNotDecode) {
    EXPECT_EQ(written({}), std::vector<std::uint8_t>{0});
    const std::vector<CanvasWindow> two{{0, 0, 320, 240, 5, 6}, {10, 20, 30, 40, 0, 0}};
    const std::vector<std::uint8_t> bytes = written(two);
    // One count byte, then 32 bytes a window: room for four 32-bit edges and two 64-bit values.
    ASSERT_EQ(bytes.size(), 1u + 2 * 32);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(read(bytes), two);
    // Tries each proper prefix, from no bytes at all to one byte short; at size 1 the count
    // promises two windows and none follow.
    for (std::size_t size = 0; size < bytes.size(); ++size)
        EXPECT_FALSE(read({bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)})) << "cut at " << size;
}

TEST(CanvasWindows, MoreThan255WindowsSaveTheFirst255) {
    std::vector<CanvasWindow> many;
    // The left edge i makes the windows distinct, so comparing the last one read with many[254]
    // shows that the 256th was dropped and not an earlier one.
    for (std::int32_t i = 0; i < 256; ++i) many.push_back({i, 0, i + 1, 1, static_cast<std::uint64_t>(i), 0});
    const auto windows = read(written(many));
    ASSERT_TRUE(windows);
    ASSERT_EQ(windows->size(), 255u);
    EXPECT_EQ(windows->back(), many[254]);
}

TEST(CanvasWindows, AWideSectionTravelsAsItsRectangleAndItsTwoInsetPairs) {
    const psx::present::WideSectionState section{{12, 8, 332, 248}, {-4, 6}, {2, 3}};
    const CanvasWindow window = psx::present::canvasWindowOf(section);
    // The low half of a value holds the first number of its pair: -4 becomes FFFFFFFC below
    // 00000006, and {2, 3} becomes 00000002 below 00000003.
    EXPECT_EQ(window, (CanvasWindow{12, 8, 332, 248, 0x00000006FFFFFFFCull, 0x0000000300000002ull}));
    EXPECT_EQ(psx::present::wideSectionOf(window), section);
}

}  // namespace
