#pragma once
// The frame-stepping console: with TANDREL_REPL set, a product session stops before every step
// until the developer says on standard input how many frames to run; between frames every debug
// command runs from the terminal. Everything it prints goes to the log on channel "repl".

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

class CommandLine;

namespace psx {
class Core;
}

namespace psx::host {

// What the console hands a line it does not know itself to: the machine's debug commands and
// the title's debug verbs.
class ConsoleCommands {
public:
    using Sink = std::function<void(std::string_view)>;
    struct HelpRow {
        std::string_view usage;
        std::string_view help;
    };

    virtual ~ConsoleCommands() = default;
    // False when no command answers to the line's first word.
    virtual bool dispatch(Core& core, const CommandLine& line, const Sink& reply) = 0;
    // The given rows first, then every command, each as "  {:<40} {}".
    virtual void help(Core& core, std::span<const HelpRow> rows, const Sink& reply) = 0;
};

// The machine's commands until the debug server brings its table: only the console's own rows.
class NoConsoleCommands final : public ConsoleCommands {
public:
    bool dispatch(Core&, const CommandLine&, const Sink&) override { return false; }
    void help(Core& core, std::span<const HelpRow> rows, const Sink& reply) override;
};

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

    Repl(ConsoleCommands& commands, WatchdogHold watchdog) : commands_(&commands), watchdog_(watchdog) {}

    // True when this frame may run; false when the session must stop.
    bool prompt(Core& core, std::uint32_t frame, const LineReader& reader);
    // The new remaining frame count: above 0 frames to run, 0 ask again, below 0 stop.
    std::int32_t readCommands(Core& core, std::uint32_t frame, const LineReader& reader);

    std::int32_t remaining() const { return remaining_; }

private:
    bool readLine(const LineReader& reader, std::string& line) const;

    ConsoleCommands* commands_;
    WatchdogHold watchdog_;
    std::int32_t remaining_ = 0;
};

}  // namespace psx::host
