/*
 * Checks the pad's lookup tables against a 16-bit mask that gives each button one bit. Names turn
 * into masks, keyboard rows tie a key and an alternate to a mask, and controller rows, found by
 * bit number, hold either a gamepad button or a trigger axis. The tests share no state of their
 * own.
 */
#include <gtest/gtest.h>

#include <bit>
#include <set>

#include "app/host/input/pad_buttons.hpp"

namespace {

using psx::host::button_from_name;
using psx::host::controller_row_for_bit;
using psx::host::kControllerMap;
using psx::host::kKeyboardMap;

// A name has to match whole: a longer or shorter spelling, such as triangles or tri, gives 0, as a
// capital does. Zero can stand for no button because every button's mask is nonzero.
TEST(PadButtons, NamesGiveTheirMasksExactlyAndCaseMatters) {
    const struct {
        const char* name;
        std::uint16_t mask;
    } cases[] = {
        {"select", 0x0001}, {"l3", 0x0002},     {"r3", 0x0004},       {"start", 0x0008}, {"up", 0x0010},
        {"right", 0x0020},  {"down", 0x0040},   {"left", 0x0080},     {"l2", 0x0100},    {"r2", 0x0200},
        {"l1", 0x0400},     {"r1", 0x0800},     {"t", 0x1000},        {"triangle", 0x1000},
        {"o", 0x2000},      {"circle", 0x2000}, {"x", 0x4000},        {"cross", 0x4000}, {"sq", 0x8000},
        {"square", 0x8000}, {"Triangle", 0},    {"START", 0},         {"", 0},           {"triangles", 0},
        {"tri", 0},         {"squar", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(button_from_name(c.name), c.mask) << '"' << c.name << '"';
}

TEST(PadButtons, KeyboardMapCoversEveryButtonButTheStickClicksOnce) {
    std::uint16_t covered = 0;
    for (const auto& row : kKeyboardMap) {
        EXPECT_EQ(std::popcount(row.mask), 1);
        // A bit already in covered means that two rows claim the same button.
        EXPECT_EQ(covered & row.mask, 0) << std::hex << row.mask;
        covered |= row.mask;
    }
    EXPECT_EQ(covered, 0xFFFF & ~0x0006);  // l3 and r3 have no key
    EXPECT_EQ(kKeyboardMap[0].key, SDL_SCANCODE_UP);
    EXPECT_EQ(kKeyboardMap[0].alternate, SDL_SCANCODE_W);
    EXPECT_EQ(kKeyboardMap[5].key, SDL_SCANCODE_RSHIFT);
    EXPECT_EQ(kKeyboardMap[5].alternate, SDL_SCANCODE_TAB);
}

TEST(PadButtons, ControllerRowsAreFoundByTheirBit) {
    std::set<int> buttons;
    for (unsigned bit = 0; bit < 16; ++bit) {
        const auto& row = controller_row_for_bit(bit);
        EXPECT_EQ(row.mask, 1u << bit);
        // l2 and r2 (0x0100 and 0x0200) are axes, so their rows hold no button.
        const bool trigger = bit == 8 || bit == 9;
        EXPECT_EQ(row.button == SDL_GAMEPAD_BUTTON_INVALID, trigger) << bit;
        EXPECT_EQ(row.axis != SDL_GAMEPAD_AXIS_INVALID, trigger) << bit;
        if (!trigger) buttons.insert(row.button);
    }
    // The set drops duplicates, so 16 bits less two triggers gives 14 only if no gamepad button
    // serves two bits.
    EXPECT_EQ(buttons.size(), 14u);
    EXPECT_EQ(controller_row_for_bit(14).button, SDL_GAMEPAD_BUTTON_SOUTH);    // cross
    EXPECT_EQ(controller_row_for_bit(15).button, SDL_GAMEPAD_BUTTON_WEST);     // square
    EXPECT_EQ(controller_row_for_bit(12).button, SDL_GAMEPAD_BUTTON_NORTH);    // triangle
    EXPECT_EQ(controller_row_for_bit(0).button, SDL_GAMEPAD_BUTTON_BACK);      // select
    EXPECT_EQ(controller_row_for_bit(8).axis, SDL_GAMEPAD_AXIS_LEFT_TRIGGER);  // l2
    EXPECT_EQ(kControllerMap.size(), 16u);
}

}  // namespace
