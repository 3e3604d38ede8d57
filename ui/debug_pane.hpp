#pragma once
// The overlay's debug tab, generated from the running title's debug menu: a Warp section that
// walks the title's warp places level by level, then one section per debug menu with its readouts,
// one row per verb parameter and one row that runs the verb. The pane keeps the chosen value of
// every parameter and the chosen place of every warp level between frames; a verb chosen here runs
// through the same verb table as one typed at the debug server.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "titles/runtime/title_debug_menu.hpp"

namespace psx::ui {

class MenuMachine;
class RowBinding;

struct DebugParamSlot {
    std::int64_t value = 0;
    bool set = true;
};

class DebugPane {
public:
    // A null machine, or one whose title has no debug menu, gives an empty pane.
    DebugPane(MenuMachine* machine, std::function<void(const std::string&)> on_reply);
    // The bindings it hands out point at it.
    DebugPane(const DebugPane&) = delete;
    DebugPane& operator=(const DebugPane&) = delete;

    // The debug tab's markup, with the values as they are now.
    std::string markup();
    // The about lines: the title, the port, the title's own lines and the build.
    std::string about();
    // The binding of a generated row's "debug:" value; null when the value names nothing.
    std::unique_ptr<RowBinding> binding_for(std::string_view value);
    // Runs one command line through the title's verbs and hands the reply on.
    void run_line(const std::string& line);

    // What the rows show and do.
    std::string param_text(std::size_t verb, std::size_t parameter);
    void step_param(std::size_t verb, std::size_t parameter, int delta);
    std::string verb_line(std::size_t verb);
    // False when the verb says why it cannot run now.
    bool verb_available(std::size_t verb);
    std::string warp_level_text(std::size_t level);
    void step_warp_level(std::size_t level, int delta);
    bool warp_ready();
    void go_warp();

private:
    struct Range {
        std::int64_t lo = 0;
        std::int64_t hi = 0;
    };
    Range range_of(const game::DebugParameter& parameter);
    // The places offered at a level for the selections above it; none when one of them is out of
    // range.
    std::optional<std::span<const game::WarpPlace>> places_at(std::size_t level);

    MenuMachine* machine_;
    game::TitleDebugMenu* menu_;
    std::function<void(const std::string&)> on_reply_;
    std::vector<std::array<DebugParamSlot, game::DebugVerb::kMaxParameters>> slots_;
    std::vector<std::uint64_t> warp_selections_;
};

// <select-button NAME="VALUE"><key>KEY</key><value>VALUE TEXT</value></select-button>, the texts
// encoded; the attribute value is written as it stands (it is built of fixed words and numbers).
std::string select_button_rml(std::string_view attribute, std::string_view value, std::string_view key,
                              std::string_view value_text);
// A paragraph of encoded text, of the class hint when asked.
std::string paragraph_rml(std::string_view text, bool hint);
// The element id of a title readout: "debug_readout_" and the index.
std::string debug_readout_id(std::size_t index);
// A whole text of decimal digits; nothing for an empty text, any other character or a value
// past 2^64 - 1.
std::optional<std::uint64_t> parse_index(std::string_view text);

}  // namespace psx::ui
