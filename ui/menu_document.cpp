/*
 * Builds the overlay menu over its document and drives it from keys and pad buttons. The
 * constructor fills in the generated rows, then builds the readouts, prompts, tab bar and panes;
 * bind_row decides from a row's attributes what it controls. Input is looked up in a small table,
 * becomes a Move and ends in perform, which moves the focus, adjusts the focused row, changes tab
 * or closes. The open_ flag gates both input and refresh, so a closed menu ignores keys and does
 * no refresh work.
 */
#include "ui/menu_document.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <utility>

#include "config/title_setting.hpp"
#include "host/input/pad_buttons.hpp"
#include "support/log.hpp"
#include "ui/menu_machine.hpp"
#include "ui/menu_prompts.hpp"
#include "ui/menu_readouts.hpp"
#include "ui/menu_tabs.hpp"
#include "ui/mod_toggles.hpp"
#include "ui/rml/markup.hpp"
#include "ui/row_bindings.hpp"

namespace psx::ui {

namespace {

using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::logf;

constexpr std::string_view kChannel = "rmlui";
constexpr std::string_view kDebugPrefix = "debug:";
constexpr std::string_view kTitlePrefix = "title:";

constexpr rml::ScrollIntoViewOptions kNearest{rml::ScrollAlignment::Nearest, rml::ScrollAlignment::Nearest,
                                              rml::ScrollBehavior::Instant, rml::ScrollParentage::All};

// One entry of the input tables in on_key and on_pad; the key is an SDL key code in one and a pad
// bit in the other.
template <class Key, class Move>
struct Binding {
    Key key;
    Move move;
};

}  // namespace

MenuDocument::MenuDocument(rml::Context* context, rml::ElementDocument* document, MenuMachine* machine)
    : Component(document),
      context_(context),
      document_(document),
      machine_(machine),
      debug_pane_(machine, [this](const std::string& reply) {
          // readouts_ is looked up when a reply arrives, as it is filled in the constructor's
          // body, after the debug pane has been made.
          if (readouts_ != nullptr) readouts_->set_status(reply);
      }) {
    // Everything below needs the document; without one the menu stays empty, and open and close do
    // nothing.
    if (document_ == nullptr) return;

    // The generated markup goes in before any pane is built, so that its rows are rows.
    add_title_settings();
    set_inner_rml(document_->getElementById("title_debug"), debug_pane_.markup());
    set_inner_rml(document_->getElementById("about"), debug_pane_.about());

    readouts_ = add_child(std::make_unique<MenuReadouts>(document_, machine_));
    // The test stays empty without a context. Otherwise it keeps a pointer to the context's fonts,
    // which must live as long as the test may be called.
    PromptGlyphTest hasGlyph;
    if (context_ != nullptr)
        hasGlyph = [fonts = &context_->fonts()](std::uint32_t codePoint) { return fonts->hasPromptGlyph(codePoint); };
    add_child(std::make_unique<MenuPrompts>(document_, machine_ != nullptr ? machine_->promptStyle() : nullptr,
                                            std::move(hasGlyph)));
    if (rml::Element* bar = document_->querySelector("tab-bar")) {
        tab_bar_ = add_child(std::make_unique<MenuTabBar>(bar, [this](int index) { show_pane(index); }));
    }
    for (rml::Element* pane : document_->getElementsByTagName("pane")) {
        panes_.push_back(add_child(std::make_unique<MenuPane>(pane, static_cast<RowBuilder&>(*this))));
    }

    const int panes = static_cast<int>(panes_.size());
    // Tabs and panes pair by position, so a difference is reported and the menu still runs; seven
    // tabs and six panes leave one without a partner.
    if (tab_bar_ != nullptr && tab_bar_->tab_count() != panes) {
        logf(kError, kChannel, "menu document mismatch: {} <tab> vs {} <pane>; {} of them pair with nothing",
             tab_bar_->tab_count(), panes, std::abs(tab_bar_->tab_count() - panes));
    }
    logf(kInfo, kChannel, "menu built: {} tabs, {} panes, {} rows, {} readouts{}", tab_count(), panes, row_count(),
         readouts_->count(), unrecognised_ != 0 ? ", with the unrecognised rows reported above" : "");

    // The panes must be in panes_ by now, because show_pane picks the one to show by its index
    // there.
    if (tab_bar_ != nullptr) tab_bar_->select(0);
    document_->hide();
}

MenuDocument::~MenuDocument() = default;

// Each row's adjust attribute holds the setting's name behind the "title:" prefix; bind_row strips
// the prefix again to find the setting.
void MenuDocument::add_title_settings() {
    rml::Element* element = document_->getElementById("title_settings");
    if (element == nullptr || machine_ == nullptr) return;
    const std::span<const game::TitleSetting> settings = machine_->titleSettings();
    if (settings.empty()) return;
    std::string rml = "<div class=\"section-heading spaced\">Enhancements</div>";
    for (const game::TitleSetting& setting : settings) {
        rml += "<select-button adjust=\"";
        rml += kTitlePrefix;
        rml += rml::encodeRml(setting.name);
        rml += "\"><key>" + rml::encodeRml(setting.label) + "</key><value></value></select-button>";
    }
    set_inner_rml(element, rml);
}

// A null result makes bind_row report the row as unrecognised.
const game::TitleSetting* MenuDocument::find_title_setting(std::string_view name) const {
    if (machine_ == nullptr) return nullptr;
    for (const game::TitleSetting& setting : machine_->titleSettings()) {
        if (setting.name == name) return &setting;
    }
    return nullptr;
}

// The order matters: visibility is switched first, the values are refreshed, and the context is
// updated before a row is focused or isDisplayed is asked, so both see the new pane. An index
// outside the list hides all panes.
void MenuDocument::show_pane(int index) {
    for (std::size_t j = 0; j < panes_.size(); ++j) panes_[j]->set_shown(static_cast<int>(j) == index);
    refresh();
    if (context_ != nullptr) context_->update();
    if (index >= 0 && index < static_cast<int>(panes_.size()) && panes_[static_cast<std::size_t>(index)]->focus_first_row())
        return;
    // A pane without a row takes no focus; the row of the pane just hidden must not keep it, or
    // a confirm would activate a row the player cannot see.
    if (rml::Element* focused = context_ != nullptr ? context_->getFocusElement() : nullptr;
        focused != nullptr && !focused->isDisplayed())
        focused->blur();
}

// An action goes before a toggle, and a toggle before an adjust. A row that matches nothing is
// counted and logged and gets a null binding, so one bad row does not stop the menu from being
// built.
std::unique_ptr<RowBinding> MenuDocument::bind_row(rml::Element* row) {
    if (row == nullptr) return nullptr;
    const std::string action = row->getAttribute("action", "");
    const std::string value = action.empty() ? row->getAttribute("adjust", "") : action;
    // Checked before the general action case, since the debug pane writes its run rows as actions
    // and its parameter rows as adjusts; both belong to its own parser.
    if (value.starts_with(kDebugPrefix)) {
        std::unique_ptr<RowBinding> binding = debug_pane_.binding_for(value);
        if (binding == nullptr) {
            ++unrecognised_;
            logf(kError, kChannel, "menu row \"{}\" names no verb or parameter of the title's debug menu", value);
        }
        return binding;
    }
    // The action's name is captured by value because both functions outlive this call and its
    // local string.
    if (!action.empty()) {
        return make_action_binding([this, action] { run_action(action); },
                                   [this, action] { return action_enabled(action); });
    }
    if (std::string toggle = row->getAttribute("toggle", ""); !toggle.empty()) {
        if (is_mod_toggle(toggle)) {
            return make_mod_toggle_binding(machine_ != nullptr ? &machine_->videoSettings() : nullptr,
                                           std::move(toggle));
        }
        ++unrecognised_;
        logf(kError, kChannel, "menu row toggle=\"{}\" is unrecognised and inert ({} toggles exist)", toggle,
             mod_toggle_count());
        return nullptr;
    }
    // The action is known to be empty here, so this value came from the adjust attribute.
    if (!value.empty()) {
        const game::TitleSetting* setting =
            value.starts_with(kTitlePrefix) ? find_title_setting(std::string_view(value).substr(kTitlePrefix.size()))
                                            : nullptr;
        // machine_ needs no check: a setting can have been found only through it.
        if (setting != nullptr) return make_title_setting_binding(setting, &machine_->videoSettings());
        ++unrecognised_;
        logf(kError, kChannel, "menu row adjust=\"{}\" is unrecognised and inert", value);
        return nullptr;
    }
    ++unrecognised_;
    logf(kError, kChannel, "menu row has no action/toggle/adjust attribute; it is focusable but inert");
    return nullptr;
}

// The row takes the focus before it is adjusted, so that later key or pad steps continue from it.
void MenuDocument::on_row_activated(MenuRow& row) {
    row.focus_first();
    row.adjust(+1);
}

void MenuDocument::run_action(std::string_view action) {
    if (action == "return_to_selector") {
        // The menu closes in either case, but the return is requested only if the session came
        // from the selector, the same condition action_enabled uses.
        if (document_ != nullptr) close();
        if (machine_ != nullptr && machine_->cameFromSelector()) machine_->requestReturnToSelector();
    } else if (action == "close") {
        close();
    } else if (action == "quit") {
        logf(kInfo, kChannel, "quit from menu");
        // The session ends with its quit result at its next end check, and its teardown (card
        // image, recordings, statistics, watchdog) runs as when the window is closed.
        if (machine_ != nullptr) machine_->requestQuit();
    } else {
        logf(kError, kChannel, "menu row action=\"{}\" is unrecognised; the button does nothing", action);
    }
}

bool MenuDocument::action_enabled(std::string_view action) const {
    if (action == "return_to_selector") return machine_ != nullptr && machine_->cameFromSelector();
    return true;
}

void MenuDocument::open() {
    if (document_ == nullptr) return;
    // Set before the tab is selected again, because refresh does nothing while it is false.
    open_ = true;
    document_->show();
    // The document has just been shown; the update comes before the tab selection, which may move
    // the focus into a pane.
    if (context_ != nullptr) context_->update();
    if (tab_bar_ != nullptr) tab_bar_->select(tab_bar_->selected());
}

void MenuDocument::close() {
    if (document_ == nullptr) return;
    open_ = false;
    if (context_ != nullptr) {
        // The focus is dropped before hiding, so that no row of a closed menu keeps it.
        if (rml::Element* focused = context_->getFocusElement()) focused->blur();
    }
    document_->hide();
}

void MenuDocument::refresh() {
    if (open_) Component::refresh();
}

// The result tells the caller whether the menu used the key. A key in the table counts as used
// even when its move changes nothing, for instance with no row focused.
bool MenuDocument::on_key(SDL_Keycode key) {
    static constexpr Binding<SDL_Keycode, Move> kKeys[] = {
        {SDLK_RETURN, Move::Activate}, {SDLK_SPACE, Move::Activate},      {SDLK_KP_ENTER, Move::Activate},
        {SDLK_RIGHT, Move::StepForward}, {SDLK_LEFT, Move::StepBack},     {SDLK_DOWN, Move::Next},
        {SDLK_UP, Move::Previous},
    };
    if (!open_) return false;
    const auto* found = std::ranges::find(kKeys, key, &Binding<SDL_Keycode, Move>::key);
    if (found == std::end(kKeys)) return false;
    perform(found->move);
    return true;
}

bool MenuDocument::on_pad(std::uint16_t bit) {
    static constexpr Binding<std::uint16_t, Move> kPad[] = {
        {host::kPadUp, Move::Previous},  {host::kPadDown, Move::Next},    {host::kPadRight, Move::StepForward},
        {host::kPadLeft, Move::StepBack}, {host::kPadCircle, Move::Close}, {host::kPadCross, Move::Activate},
    };
    // Takes one button at a time: 0 and combinations such as up with right are refused, as no
    // table entry could match them.
    if (!open_ || !std::has_single_bit(bit)) return false;
    const auto* found = std::ranges::find(kPad, bit, &Binding<std::uint16_t, Move>::key);
    if (found == std::end(kPad)) return false;
    perform(found->move);
    return true;
}

void MenuDocument::perform(Move move) {
    switch (move) {
    case Move::Activate: activate_focused(); break;
    case Move::Next: move_focus(false); break;
    case Move::Previous: move_focus(true); break;
    case Move::StepForward: step(+1); break;
    case Move::StepBack: step(-1); break;
    case Move::Close: close(); break;
    }
}

// Moves by sending Tab, or Shift+Tab for backwards, so the context's own tab order decides which
// element is next. The key-up follows at once so that the key is not left pressed, and the new
// focus is scrolled into view.
void MenuDocument::move_focus(bool backwards) {
    if (context_ == nullptr) return;
    const int modifiers = backwards ? rml::KM_SHIFT : 0;
    context_->processKeyDown(rml::KI_TAB, modifiers);
    context_->processKeyUp(rml::KI_TAB, modifiers);
    if (rml::Element* focused = context_->getFocusElement()) focused->scrollIntoView(kNearest);
}

// Null when nothing is focused or when the focused element belongs to no pane's row, such as one
// in the tab bar.
MenuRow* MenuDocument::focused_row() const {
    const rml::Element* focused = context_ != nullptr ? context_->getFocusElement() : nullptr;
    if (focused == nullptr) return nullptr;
    for (MenuPane* pane : panes_) {
        if (MenuRow* row = pane->row_for(focused)) return row;
    }
    return nullptr;
}

void MenuDocument::activate_focused() {
    if (MenuRow* row = focused_row()) row->adjust(+1);
}

// Left and right do double duty: they change the value of an adjustable row and otherwise switch
// tabs. On a debug verb's run row, which is not adjustable, a right step therefore goes to the
// next tab. The index is not checked here: stepping back from tab 0 asks the bar for -1.
void MenuDocument::step(int delta) {
    if (MenuRow* row = focused_row(); row != nullptr && row->binding() != nullptr && row->binding()->adjustable()) {
        row->adjust(delta);
        return;
    }
    if (tab_bar_ != nullptr) tab_bar_->select(tab_bar_->selected() + delta);
}

int MenuDocument::row_count() const {
    int rows = 0;
    for (const MenuPane* pane : panes_) rows += static_cast<int>(pane->rows().size());
    return rows;
}

int MenuDocument::tab_count() const { return tab_bar_ != nullptr ? tab_bar_->tab_count() : 0; }

// Also works for a menu built without a document, where there are no readouts and no panes to
// list. The selected mark comes from the tab bar and the shown mark from the pane itself, so a
// disagreement between them is visible in the log.
void MenuDocument::dump() {
    logf(kInfo, kChannel, "MENU: {} tabs, {} panes, {} rows, {} readouts, {} unrecognised row(s)", tab_count(),
         panes_.size(), row_count(), readouts_ != nullptr ? readouts_->count() : 0, unrecognised_);
    for (std::size_t i = 0; i < panes_.size(); ++i) {
        const MenuPane& pane = *panes_[i];
        const bool selected = tab_bar_ != nullptr && tab_bar_->selected() == static_cast<int>(i);
        logf(kInfo, kChannel, "  pane {}{}{}: {} row(s)", i, selected ? " [SELECTED]" : "",
             pane.is_shown() ? " [shown]" : "", pane.rows().size());
        for (const MenuRow* row : pane.rows()) logf(kInfo, kChannel, "    {}", row->describe());
    }
}

}  // namespace psx::ui
