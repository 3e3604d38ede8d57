/*
 * Routes a debug line to its handler, builds the help text and holds the reply helpers the
 * handlers share. The table is searched first, so a title verb with the name of a row is not
 * reached through dispatch. Without a matching row the line goes to the title's menu, provided a
 * session is set and has one.
 */
#include "debug/commands/debug_commands.hpp"

#include "debug/commands/session_command_host.hpp"
#include "titles/runtime/title_debug_menu.hpp"

#include <format>

namespace psx::debug {
namespace {

void helpLine(const ReplySink& reply, std::string_view usage, std::string_view help) {
    reply(std::format("  {:<40} {}", usage, help));
}

const DebugCommands::Row* findRow(std::string_view name) {
    for (const DebugCommands::Row& row : DebugCommands::table())
        if (row.name == name) return &row;
    return nullptr;
}

}  // namespace

bool DebugCommands::dispatch(Core& core, const CommandLine& line, const ReplySink& reply) {
    if (const Row* row = findRow(line.token(0))) {
        row->handler(Call{core, line, reply, *this});
        return true;
    }
    game::TitleDebugMenu* menu = session ? session->debugMenu() : nullptr;
    if (!menu) return false;
    // The menu collects its output in one string, which is sent even when runVerb returns false.
    std::string text;
    const bool handled = menu->runVerb(core, line, text);
    replyLines(reply, text);
    return handled;
}

void DebugCommands::help(Core&, std::span<const BuiltinRow> builtins, const ReplySink& reply) {
    for (const BuiltinRow& row : builtins) helpLine(reply, row.usage, row.help);
    for (const Row& row : table()) helpLine(reply, row.usage, row.help);
    if (game::TitleDebugMenu* menu = session ? session->debugMenu() : nullptr)
        for (const game::DebugVerb& verb : menu->verbs) helpLine(reply, game::TitleDebugMenu::usage(verb), verb.help);
}

bool DebugCommands::needsMachine(std::string_view name) {
    const Row* row = findRow(name);
    // A name without a row may be a title verb, and those run on the Core, so it counts as needing
    // the machine.
    return !row || !row->hostLevel;
}

std::string argOr(const DebugCommands::Call& call, std::size_t i, std::string_view fallback) {
    // For the line "shot" the size is 1, so word 1 gives the fallback.
    return std::string(call.line.size() > i ? call.line.token(i) : fallback);
}

void replyLines(const ReplySink& reply, std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            reply(text);
            return;
        }
        // An empty piece between two line feeds is sent as well: "a\n\nb" gives three replies, the
        // middle one empty.
        reply(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
}

void replyUnavailable(const DebugCommands::Call& call) {
    call.reply(std::format("{}: not available in this build", call.line.token(0)));
}

}  // namespace psx::debug
