/*
 * Carries requests from the debug verbs to the running selector. The handlers look at the
 * published entries and leave a pick, a selection or a sum of steps in the pending fields, which
 * the selector's frame empties through the take methods. Publishing and withdrawing both clear
 * those fields, so a request cannot pass from one set of entries to the next.
 */
#include "app/picker/picker_runtime.hpp"

#include <format>
#include <utility>

#include "app/picker/picker_entries.hpp"
#include "provision/title_identity.hpp"

namespace psx::host {

namespace {

using game::DebugArgument;
using game::DebugParameterKind;

// The short id of a panel's title; empty for a panel that does not exist.
std::string panel_short_id(const PickerEntries* entries, int panel) {
    // The result is a copy of the id, so it stays good after the entries are withdrawn.
    if (entries == nullptr || panel < 0 || panel >= entries->panelCount()) return {};
    return std::string(entries->panelEntry(panel).title->shortId);
}

int panel_count(const PickerEntries* entries) { return entries == nullptr ? 0 : entries->panelCount(); }

constexpr std::string_view kNotUp = "refused: the selector is not up";

}  // namespace

PickerRuntime::Menu::Menu(PickerRuntime& runtime) {
    // The lambdas keep this pointer and read entries_ at each call, so the names follow whatever
    // is published then. The constructor itself must not read it: menu_ is declared first, so
    // entries_ has no value yet.
    PickerRuntime* const owner = &runtime;
    const game::DebugNames titles{
        .count = [owner](Core&) { return panel_count(owner->entries_); },
        .name = [owner](Core&, int i) { return panel_short_id(owner->entries_, i); }};
    // Two fixed words come before the titles: with three panels the count is 5, and indexes 2 to 4
    // stand for panels 0 to 2.
    const game::DebugNames panels{
        .count = [owner](Core&) { return panel_count(owner->entries_) + 2; },
        .name = [owner](Core&, int i) -> std::string {
            if (i == 0) return "left";
            if (i == 1) return "right";
            return panel_short_id(owner->entries_, i - 2);
        }};
    verbs.push_back({.name = "picker",
                     .help = "List the titles",
                     .handler = [owner](Core&, std::span<const DebugArgument>, std::string& reply) {
                         owner->list(reply);
                     }});
    verbs.push_back({.name = "pick",
                     .help = "Start a title",
                     .parameters = {{.name = "title", .kind = DebugParameterKind::Name, .names = titles}},
                     .menu = true,
                     .handler = [owner](Core&, std::span<const DebugArgument> arguments, std::string& reply) {
                         owner->pick(arguments[0].text, reply);
                     }});
    verbs.push_back({.name = "select",
                     .help = "Move the selection",
                     .parameters = {{.name = "panel", .kind = DebugParameterKind::Name, .names = panels}},
                     .handler = [owner](Core&, std::span<const DebugArgument> arguments, std::string& reply) {
                         owner->select(arguments[0].text, reply);
                     }});
    // The numbers are positions in `verbs` in the order of the pushes above, so a verb inserted or
    // moved there needs this list changed too.
    sections.push_back({.name = "Title Selection", .verbs = {0, 1, 2}, .readouts = {}});
}

PickerRuntime::PickerRuntime() : menu_(*this) {}

void PickerRuntime::publish(const PickerEntries& entries) {
    // Only the address is kept; the entries have to stay alive until withdraw or the next publish.
    entries_ = &entries;
    clearPending();
}

void PickerRuntime::withdraw() {
    entries_ = nullptr;
    clearPending();
}

void PickerRuntime::clearPending() {
    pendingPick_.reset();
    pendingSelect_.reset();
    pendingMoves_ = 0;
}

// The exchange leaves the field empty, so a request acts once; a plain move would leave the
// optional engaged.
std::optional<std::string> PickerRuntime::takePick() { return std::exchange(pendingPick_, std::nullopt); }

std::optional<std::int32_t> PickerRuntime::takeSelect() { return std::exchange(pendingSelect_, std::nullopt); }

std::int32_t PickerRuntime::takeMoves() { return std::exchange(pendingMoves_, 0); }

void PickerRuntime::list(std::string& reply) const {
    reply = entries_ == nullptr ? std::string(kNotUp) : entries_->list();
}

void PickerRuntime::pick(std::string_view name, std::string& reply) {
    if (entries_ == nullptr) {
        reply = kNotUp;
        return;
    }
    std::string reason;
    const ProbedTitle* title = entries_->find(name, reason);
    if (title == nullptr) {
        reply = std::format("refused: {}", reason);
        return;
    }
    // The id is kept and not the title's pointer, so the selector looks it up again. A second pick
    // before the next frame replaces the first.
    pendingPick_ = std::string(title->title->shortId);
    reply = std::format("ok: starting {}", *pendingPick_);
}

void PickerRuntime::select(std::string_view name, std::string& reply) {
    // Without published entries the count is 0 as well, so this test also guards the use of
    // entries_ below.
    if (panel_count(entries_) == 0) {
        reply = "refused: there are no panels to select";
        return;
    }
    if (name == "right" || name == "left") {
        // Steps add up until they are taken: right, right, left leaves 1.
        pendingMoves_ += name == "right" ? 1 : -1;
        reply = std::format("ok: step {}", name);
        return;
    }
    const std::int32_t panel = entries_->panelOf(name);
    pendingSelect_ = panel;
    reply = std::format("ok: panel {} ({})", panel, name);
}

}  // namespace psx::host
