#include "ui/prompt_labels.hpp"

#include <algorithm>

namespace psx::ui {

namespace {

struct Label {
    std::uint32_t codePoint;
    std::string_view text;
};

// Each family's own names for its buttons, so that a label reads as the controller is printed.
constexpr Label kLabels[] = {
    // keyboard keys other than letters and digits
    {0x242E, "Enter"},
    {0x23F6, "Up"},
    {0x23F7, "Down"},
    {0x23F4, "Left"},
    {0x23F5, "Right"},
    {0x2450, "Right Shift"},
    // face buttons
    {0x21D3, "A"},
    {0x21D2, "B"},
    {0x21D0, "X"},
    {0x21D1, "Y"},
    {0x21E3, "Cross"},
    {0x21E2, "Circle"},
    {0x21E0, "Square"},
    {0x21E1, "Triangle"},
    // sticks and D-pad, alike on every controller
    {0x21BA, "L3"},
    {0x21BB, "R3"},
    {0x219F, "Up"},
    {0x21A1, "Down"},
    {0x219E, "Left"},
    {0x21A0, "Right"},
    // Xbox-style
    {0x2198, "LB"},
    {0x2199, "RB"},
    {0x2196, "LT"},
    {0x2197, "RT"},
    {0x21FB, "Menu"},
    {0x21FA, "View"},
    // PlayStation
    {0x21B0, "L1"},
    {0x21B1, "R1"},
    {0x21B2, "L2"},
    {0x21B3, "R2"},
    {0x21F8, "Start"},
    {0x21F7, "Select"},
    {0x21E8, "Options"},
    {0x21E6, "Share"},
    {0x2208, "Options"},
    {0x2206, "Create"},
    // Nintendo
    {0x219C, "L"},
    {0x219D, "R"},
    {0x219A, "ZL"},
    {0x219B, "ZR"},
    {0x21FE, "+"},
    {0x21FD, "-"},
};

}  // namespace

std::string_view promptLabelOf(std::uint32_t codePoint) {
    static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static constexpr std::string_view kDigits = "123456789";
    if (codePoint >= 0xFF21 && codePoint <= 0xFF3A) return kLetters.substr(codePoint - 0xFF21, 1);
    if (codePoint >= 0xFF11 && codePoint <= 0xFF19) return kDigits.substr(codePoint - 0xFF11, 1);
    const auto* label = std::ranges::find(kLabels, codePoint, &Label::codePoint);
    return label == std::ranges::end(kLabels) ? std::string_view{} : label->text;
}

}  // namespace psx::ui
