#pragma once
// The debug channel can be driven by any process of the user, so the commands that write files
// write only inside the program's scratch directory: a path is taken from the working directory
// as every other path of the program, and must name a place under "scratch/". Its directories are
// opened one by one from the scratch directory with no link followed, and the writer is handed
// the place in the directory so held: a directory swapped for a link after the check leads the
// write nowhere else.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/held_directory.hpp"

namespace psx::debug {

inline constexpr std::string_view kScratchDirectory = "scratch";

// A place to write: a file in a held directory, or the held directory itself.
struct ScratchPlace {
    platform::HeldDirectory directory;
    std::string name;  // empty for a directory

    // What the writer is given; good while this place lives.
    std::string path() const { return directory.path_of(name); }
};

// The file to write to, or the refusal text naming why it is not taken.
std::expected<ScratchPlace, std::string> scratch_file(std::string_view given);
// The directory to write files into (made when it is missing), or the refusal text.
std::expected<ScratchPlace, std::string> scratch_directory(std::string_view given);

// The refusal text when the file `name` beside the place may not be written (a link stands there,
// or a file the program keeps); empty when it may. `given` is the path the line gave.
std::string sibling_refusal(const ScratchPlace& place, std::string_view given, std::string_view name);

// A file the program keeps for itself (the debug channel's token); no command writes over it, by
// this name or any other.
void keep_from_commands(const std::filesystem::path& file);

}  // namespace psx::debug
