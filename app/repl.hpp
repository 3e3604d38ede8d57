#pragma once
// The frame-stepping console: with TANDREL_REPL set, a product session stops before every step
// until the developer says on standard input how many frames to run; between frames every debug
// command runs from the terminal, through the machine's own command table and its title's debug
// verbs. Everything it prints goes to the log on channel "repl".

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace psx {
class Core;
}

namespace psx::debug {
class DebugCommands;
}

namespace psx::host {

// One line of at most 255 characters without its line end; false at the end of input.
using LineReader = std::function<bool(std::string& line)>;

// Reads standard input.
bool read_console_line(std::string& line);

class Repl {
public:
    // The watchdog is held while the console waits, so a developer at the prompt does not trip it.
    struct WatchdogHold {
        void (*pause)() = nullptr;
        void (*resume)() = nullptr;
    };

    Repl(debug::DebugCommands& commands, WatchdogHold watchdog) : commands_(&commands), watchdog_(watchdog) {}

    // True when this frame may run; false when the session must stop.
    bool prompt(Core& core, std::uint32_t frame, const LineReader& reader);
    // The new remaining frame count: above 0 frames to run, 0 ask again, below 0 stop.
    std::int32_t readCommands(Core& core, std::uint32_t frame, const LineReader& reader);

    std::int32_t remaining() const { return remaining_; }

private:
    bool readLine(const LineReader& reader, std::string& line) const;

    debug::DebugCommands* commands_;
    WatchdogHold watchdog_;
    std::int32_t remaining_ = 0;
};

}  // namespace psx::host
