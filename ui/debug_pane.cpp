/*
 * Turns a title's debug menu into rows of markup and gives each generated row a binding that calls
 * back into the pane. The link between the two is the row's value text: markup() writes verb,
 * parameter and level indices into it, and binding_for() parses and checks them again. Stepping a
 * row changes the stored slots and warp selections; running one builds a command line from them
 * and passes it to run_line. Counts, names and places are asked of the title at each use, so
 * stored choices are checked against the present range when read.
 */
#include "ui/debug_pane.hpp"

#include <algorithm>
#include <format>
#include <limits>
#include <utility>

#include "config/command_line.hpp"
#include "config/number_text.hpp"
#include "provision/title_identity.hpp"
#include "support/log.hpp"
#include "titles/runtime/game_runtime.hpp"
#include "ui/build_text.hpp"
#include "ui/menu_machine.hpp"
#include "ui/rml/markup.hpp"
#include "ui/row_binding.hpp"

namespace psx::ui {

namespace {

using game::DebugParameter;
using game::DebugParameterKind;

constexpr std::string_view kArrow = "\xE2\x86\x92";
constexpr std::string_view kUnavailable = "unavailable";
constexpr std::string_view kNoValue = "--";
// The Go row carries exactly this value; a level row appends a colon and its index, as in
// "debug:warp:1". Verb rows have a number in place of the word, so the two forms cannot collide.
constexpr std::string_view kWarpValue = "debug:warp";

// For these kinds the slot holds an index into the title's names, and the parameter's min and max
// are not used.
bool isNameKind(DebugParameterKind kind) {
    return kind == DebugParameterKind::IndexWithNames || kind == DebugParameterKind::Name;
}

}  // namespace

// Like the other bindings here, it holds a plain reference to the pane and no state of the menu,
// so the pane must outlive it and its text follows the pane at each call. The row stays available
// when no warp is possible; just its value text changes.
class WarpGoBinding final : public RowBinding {
public:
    explicit WarpGoBinding(DebugPane& pane) : pane_(pane) {}
    bool available() override { return true; }
    bool value_text(std::string& out) override {
        out = pane_.warp_ready() ? kArrow : kUnavailable;
        return true;
    }
    void activate(int) override { pane_.go_warp(); }
    bool adjustable() override { return false; }

private:
    DebugPane& pane_;
};

class WarpLevelBinding final : public RowBinding {
public:
    WarpLevelBinding(DebugPane& pane, std::size_t level) : pane_(pane), level_(level) {}
    bool available() override { return true; }
    bool value_text(std::string& out) override {
        out = pane_.warp_level_text(level_);
        return true;
    }
    void activate(int delta) override { pane_.step_warp_level(level_, delta); }
    bool adjustable() override { return true; }

private:
    DebugPane& pane_;
    std::size_t level_;
};

// Runs the verb with the parameter values as they stand at the moment of activation, because the
// line is built then and not when the row is bound.
class DebugRunBinding final : public RowBinding {
public:
    DebugRunBinding(DebugPane& pane, std::size_t verb) : pane_(pane), verb_(verb) {}
    bool available() override { return true; }
    bool value_text(std::string& out) override {
        out = pane_.verb_available(verb_) ? kArrow : kUnavailable;
        return true;
    }
    void activate(int) override { pane_.run_line(pane_.verb_line(verb_)); }
    bool adjustable() override { return false; }

private:
    DebugPane& pane_;
    std::size_t verb_;
};

class DebugParamBinding final : public RowBinding {
public:
    DebugParamBinding(DebugPane& pane, std::size_t verb, std::size_t parameter)
        : pane_(pane), verb_(verb), parameter_(parameter) {}
    bool available() override { return true; }
    bool value_text(std::string& out) override {
        out = pane_.param_text(verb_, parameter_);
        return true;
    }
    void activate(int delta) override { pane_.step_param(verb_, parameter_, delta); }
    bool adjustable() override { return true; }

private:
    DebugPane& pane_;
    std::size_t verb_;
    std::size_t parameter_;
};

DebugPane::DebugPane(MenuMachine* machine, std::function<void(const std::string&)> on_reply)
    : machine_(machine),
      menu_(machine != nullptr ? machine->runtime().debugMenu() : nullptr),
      on_reply_(std::move(on_reply)) {
    // Without a menu the slots and selections stay empty and binding_for returns null, so no row
    // can reach the methods that use menu_ unchecked.
    if (menu_ == nullptr) return;
    slots_.resize(menu_->verbs.size());
    for (std::size_t v = 0; v < menu_->verbs.size(); ++v) {
        const std::vector<DebugParameter>& parameters = menu_->verbs[v].parameters;
        // A verb's slots are a fixed array, so parameters past kMaxParameters get none. markup,
        // binding_for and verb_line apply the same limit.
        for (std::size_t j = 0; j < std::min(parameters.size(), slots_[v].size()); ++j) {
            // Optional parameters also start with a value; stepping back once from the lowest
            // value leaves them out.
            slots_[v][j] = {.value = isNameKind(parameters[j].kind) ? 0 : parameters[j].min, .set = true};
        }
    }
    warp_selections_.assign(menu_->warps.levels.size(), 0);
}

// The count of names is asked each time, as it may change while the game runs: five names give 0
// to 4. No names, or no count function, gives 0 to -1, and callers take hi below lo to mean that
// there is nothing to choose.
DebugPane::Range DebugPane::range_of(const DebugParameter& parameter) {
    if (!isNameKind(parameter.kind)) return {parameter.min, parameter.max};
    const int count = parameter.names.count ? parameter.names.count(machine_->core()) : 0;
    return {0, std::int64_t{count} - 1};
}

std::string DebugPane::markup() {
    if (menu_ == nullptr) return {};
    std::string rml;
    // Set once a heading has been written, so that the first one goes without the extra space
    // above it.
    bool headed = false;
    if (!menu_->warps.levels.empty()) {
        rml += "<div class=\"section-heading\">Warp</div>";
        headed = true;
        for (std::size_t i = 0; i < menu_->warps.levels.size(); ++i) {
            rml += select_button_rml("adjust", std::format("{}:{}", kWarpValue, i), menu_->warps.levels[i],
                                     warp_level_text(i));
        }
        rml += select_button_rml("action", kWarpValue, "Go", "");
    }
    for (const game::DebugSection& section : menu_->sections) {
        std::string content;
        for (const std::size_t r : section.readouts) {
            content += "<div class=\"readout\" id=\"" + debug_readout_id(r) + "\"></div>";
        }
        for (const std::size_t v : section.verbs) {
            // A verb left out of the menu keeps its index, so the numbers in the row values are
            // positions in the full verb table.
            if (v >= menu_->verbs.size() || !menu_->verbs[v].menu) continue;
            const game::DebugVerb& verb = menu_->verbs[v];
            for (std::size_t j = 0; j < std::min(verb.parameters.size(), game::DebugVerb::kMaxParameters); ++j) {
                content += select_button_rml("adjust", std::format("debug:{}:{}", v, j), verb.parameters[j].name,
                                             param_text(v, j));
            }
            content += select_button_rml("action", std::format("debug:{}", v), verb.help, "");
        }
        // A section with neither readouts nor menu verbs gets no heading.
        if (content.empty()) continue;
        rml += headed ? "<div class=\"section-heading spaced\">" : "<div class=\"section-heading\">";
        rml += rml::encodeRml(section.name) + "</div>" + content;
        headed = true;
    }
    if (rml.empty()) rml = paragraph_rml("This title declares no debug routes.", true);
    return rml;
}

// Works without a debug menu too: the title, family and build lines do not depend on it.
std::string DebugPane::about() {
    if (machine_ == nullptr) return {};
    std::string rml;
    const host::TitleIdentity* title = machine_->titleIdentity();
    if (title != nullptr) rml += paragraph_rml(std::format("{} ({})", title->displayTitle, title->serial), false);
    const std::string_view family = machine_->familyName();
    // The family line is a hint when it follows the title line, and the leading paragraph when
    // there is no title.
    if (!family.empty()) rml += paragraph_rml(std::format("{}, a native port on tandrel", family), title != nullptr);
    if (menu_ != nullptr) {
        for (const std::string& line : menu_->aboutLines) rml += paragraph_rml(line, true);
    }
    rml += paragraph_rml(std::format("Build {}", kBuildText), true);
    return rml;
}

// The warp forms are tried first because they share the "debug:" prefix. For example
// "debug:warp:1" is the second warp level, "debug:3" runs verb 3 and "debug:3:0" is that verb's
// first parameter. The indices are checked here against the present tables, which the bindings
// then use without a check of their own.
std::unique_ptr<RowBinding> DebugPane::binding_for(std::string_view value) {
    if (menu_ == nullptr) return nullptr;
    if (value == kWarpValue) return std::make_unique<WarpGoBinding>(*this);
    if (value.size() > kWarpValue.size() && value.starts_with(kWarpValue)) {
        if (value[kWarpValue.size()] != ':') return nullptr;
        const std::optional<std::uint64_t> level = parse_index(value.substr(kWarpValue.size() + 1));
        if (!level || *level >= warp_selections_.size()) return nullptr;
        return std::make_unique<WarpLevelBinding>(*this, static_cast<std::size_t>(*level));
    }
    constexpr std::string_view kPrefix = "debug:";
    if (!value.starts_with(kPrefix)) return nullptr;
    const std::string_view rest = value.substr(kPrefix.size());
    const std::size_t colon = rest.find(':');
    // With no colon the position is npos, and substr then takes the whole rest as the verb's
    // index.
    const std::optional<std::uint64_t> verb = parse_index(rest.substr(0, colon));
    if (!verb || *verb >= menu_->verbs.size()) return nullptr;
    const auto v = static_cast<std::size_t>(*verb);
    if (colon == std::string_view::npos) return std::make_unique<DebugRunBinding>(*this, v);
    const std::optional<std::uint64_t> parameter = parse_index(rest.substr(colon + 1));
    const std::size_t count = std::min(menu_->verbs[v].parameters.size(), game::DebugVerb::kMaxParameters);
    if (!parameter || *parameter >= count) return nullptr;
    return std::make_unique<DebugParamBinding>(*this, v, static_cast<std::size_t>(*parameter));
}

// A false return from runVerb means that the line was not handled, and whatever it left in the
// reply is replaced. The reply is logged even when there is no callback to receive it.
void DebugPane::run_line(const std::string& line) {
    const CommandLine tokens = CommandLine::tokenize(line);
    std::string reply;
    if (menu_ == nullptr || !menu_->runVerb(machine_->core(), tokens, reply)) {
        reply = "not a debug verb: " + line;
    }
    vantor::log::logf(vantor::log::kInfo, "rmlui", "debug menu '{}': {}", line, reply);
    if (on_reply_) on_reply_(reply);
}

std::string DebugPane::param_text(std::size_t verb, std::size_t parameter) {
    const DebugParameter& p = menu_->verbs.at(verb).parameters.at(parameter);
    const DebugParamSlot& slot = slots_.at(verb).at(parameter);
    const Range range = range_of(p);
    if (!slot.set || range.hi < range.lo) return std::string(kNoValue);
    // The stored value is clamped for display and not rewritten, so a list of names that shrinks
    // and grows again brings the old choice back.
    const std::int64_t c = std::clamp(slot.value, range.lo, range.hi);
    switch (p.kind) {
    case DebugParameterKind::Number:
        return std::format("{}", c);
    case DebugParameterKind::Address:
        return std::format("0x{:X}", c);
    case DebugParameterKind::IndexWithNames: {
        const std::string name = p.names.name(machine_->core(), static_cast<int>(c));
        // An index without a name is shown alone, others as "3 - NAME".
        return name.empty() ? std::format("{}", c) : std::format("{} - {}", c, name);
    }
    case DebugParameterKind::Name:
        return p.names.name(machine_->core(), static_cast<int>(c));
    default:
        return std::string(kNoValue);
    }
}

// Steps around a ring of positions. An optional parameter has one extra position, 0, for being
// left out. With an optional range of 1 to 3, value 3 sits at position 3 of four; one step forward
// gives 4 % 4 = 0, which unsets it, and the next step gives position 1, value 1.
void DebugPane::step_param(std::size_t verb, std::size_t parameter, int delta) {
    const DebugParameter& p = menu_->verbs.at(verb).parameters.at(parameter);
    DebugParamSlot& slot = slots_.at(verb).at(parameter);
    const Range range = range_of(p);
    if (range.hi < range.lo) return;
    const std::uint64_t o = p.optional ? 1 : 0;
    // Unsigned subtraction gives the right distance even where the signed one would overflow; from
    // -5 to 10 it is 15.
    const std::uint64_t span = static_cast<std::uint64_t>(range.hi) - static_cast<std::uint64_t>(range.lo);
    if (span + o >= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return;
    const auto n = static_cast<__int128>(span + o + 1);
    const std::int64_t c = std::clamp(slot.value, range.lo, range.hi);
    const __int128 p_now = slot.set ? static_cast<__int128>(o) + (static_cast<__int128>(c) - range.lo) : 0;
    // The remainder takes the sign of its left side in C++, hence the second one: from position 0
    // of 4, a step of -1 gives -1, then 3.
    const __int128 q = ((p_now + delta) % n + n) % n;
    slot.set = q > 0 || !p.optional;
    slot.value = static_cast<std::int64_t>(range.lo + q - static_cast<__int128>(o));
}

// Builds the text a user would type: the verb's name, then its values in order. Values 3 and 31
// for a number and an address give "NAME 3 0x1F".
std::string DebugPane::verb_line(std::size_t verb) {
    const game::DebugVerb& v = menu_->verbs.at(verb);
    std::string line = v.name;
    for (std::size_t j = 0; j < std::min(v.parameters.size(), game::DebugVerb::kMaxParameters); ++j) {
        const DebugParameter& p = v.parameters[j];
        const DebugParamSlot& slot = slots_[verb][j];
        const Range range = range_of(p);
        // Arguments are told apart by position, so the first one without a value ends the line; a
        // later one would slide into its place.
        if (!slot.set || range.hi < range.lo) break;
        const std::int64_t c = std::clamp(slot.value, range.lo, range.hi);
        // The pane has no way to enter free text, so the line ends here as well.
        if (p.kind == DebugParameterKind::Text) break;
        switch (p.kind) {
        case DebugParameterKind::Number:
        case DebugParameterKind::IndexWithNames:
            line += std::format(" {}", c);
            break;
        case DebugParameterKind::Address:
            line += std::format(" 0x{:X}", c);
            break;
        case DebugParameterKind::Name:
            // A name with a blank must reach the verb as one word.
            line += " " + CommandLine::quote(p.names.name(machine_->core(), static_cast<int>(c)));
            break;
        default:
            break;
        }
    }
    return line;
}

// The availability function returns the reason why the verb cannot run, and an empty text means
// that it can. A verb without the function is taken as available.
bool DebugPane::verb_available(std::size_t verb) {
    const game::DebugVerb& v = menu_->verbs.at(verb);
    return !v.availability || v.availability(machine_->core()).empty();
}

// Follows the selections from the top: with selections 2 and 0, level 1 yields the children of
// place 2. A place without children yields an empty span, which is distinct from nothing, the
// result when a selection above is out of range.
std::optional<std::span<const game::WarpPlace>> DebugPane::places_at(std::size_t level) {
    std::span<const game::WarpPlace> places = menu_->warpPlaces(machine_->core());
    for (std::size_t k = 0; k < level; ++k) {
        if (warp_selections_[k] >= places.size()) return std::nullopt;
        places = places[warp_selections_[k]].children;
    }
    return places;
}

std::string DebugPane::warp_level_text(std::size_t level) {
    const std::optional<std::span<const game::WarpPlace>> places = places_at(level);
    if (!places || warp_selections_.at(level) >= places->size()) return "-";
    return (*places)[warp_selections_[level]].name;
}

void DebugPane::step_warp_level(std::size_t level, int delta) {
    const std::optional<std::span<const game::WarpPlace>> places = places_at(level);
    if (!places || places->empty()) return;
    const auto n = static_cast<std::int64_t>(places->size());
    // The remainder first brings a selection left over from a longer list back into range. With
    // three places, selection 2 and a step of +1 lead to 0.
    const auto selection = static_cast<std::int64_t>(warp_selections_.at(level) % places->size());
    warp_selections_[level] = static_cast<std::uint64_t>(((selection + delta) % n + n) % n);
    // The lists below hang on the place chosen here, so their old selections would point into
    // another place's children.
    for (std::size_t deeper = level + 1; deeper < warp_selections_.size(); ++deeper) warp_selections_[deeper] = 0;
}

// Ready means that the selections lead down to a deepest level with at least one place and that
// the title gives no reason against it.
bool DebugPane::warp_ready() {
    if (menu_ == nullptr || warp_selections_.empty()) return false;
    const std::optional<std::span<const game::WarpPlace>> last = places_at(warp_selections_.size() - 1);
    if (!last || last->empty()) return false;
    return !menu_->warps.readiness || menu_->warps.readiness(machine_->core()).empty();
}

// The path is the selection of each level joined by slashes, such as "warp 2/0/5", and it goes
// through run_line like a typed command.
void DebugPane::go_warp() {
    std::string line = "warp ";
    for (std::size_t i = 0; i < warp_selections_.size(); ++i) {
        if (i > 0) line += '/';
        line += std::format("{}", warp_selections_[i]);
    }
    run_line(line);
}

std::string select_button_rml(std::string_view attribute, std::string_view value, std::string_view key,
                              std::string_view value_text) {
    return std::format("<select-button {}=\"{}\"><key>{}</key><value>{}</value></select-button>", attribute, value,
                       rml::encodeRml(key), rml::encodeRml(value_text));
}

std::string paragraph_rml(std::string_view text, bool hint) {
    return std::format("{}{}</p>", hint ? "<p class=\"hint\">" : "<p>", rml::encodeRml(text));
}

std::string debug_readout_id(std::size_t index) { return std::format("debug_readout_{}", index); }

std::optional<std::uint64_t> parse_index(std::string_view text) {
    // The digits are checked before parsing, so a sign, a blank or a base prefix is refused here
    // whatever the number parser would accept.
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    return host::parse_unsigned(text, 10);
}

}  // namespace psx::ui
