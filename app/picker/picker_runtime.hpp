#pragma once
// The selector's own title runtime: its Game offers the host services (pad, present clock, frame
// pacer, debug server, overlay) and runs no title code. What it adds is the debug menu that lists
// the titles, starts one or moves the focus. The verbs never act on the selector: they check a
// request against the entries the running selector published and leave it here, for the
// selector to take at its next frame. One runtime serves every selector pass of the loop.

#include <cstdint>
#include <optional>
#include <string>

#include "titles/runtime/game_runtime.hpp"
#include "titles/runtime/title_debug_menu.hpp"

namespace psx::host {

class PickerEntries;

class PickerRuntime final : public game::GameRuntime {
public:
    // The "Title Selection" section with the verbs "picker", "pick" and "select".
    class Menu final : public game::TitleDebugMenu {
    public:
        explicit Menu(PickerRuntime& runtime);
    };

    PickerRuntime();

    void install(game::TitleMachine&) override {}
    game::TitleDebugMenu* debugMenu() override { return &menu_; }

    // A selector that comes up publishes its entries, which drops every request still pending;
    // one that ends withdraws them, so that no verb reads entries that are gone.
    void publish(const PickerEntries& entries);
    void withdraw();
    // Null while no selector is up.
    const PickerEntries* entries() const { return entries_; }

    // The requests a verb left, each taken (and cleared) by the selector's next frame.
    std::optional<std::string> takePick();
    std::optional<std::int32_t> takeSelect();
    std::int32_t takeMoves();

private:
    void clearPending();
    void list(std::string& reply) const;
    void pick(std::string_view name, std::string& reply);
    void select(std::string_view name, std::string& reply);

    Menu menu_;
    const PickerEntries* entries_ = nullptr;
    std::optional<std::string> pendingPick_;
    // -1 when the name was not among the panels; the selector then ignores it.
    std::optional<std::int32_t> pendingSelect_;
    std::int32_t pendingMoves_ = 0;
};

}  // namespace psx::host
