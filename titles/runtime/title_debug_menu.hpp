#pragma once
// A title's debug menu: the verbs a developer runs by name, from the debug server or from the
// overlay's debug tab, the readouts that show the title's live state, the sections that group
// both for the overlay, the lines about the port, and the places the title can warp to. Typed or
// chosen in the menu, a verb goes through the same argument check and the same handler.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CommandLine;

namespace psx {
class Core;
}  // namespace psx

namespace psx::game {

enum class DebugParameterKind : std::uint8_t {
    Number = 0,          // a signed 32-bit decimal number from min to max
    Address = 1,         // a hexadecimal number, "0x" optional, from min to max
    IndexWithNames = 2,  // a decimal index below the names' count, or one of the names
    Name = 3,            // one of the names, as it is written
    Text = 4,            // the rest of the line; min and max are both 0
};

// The names a parameter chooses among; they may change with the machine's state.
struct DebugNames {
    std::function<int(Core&)> count{};
    std::function<std::string(Core&, int)> name{};
};

struct DebugParameter {
    std::string name{};
    DebugParameterKind kind = DebugParameterKind::Number;
    std::int64_t min = 0;  // the bounds of a number or an address
    std::int64_t max = 0;
    DebugNames names{};  // both functions present for the two name kinds
    bool optional = false;
};

// One parameter's value as the verb's handler gets it, checked against the parameter.
struct DebugArgument {
    bool given = false;
    std::int64_t number = 0;  // the number, address or index; the index of the name
    std::string_view text{};  // the name, or the text as written; a view into the command line
};

struct DebugVerb {
    using Handler = std::function<void(Core&, std::span<const DebugArgument>, std::string& reply)>;

    std::string name{};  // the command word
    std::string help{};
    std::vector<DebugParameter> parameters{};  // at most kMaxParameters; more ends the program
    // Why the verb cannot run now, after "refused: "; empty when it can. May be absent.
    std::function<std::string(Core&)> availability{};
    bool menu = false;  // listed in the overlay's debug tab
    Handler handler{};

    static constexpr std::size_t kMaxParameters = 4;
};

struct DebugReadout {
    std::string label{};
    std::function<std::string(Core&)> value{};
};

struct DebugSection {
    std::string name{};
    std::vector<std::size_t> verbs{};     // indices into the menu's verbs
    std::vector<std::size_t> readouts{};  // indices into the menu's readouts
};

struct WarpPlace {
    std::string name{};
    std::vector<WarpPlace> children{};
};

struct WarpCatalogue {
    std::vector<std::string> levels{};  // one label per level of the place tree; empty without warps
    // Why no warp can be made now; empty when one can. May be absent.
    std::function<std::string(Core&)> readiness{};
    // The top-level places; asked once.
    std::function<std::vector<WarpPlace>(Core&)> places{};
};

class TitleDebugMenu {
public:
    std::vector<DebugVerb> verbs;
    std::vector<DebugReadout> readouts;
    std::vector<DebugSection> sections;  // in the order the title declared them
    std::vector<std::string> aboutLines;
    WarpCatalogue warps;

    // The catalogue's top-level places, fetched from its provider on first use and kept.
    std::span<const WarpPlace> warpPlaces(Core& core);
    // False, with the reply untouched, when no verb is named by the first word. Otherwise true:
    // the reply is "usage: " and the usage line when the words do not fit the parameters, a
    // refusal when a value does not or the verb cannot run now, else what the verb's handler
    // answered, without its trailing line feeds.
    bool runVerb(Core& core, const CommandLine& tokens, std::string& reply);

    // The verb's name with its parameters: <name> for a required one, [name] for an optional one.
    static std::string usage(const DebugVerb& verb);
    // What a parameter accepts between the bounds lo and hi, as its refusals name it: the
    // names of a name parameter joined by "|", "text", or the bounds.
    static std::string rangeText(Core& core, const DebugParameter& parameter, std::int64_t lo, std::int64_t hi);

private:
    std::optional<std::vector<WarpPlace>> places_;
};

}  // namespace psx::game
