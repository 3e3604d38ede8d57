/*
 * Checks the translations between the sixteen pad button bits and the names, keys and controller
 * inputs that stand for them. Some tests walk the keyboard and controller tables row by row, while
 * others call a lookup and compare its answer with a literal. Masks here are positive, one set bit
 * per button, so a mask of 0 means "no button" and doubles as the not-found answer. SDL is used
 * just for its enum constants, so the tests share no state and need no order.
 */
#include <gtest/gtest.h>

#include <bit>
#include <set>

#include "host/input/pad_buttons.hpp"

namespace {

using psx::host::button_from_name;
using psx::host::controller_row_for_bit;
using psx::host::kControllerMap;
using psx::host::keyboard_row_for_mask;
using psx::host::kKeyboardMap;
using psx::host::pad_bit_for_gamepad_button;
using psx::host::pad_bit_for_scancode;

// Several buttons have more than one name, such as "t" and "triangle" for 0x1000. The last cases
// pin a whole-string match: "tri" and "squar" are too short, "triangles" is too long, and "START"
// differs in case, so all of them give 0.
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
    // The quotes around the name keep the empty-string case visible in a failure message.
    for (const auto& c : cases) EXPECT_EQ(button_from_name(c.name), c.mask) << '"' << c.name << '"';
}

// Three checks together prove the coverage: one bit per row, no bit used twice, and the union
// equal to the expected set.
TEST(PadButtons, KeyboardMapCoversEveryButtonButTheStickClicksOnce) {
    std::uint16_t covered = 0;
    for (const auto& row : kKeyboardMap) {
        // A popcount of 1 rejects an empty mask as well as a row that combines two buttons.
        EXPECT_EQ(std::popcount(row.mask), 1);
        // This has to come before the OR below. A repeated button leaves the union unchanged, so
        // the final comparison alone would not notice it.
        EXPECT_EQ(covered & row.mask, 0) << std::hex << row.mask;
        covered |= row.mask;
    }
    // The expected value is 0xFFF9, fourteen bits, which with the checks above also fixes the
    // table at fourteen rows.
    EXPECT_EQ(covered, 0xFFFF & ~0x0006);  // l3 and r3 have no key
    EXPECT_EQ(kKeyboardMap[0].key, SDL_SCANCODE_UP);
    EXPECT_EQ(kKeyboardMap[0].alternate, SDL_SCANCODE_W);
    EXPECT_EQ(kKeyboardMap[5].key, SDL_SCANCODE_RSHIFT);
    EXPECT_EQ(kKeyboardMap[5].alternate, SDL_SCANCODE_TAB);
}

// The argument is a bit number, not a mask and not a row index: bit 0 (select) sits in row 5 of
// the controller table.
TEST(PadButtons, ControllerRowsAreFoundByTheirBit) {
    std::set<int> buttons;
    for (unsigned bit = 0; bit < 16; ++bit) {
        const auto& row = controller_row_for_bit(bit);
        EXPECT_EQ(row.mask, 1u << bit);
        // Bits 8 and 9 are l2 and r2, which SDL reports as axes. Comparing with this flag tests
        // both directions: a trigger row has an axis and no button, and the other rows have a
        // button and no axis.
        const bool trigger = bit == 8 || bit == 9;
        EXPECT_EQ(row.button == SDL_GAMEPAD_BUTTON_INVALID, trigger) << bit;
        EXPECT_EQ(row.axis != SDL_GAMEPAD_AXIS_INVALID, trigger) << bit;
        // The set drops duplicates, so it reaches 14 (16 less the two triggers) just when no two
        // rows share an SDL button.
        if (!trigger) buttons.insert(row.button);
    }
    EXPECT_EQ(buttons.size(), 14u);
    EXPECT_EQ(controller_row_for_bit(14).button, SDL_GAMEPAD_BUTTON_SOUTH);    // cross
    EXPECT_EQ(controller_row_for_bit(15).button, SDL_GAMEPAD_BUTTON_WEST);     // square
    EXPECT_EQ(controller_row_for_bit(12).button, SDL_GAMEPAD_BUTTON_NORTH);    // triangle
    EXPECT_EQ(controller_row_for_bit(0).button, SDL_GAMEPAD_BUTTON_BACK);      // select
    EXPECT_EQ(controller_row_for_bit(8).axis, SDL_GAMEPAD_AXIS_LEFT_TRIGGER);  // l2
    EXPECT_EQ(kControllerMap.size(), 16u);
}

// The two orders agree for rows 0 to 7 and then part: row 8 is triangle (0x1000) on the keyboard
// but square (0x8000) on the controller. A row index from one table must not be used in the other.
TEST(PadButtons, TheTablesKeepTheHostsRowOrder) {
    const std::uint16_t keyboardOrder[] = {0x0010, 0x0020, 0x0040, 0x0080, 0x0008, 0x0001, 0x4000,
                                           0x2000, 0x1000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};
    const std::uint16_t controllerOrder[] = {0x0010, 0x0020, 0x0040, 0x0080, 0x0008, 0x0001, 0x4000, 0x2000,
                                             0x8000, 0x1000, 0x0400, 0x0800, 0x0002, 0x0004, 0x0100, 0x0200};
    // The loop runs to the table's size and indexes the array above with it, so a row added to a
    // table needs its entry there too.
    for (std::size_t row = 0; row < kKeyboardMap.size(); ++row) {
        EXPECT_EQ(kKeyboardMap[row].mask, keyboardOrder[row]) << row;
    }
    for (std::size_t row = 0; row < kControllerMap.size(); ++row) {
        EXPECT_EQ(kControllerMap[row].mask, controllerOrder[row]) << row;
    }
}

