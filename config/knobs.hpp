#pragma once
// The shell's operational switches, each read through its own accessor, which applies the
// knob's rule to the value of the highest layer that is set (default < settings file <
// environment < runtime).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace psx::config {

// The recompiler's budget of interpreted fallback blocks per execution; a negative setting is
// kept in raw so that the executor can report it.
struct FallbackBlockLimit {
    bool enabled = false;
    std::uint64_t limit = 0;
    std::int64_t raw = 0;
};

bool no_audio();
// 1 means the default port 5959; 2 to 65535 are the port; anything else is 0, off.
std::uint16_t debug_server_port();
// Hexadecimal guest store pcs; nothing when any piece is not a 32-bit hexadecimal number.
std::optional<std::vector<std::uint32_t>> store_observe_pcs();

// Texts as stored; empty means the feature is off or the reader's default applies.
std::string ramdump_path();
std::string load_state_path();
std::string bug_report_dir();
std::string pad_record_path();
std::string pad_replay_path();
std::string pad_resume_path();
std::string asset_dir();
std::string picker_titles();
std::string reach_report_path();
std::string owners_dir();
// Trimmed of white space at both ends.
std::string card_path();

// As stored: each reader gives 0 or negative values its own meaning.
std::int32_t watchdog_seconds();
std::int32_t spin_ticks();
std::int32_t spin_runs();
std::int32_t watchdog_boot_seconds();
std::int32_t native_frames();

// The override differential tester's five knobs, counts widened so that a negative setting
// stays negative; the tester's configuration record parses them.
struct OverrideDiffKnobs {
    std::string selectors;
    std::int64_t first = 0;
    std::int64_t every = 0;
    std::int64_t deadStack = 0;
    std::string reportPath;
};
OverrideDiffKnobs override_diff_knobs();
// Config is the tester's configuration record, whose parse takes (selectors, first, every, dead
// stack, report path) and reports an invalid setting itself.
template <class Config>
Config override_diff_config() {
    OverrideDiffKnobs knobs = override_diff_knobs();
    return Config::parse(knobs.selectors, knobs.first, knobs.every, knobs.deadStack, knobs.reportPath);
}

bool show_window();
bool bug_report_clip();
bool fullscreen();
FallbackBlockLimit fallback_block_limit();

// A packaged installation shows its window fullscreen and finds its assets beside the program.
// Only the defaults change, so the settings file and the environment still override them.
void apply_package_defaults(const std::filesystem::path& package_assets);

}  // namespace psx::config
