/*
 * Drives the frame-stepping console as a countdown. The prompt spends one remaining frame per call
 * and reads commands only once none are left; a command loop then turns each line into a new
 * count, an action or a stop. Console words are matched before the machine's own commands, so they
 * take precedence over a debug command of the same name.
 */
#include "app/repl.hpp"

#include <array>
#include <cstdio>
#include <optional>

#include "config/command_line.hpp"
#include "debug/commands/debug_commands.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace {

using vantor::log::kInfo;
using vantor::log::logf;

constexpr std::array<debug::DebugCommands::BuiltinRow, 5> kHelpRows = {{
    {"run <n>", "run n frames, then prompt again"},
    {"step [n]", "run n frames (default 1)"},
    {"quit | q", "detach the REPL and let the game run"},
    {"end", "end the run cleanly so run-end reports print"},
    {"help", "this list"},
}};

// The text is passed as an argument, not as the format, so braces in a reply are printed as they
// are.
void print(std::string_view text) { logf(kInfo, "repl", "{}", text); }

}  // namespace

bool read_console_line(std::string& line) {
    char buffer[256];
    if (std::fgets(buffer, sizeof buffer, stdin) == nullptr) return false;
    // A line longer than the buffer is not lost: its remainder stays in stdin and comes back as
    // the next line.
    line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return true;
}

// After "run 3" the count goes to 3 and this call leaves 2, so the next two calls return at once
// and the fourth asks again. A count of 0 loops back to the prompt.
bool Repl::prompt(Core& core, std::uint32_t frame, const LineReader& reader) {
    for (;;) {
        if (remaining_ > 0) {
            --remaining_;
            return true;
        }
        remaining_ = readCommands(core, frame, reader);
        if (remaining_ < 0) return false;
    }
}

bool Repl::readLine(const LineReader& reader, std::string& line) const {
    // Either hook may be null, and then that half of the hold is skipped.
    if (watchdog_.pause) watchdog_.pause();
    const bool read = reader(line);
    if (watchdog_.resume) watchdog_.resume();
    return read;
}

std::int32_t Repl::readCommands(Core& core, std::uint32_t frame, const LineReader& reader) {
    logf(kInfo, "repl", "frame={} ready", frame);
    const debug::ReplySink sink = print;
    std::string text;
    for (;;) {
        if (!readLine(reader, text)) return -1;
        const CommandLine line = CommandLine::tokenize(text);
        const std::string_view word = line.token(0);
        const std::optional<std::int32_t> count = line.signedArg(1);
        if (word.empty()) continue;
        if (word == "q" || word == "quit") return -1;
        if (word == "end") return -2;
        // Without a readable number, "run" falls through to the debug commands. A negative number
        // is returned as it is and stops the session.
        if (word == "run" && count) return *count;
        // Both "step" and "step 0" give one frame.
        if (word == "step") return count && *count != 0 ? *count : 1;
        if (word == "help") {
            commands_->help(core, kHelpRows, sink);
            continue;
        }
        if (!commands_->dispatch(core, line, sink)) logf(kInfo, "repl", "? {}", word);
    }
}

}  // namespace psx::host
