#pragma once
// The setup screen's font: the one the overlay ships in the asset directory first, then the
// fonts a system keeps in its usual places, so that the screen opens wherever the program's
// assets are, whatever the system has installed.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace setup_ui {

// Tried after the asset font, in this order.
inline constexpr std::string_view kSystemFontCandidates[] = {
    "/system/fonts/Roboto-Regular.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf",
    "/usr/share/fonts/liberation-sans-fonts/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/noto-sans/NotoSans-Regular.ttf",
    "/Library/Fonts/Arial.ttf",
    "/System/Library/Fonts/Helvetica.ttc",
};

// The overlay's regular face under the asset directory, found as the overlay finds it.
std::string asset_ui_font();
// The first of the asset font and then the system candidates that opens for reading; empty
// when none does.
std::string find_ui_font(std::span<const std::string_view> systemCandidates);

}  // namespace setup_ui
