#pragma once
// One of a title's own adjustable settings, as its runtime lists them: the overlay menu shows one
// row per setting, and the video settings keep stored values on the setting's steps.

#include <cstdint>
#include <span>
#include <string_view>

#include "support/cvar.hpp"

namespace psx::game {

struct TitleSetting {
    std::string_view name{};  // the configuration variable's name
    std::string_view label{};
    std::string_view help{};
    std::string_view suffix{};  // after a value the labels do not name; may be empty
    vantor::cvar::Var<std::int32_t>* variable = nullptr;
    std::int32_t min = 0;
    std::int32_t max = 0;
    std::int32_t step = 0;
    // The texts of the first step points, from min on; a value past them shows as its number.
    std::span<const std::string_view> labels{};
};

}  // namespace psx::game
