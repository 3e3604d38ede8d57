#pragma once
// One of a title's own adjustable settings, as its runtime lists them: the overlay menu shows one
// row per setting, and the video settings keep stored values on the setting's steps.

#include <cstdint>
#include <string_view>

#include "support/cvar.hpp"

namespace psx::game {

struct TitleSetting {
    std::string_view name{};  // the configuration variable's name
    std::string_view label{};
    std::string_view help{};
    vantor::cvar::Var<std::int32_t>* variable = nullptr;
    std::int32_t min = 0;
    std::int32_t max = 0;
    std::int32_t step = 0;
};

}  // namespace psx::game
