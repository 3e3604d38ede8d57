/*
 * Builds the launch record from two knobs and the program's location, and renders such a record as
 * one line of text for display. make_launch_config only supplies the running program's path;
 * launch_config_for does the work for any path.
 */
#include "config/launch_config.hpp"

#include <format>
#include <system_error>

#include "config/knob_table.hpp"
#include "support/user_dirs.hpp"

namespace psx::config {

namespace {

std::string utf8_text(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return {utf8.begin(), utf8.end()};
}

}  // namespace

psx::host::LaunchConfig make_launch_config() { return launch_config_for(psx::host::executable_path()); }

psx::host::LaunchConfig launch_config_for(const std::optional<std::filesystem::path>& executable) {
    const ShellKnobs& knobs = shell_knobs();
    psx::host::LaunchConfig config{.nopace = knobs.nopace.get(), .repl = knobs.repl.get(), .package = {}};
    if (!executable) return config;
    const std::filesystem::path directory = executable->parent_path();
    std::error_code error;  // a status that cannot be read counts as no directory
    if (std::filesystem::is_directory(directory / "assets", error)) {
        // Both fields get the program's directory, not the "assets" directory inside it: with
        // /opt/tandrel/game and /opt/tandrel/assets, each is /opt/tandrel.
        config.package = psx::host::LaunchPackage{.root = directory, .assetDir = directory};
    }
    return config;
}

std::string describe_launch_config(const psx::host::LaunchConfig& config) {
    return std::format("nopace={} repl={} package={}", config.nopace ? "on" : "off", config.repl ? "on" : "off",
                       config.package ? utf8_text(config.package->root) : std::string("none"));
}

}  // namespace psx::config
