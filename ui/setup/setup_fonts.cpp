/*
 * Finds the first font file that can be opened, the asset directory's own before the system's.
 */
#include "ui/setup/setup_fonts.hpp"

#include <fstream>

#include "ui/asset_check.hpp"

namespace setup_ui {

namespace {

bool opens(const std::string& path) { return std::ifstream(path, std::ios::binary).is_open(); }

}  // namespace

std::string asset_ui_font() { return psx::ui::AssetCheck().pathOf("fonts/FiraSans-Regular.ttf"); }

std::string find_ui_font(std::span<const std::string_view> systemCandidates) {
    // Opening is the only test here; whether the file holds a usable font shows when it is loaded.
    if (std::string asset = asset_ui_font(); opens(asset)) return asset;
    for (std::string_view candidate : systemCandidates)
        if (std::string path(candidate); opens(path)) return path;
    return {};
}

}  // namespace setup_ui
