#pragma once
// The overlay menu as the program sees it. Built over the loaded menu document: it fills in what
// depends on the running title (its settings, the debug tab, the about lines), builds the
// component tree (readouts, prompts, tab bar, panes with rows), binds every row and then serves
// the overlay host: opening and closing, keyboard and pad navigation, the per-frame refresh and
// the menu dump. It also runs the menu's own commands (close, quit, return to the selector).
//
// Main thread only. The context owns the document; the menu does not unload it.

#include <SDL3/SDL_keycode.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/component.hpp"
#include "ui/debug_pane.hpp"
#include "ui/menu_pane.hpp"
#include "ui/menu_row.hpp"
#include "ui/row_builder.hpp"
#include "ui/rml/context.hpp"
#include "ui/rml/element_document.hpp"

namespace psx::game {
struct TitleSetting;
}

namespace psx::ui {

class MenuMachine;
class MenuReadouts;
class MenuTabBar;

class MenuDocument final : public Component, public RowBuilder {
public:
    // The machine may be null (no title runs); so may the document, which gives an empty menu.
    MenuDocument(rml::Context* context, rml::ElementDocument* document, MenuMachine* machine);
    ~MenuDocument() override;

    void open();
    void close();
    bool is_open() const { return open_; }

    // Both answer false while the menu is closed, and for what they do not handle.
    bool on_key(SDL_Keycode key);
    // One pad bit; any other value is not handled.
    bool on_pad(std::uint16_t bit);

    // The whole tree's refresh, only while open; the host calls it every frame.
    void refresh() override;
    // Logs the menu: its counts, then every pane with its rows.
    void dump();

    std::unique_ptr<RowBinding> bind_row(rml::Element* row) override;
    // A clicked row takes the focus, then is activated.
    void on_row_activated(MenuRow& row) override;

    // The focused row's adjust with the delta when it is adjustable; otherwise the tab bar moves
    // by the delta.
    void step(int delta);
    void run_action(std::string_view action);
    bool action_enabled(std::string_view action) const;

    int row_count() const;
    int tab_count() const;
    const std::vector<MenuPane*>& panes() const { return panes_; }
    MenuTabBar* tab_bar() const { return tab_bar_; }
    std::uint32_t unrecognised() const { return unrecognised_; }

private:
    enum class Move : std::uint8_t { Activate, Next, Previous, StepForward, StepBack, Close };

    void add_title_settings();
    const game::TitleSetting* find_title_setting(std::string_view name) const;
    void show_pane(int index);
    void perform(Move move);
    void move_focus(bool backwards);
    void activate_focused();
    // The row holding the focused element, in the first pane that has one.
    MenuRow* focused_row() const;

    rml::Context* context_;
    rml::ElementDocument* document_;
    MenuMachine* machine_;
    DebugPane debug_pane_;
    MenuTabBar* tab_bar_ = nullptr;
    MenuReadouts* readouts_ = nullptr;
    std::vector<MenuPane*> panes_;
    bool open_ = false;
    std::uint32_t unrecognised_ = 0;
};

}  // namespace psx::ui