TEST(PadButtons, TheOverlayReadsAKeyThroughTheFirstRowThatNamesIt) {
    const struct {
        SDL_Scancode key;
        std::uint16_t bit;
    } cases[] = {
        {SDL_SCANCODE_UP, 0x0010},     {SDL_SCANCODE_W, 0x0010},      {SDL_SCANCODE_RIGHT, 0x0020},
        {SDL_SCANCODE_D, 0x0020},      {SDL_SCANCODE_DOWN, 0x0040},   {SDL_SCANCODE_S, 0x0040},
        {SDL_SCANCODE_LEFT, 0x0080},   {SDL_SCANCODE_A, 0x0080},      {SDL_SCANCODE_RETURN, 0x0008},
        {SDL_SCANCODE_RSHIFT, 0x0001}, {SDL_SCANCODE_TAB, 0x0001},    {SDL_SCANCODE_K, 0x4000},
        {SDL_SCANCODE_L, 0x2000},      {SDL_SCANCODE_I, 0x1000},      {SDL_SCANCODE_J, 0x8000},
        {SDL_SCANCODE_Q, 0x0400},      {SDL_SCANCODE_E, 0x0800},      {SDL_SCANCODE_1, 0x0100},
        {SDL_SCANCODE_3, 0x0200},      {SDL_SCANCODE_UNKNOWN, 0},     {SDL_SCANCODE_2, 0},
        {SDL_SCANCODE_LSHIFT, 0},      {SDL_SCANCODE_KP_ENTER, 0},    {SDL_SCANCODE_ESCAPE, 0},
        {SDL_SCANCODE_SPACE, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(pad_bit_for_scancode(c.key), c.bit) << static_cast<int>(c.key);
}

// SDL_GAMEPAD_BUTTON_INVALID needs its own case because the two trigger rows carry that value as
// their button. A plain search for it would stop at a trigger row instead of giving 0.
TEST(PadButtons, TheOverlayReadsAControllerButtonThroughItsRowAndNothingPastTheDpad) {
    const struct {
        SDL_GamepadButton button;
        std::uint16_t bit;
    } cases[] = {
        {SDL_GAMEPAD_BUTTON_SOUTH, 0x4000},         {SDL_GAMEPAD_BUTTON_EAST, 0x2000},
        {SDL_GAMEPAD_BUTTON_WEST, 0x8000},          {SDL_GAMEPAD_BUTTON_NORTH, 0x1000},
        {SDL_GAMEPAD_BUTTON_BACK, 0x0001},          {SDL_GAMEPAD_BUTTON_GUIDE, 0},
        {SDL_GAMEPAD_BUTTON_START, 0x0008},         {SDL_GAMEPAD_BUTTON_LEFT_STICK, 0x0002},
        {SDL_GAMEPAD_BUTTON_RIGHT_STICK, 0x0004},   {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, 0x0400},
        {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, 0x0800}, {SDL_GAMEPAD_BUTTON_DPAD_UP, 0x0010},
        {SDL_GAMEPAD_BUTTON_DPAD_DOWN, 0x0040},     {SDL_GAMEPAD_BUTTON_DPAD_LEFT, 0x0080},
        {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, 0x0020},    {SDL_GAMEPAD_BUTTON_MISC1, 0},
        {SDL_GAMEPAD_BUTTON_RIGHT_PADDLE1, 0},      {SDL_GAMEPAD_BUTTON_TOUCHPAD, 0},
        {SDL_GAMEPAD_BUTTON_MISC6, 0},              {SDL_GAMEPAD_BUTTON_INVALID, 0},
        {SDL_GAMEPAD_BUTTON_COUNT, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(pad_bit_for_gamepad_button(c.button), c.bit) << static_cast<int>(c.button);
}

TEST(PadButtons, EveryButtonButTheStickClicksHasItsKeyboardRow) {
    for (unsigned bit = 0; bit < 16; ++bit) {
        const std::uint16_t mask = static_cast<std::uint16_t>(1u << bit);
        const auto* row = keyboard_row_for_mask(mask);
        if (mask == 0x0002 || mask == 0x0004) {
            EXPECT_EQ(row, nullptr) << bit;
        } else {
            // ASSERT rather than EXPECT, because the next line dereferences the row.
            ASSERT_NE(row, nullptr) << bit;
            EXPECT_EQ(row->mask, mask);
        }
    }
    EXPECT_EQ(keyboard_row_for_mask(0), nullptr);
    // 0x0030 is up and right together. The lookup wants a row whose mask equals the argument, not
    // one that merely overlaps it.
    EXPECT_EQ(keyboard_row_for_mask(0x0030), nullptr);
}

}  // namespace
