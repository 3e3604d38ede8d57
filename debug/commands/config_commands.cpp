/*
 * Carries out the debug commands that change settings, save or load the machine, end the session
 * or dump the overlay menu. Log channels, knobs and the render path are set directly, through the
 * log and config functions or on the Core. The other commands go through the ConfigCommandHost and
 * stop after the unavailable line when it is not set.
 */
#include "debug/commands/config_commands.hpp"

#include "config/env_audit.hpp"
#include "config/render_path.hpp"
#include "config/runtime_knobs.hpp"
#include "debug/commands/config_command_host.hpp"
#include "debug/commands/family_side.hpp"
#include "debug/commands/writable_path.hpp"
#include "machine/core.hpp"
#include "support/log.hpp"
#include "ui/overlay_host.hpp"

#include <algorithm>
#include <cstdint>
#include <format>
#include <limits>
#include <optional>
#include <string>

namespace psx::debug::commands {
namespace {

const char* okOr(bool ok, const char* refused) { return ok ? "ok" : refused; }

ConfigCommandHost* sideOf(const DebugCommands::Call& call) { return side_of<&DebugCommands::config>(call); }

}  // namespace

void setDebugChannels(const DebugCommands::Call& call) {
    // The whole tail of the line is taken, so a list with blanks in it arrives in one piece. An
    // empty list is passed on as well and reported as (none).
    const std::string_view list = call.line.rest(1);
    vantor::log::set_channels(list);
    config::remember_debug_channels(list);
    call.reply(std::format("debug channels = {}", list.empty() ? "(none)" : list));
}

void listKnobs(const DebugCommands::Call& call) {
    for (const std::string& line : config::cvar_report_lines(true)) call.reply(line);
}

void setKnob(const DebugCommands::Call& call) {
    const std::string_view name = call.line.token(1);
    // The value is the rest of the line and may hold blanks: "cvar NAME a b" sets "a b". With
    // nothing after the name the knob is cleared, so an empty value cannot be set from here.
    const std::string_view value = call.line.rest(2);
    if (name.empty()) {
        call.reply("cvar <TANDREL_NAME> <value> sets it for this run; `cvar <name>` clears it");
        return;
    }
    if (value.empty()) {
        call.reply(std::format("cvar {} cleared -> {}", name, okOr(config::clear_runtime_knob(name), "REJECTED")));
        return;
    }
    call.reply(std::format("cvar {} = {} -> {}", name, value, okOr(config::set_runtime_knob(name, value), "REJECTED")));
    if (config::names_render_path_knob(name))
        call.reply(std::format("NOTE: read at boot; `renderpath {}` switches the running renderer", value));
}

// The last reply shows the path in force, so the bare command serves as a query. An unknown word
// is reported first and leaves the path as it was.
void renderPath(const DebugCommands::Call& call) {
    if (const std::string_view word = call.line.token(1); !word.empty()) {
        if (const std::optional<config::RenderPath> path = config::render_path_named(word))
            call.core.renderPath = static_cast<std::uint8_t>(*path);
        else
            call.reply(std::format("renderpath: '{}' is not a path; valid: record | device", word));
    }
    call.reply(std::format("render path = {}",
                           config::render_path_name(static_cast<config::RenderPath>(call.core.renderPath))));
}

void latchGpuFault(const DebugCommands::Call& call) {
    ConfigCommandHost* side = sideOf(call);
    if (side == nullptr) return;
    if (!side->latchGpuFault()) {
        call.reply("gpufault: this session draws on no presentation device; nothing to latch");
        return;
    }
    call.reply("the presentation device is latched off; the session ends at its next step");
}

void setInternalResolution(const DebugCommands::Call& call) {
    // A missing word and one such as "2x" both give the usage line, so the automatic setting has
    // to be typed as 0.
    const std::optional<std::uint32_t> value = call.line.intArg(1);
    if (!value) {
        call.reply("setires <0..4> (0 = auto)");
        return;
    }
    ConfigCommandHost* side = sideOf(call);
    if (side == nullptr) return;
    // Stored unchecked: the render scale clamps every scale to 1..8 itself.
    const auto ires = static_cast<std::int32_t>(std::min<std::uint32_t>(*value, std::numeric_limits<std::int32_t>::max()));
    // The number was cut to the int32 range above, so 4294967295 arrives as 2147483647 and not as
    // a negative value.
    side->setInternalResolution(ires);
    call.reply(std::format("mods.ires = {}", ires));
}

void machineState(const DebugCommands::Call& call) {
    const std::string_view verb = call.line.token(1);
    const std::string_view given = call.line.token(2);
    // The verb is checked here once, so everything below may treat a verb other than save as load.
    if ((verb != "save" && verb != "load") || given.empty()) {
        call.reply("usage: state save <path> | state load <path>");
        return;
    }
    ConfigCommandHost* side = sideOf(call);
    if (side == nullptr) return;
    // The refusal of a path and the failure of the save or load itself start with the same words,
    // for example "state save".
    const std::string head = std::format("state {}", verb);
    std::string error;
    if (verb == "save") {
        // A load only reads, so it takes any path; a save writes, so only inside the scratch directory.
        const std::optional<ScratchPlace> place = writable_file(call.reply, head, given);
        if (!place) return;
        if (side->saveState(call.core, place->path(), error)) call.reply(std::format("state saved {}", given));
        else call.reply(std::format("{} REFUSED: {}", head, error));
        return;
    }
    // The word is only a view into the command line, and loadState takes a std::string, so a copy
    // is made.
    const std::string path(given);
    if (side->loadState(call.core, path, error)) call.reply(std::format("state loaded {}", path));
    else call.reply(std::format("{} REFUSED: {}", head, error));
}

void sessionReturn(const DebugCommands::Call& call) {
    if (call.line.token(1) != "return") {
        call.reply("usage: session return");
        return;
    }
    ConfigCommandHost* side = sideOf(call);
    if (side == nullptr) return;
    if (!side->startedFromSelector()) {
        call.reply("session return REFUSED: this product has no title selector");
        return;
    }
    // This only files the request; the session is still running when the reply goes out.
    side->requestReturnToSelector();
    call.reply("session return requested");
}

// An overlay that is not up and one without a document get different answers, and dumpMenu runs
// only past both checks. A hidden menu is dumped too; isOpen just picks the word in the reply.
void menuDump(const DebugCommands::Call& call) {
    ConfigCommandHost* side = sideOf(call);
    if (side == nullptr) return;
    ui::OverlayHost& overlay = side->overlay();
    if (!overlay.up()) {
        call.reply("menu: overlay NOT initialised");
        return;
    }
    if (overlay.document() == nullptr) {
        call.reply("menu: overlay is up but has NO DOCUMENT (check TANDREL_ASSET_DIR)");
        return;
    }
    overlay.dumpMenu();
    call.reply(std::format("menu dumped to the log ({})", overlay.isOpen() ? "shown" : "hidden"));
}

}  // namespace psx::debug::commands
