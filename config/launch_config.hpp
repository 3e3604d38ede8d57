#pragma once
// How this process was launched: the two launch switches and, for a packaged installation, where
// the package lies. Taken once when the application is made; later knob changes do not reach it.

#include <filesystem>
#include <optional>
#include <string>

namespace psx::host {

struct LaunchPackage {
    std::filesystem::path root;
    std::filesystem::path assetDir;
};

struct LaunchConfig {
    bool nopace = false;  // the frame pacer is skipped
    bool repl = false;    // the frame-stepping console prompts before every product step
    std::optional<LaunchPackage> package;
};

}  // namespace psx::host

namespace psx::config {

psx::host::LaunchConfig make_launch_config();
// The same for a program at `executable`: a package when the program's directory holds an
// "assets" directory; an unknown path gives none.
psx::host::LaunchConfig launch_config_for(const std::optional<std::filesystem::path>& executable);

// "nopace=on repl=off package=/opt/tandrel", or "package=none".
std::string describe_launch_config(const psx::host::LaunchConfig& config);

}  // namespace psx::config
