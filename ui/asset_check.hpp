#pragma once
// Finds the overlay's run-time files (the menu document and the fonts) under the asset
// directory and says, loudly and once, what is missing: a program started without its assets
// explains itself instead of showing an empty overlay. Resolve the root once, look up any number
// of files, then report; a file looked up after the report says only that it is missing.
//
// TANDREL_ASSET_DIR names the directory holding assets/rml. Unset, the working directory is
// tried first and then the program's own directory and each one above it, so that a build run
// from anywhere finds the assets of the tree it was built in.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace psx::ui {

class AssetCheck {
public:
    // Searches the tree of this process's executable.
    AssetCheck();
    // Searches the tree of `program`, a program's own file; none searches only the working
    // directory.
    explicit AssetCheck(std::optional<std::filesystem::path> program);

    // True when the root exists; a missing root is reported here, once.
    bool resolveRoot();
    // The full path of a file under the root.
    std::string pathOf(const std::string& name) const;
    // Fills the full path and tells whether the file exists.
    bool find(const std::string& name, std::string& path);
    // Logs the summary; true when nothing was missing and the root exists.
    bool report() const;

    const std::string& root() const { return root_; }
    // Every place the root was looked for, in order, up to the one that exists.
    const std::vector<std::string>& searched() const { return searched_; }
    const std::vector<std::string>& missing() const { return missing_; }
    std::uint32_t found() const { return found_; }
    std::uint32_t requested() const { return requested_; }
    bool rootExists() const { return rootExists_; }
    bool resolved() const { return resolved_; }

private:
    std::optional<std::filesystem::path> program_;
    std::string root_;
    std::vector<std::string> searched_;
    std::vector<std::string> missing_;
    std::uint32_t found_ = 0;
    std::uint32_t requested_ = 0;
    bool rootExists_ = false;
    bool resolved_ = false;
};

}  // namespace psx::ui
