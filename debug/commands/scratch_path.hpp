#pragma once
// The debug channel can be driven by any process of the user, so the commands that write files
// write only inside the program's scratch directory: a path is taken from the working directory
// as every other path of the program, and must name a place under "scratch/" that no link leads
// out of.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace psx::debug {

inline constexpr std::string_view kScratchDirectory = "scratch";

// The path to write to, or the refusal text naming why it is not taken.
std::expected<std::filesystem::path, std::string> scratch_path(std::string_view given);

}  // namespace psx::debug
