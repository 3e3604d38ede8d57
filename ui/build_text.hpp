#pragma once
// The program's fixed build text, as the overlay's about lines show it.

#include <string_view>

namespace psx::ui {

inline constexpr std::string_view kBuildText = "tandrel (C++23, clang and libc++)";

}  // namespace psx::ui
