/*
 * Turns a typed command line into a call of one of the title's debug verbs. The first token
 * selects the verb, and the following ones are read and range-checked against its declared
 * parameters. The handler runs only after every check and the verb's own availability test have
 * passed; otherwise the reply carries the usage line or a refusal. The list of warp places is kept
 * apart from this and is built on first request.
 */
#include "titles/runtime/title_debug_menu.hpp"

#include <cstdlib>
#include <format>

#include "config/command_line.hpp"
#include "config/number_text.hpp"
#include "support/log.hpp"

namespace psx::game {

namespace {

// These kinds take their range from the name list, 0 to count - 1, and their declared min and max
// are ignored.
bool namedKind(DebugParameterKind kind) {
    return kind == DebugParameterKind::IndexWithNames || kind == DebugParameterKind::Name;
}

// The index of the name that is exactly the text; none when no name is, or there are none.
std::optional<std::int64_t> nameIndex(Core& core, const DebugNames& names, std::string_view text) {
    const int count = names.count(core);
    for (int k = 0; k < count; ++k)
        if (names.name(core, k) == text) return k;
    return std::nullopt;
}

// The argument's value as its kind reads it; none when the text is not of that kind.
std::optional<std::int64_t> readArgument(Core& core, const DebugParameter& parameter, std::string_view text) {
    switch (parameter.kind) {
    case DebugParameterKind::Number:
        if (const std::optional<std::int32_t> value = host::parse_i32(text, 10)) return *value;
        return std::nullopt;
    case DebugParameterKind::Address:
        // Compared with the bounds as a signed value, so one past 2^63 is out of range.
        if (const std::optional<std::uint64_t> value = host::parse_unsigned(text, 16))
            return static_cast<std::int64_t>(*value);
        return std::nullopt;
    case DebugParameterKind::IndexWithNames:
        // The number is tried first, so a name that itself reads as a number is taken as an index.
        if (const std::optional<std::int32_t> value = host::parse_i32(text, 10)) return *value;
        return nameIndex(core, parameter.names, text);
    case DebugParameterKind::Name:
        return nameIndex(core, parameter.names, text);
    case DebugParameterKind::Text:
        // The text travels in the argument itself. This 0 still passes through the range check, so
        // a Text parameter's min and max must include 0.
        return 0;
    }
    return std::nullopt;
}

bool takesTheRest(const DebugVerb& verb) {
    return !verb.parameters.empty() && verb.parameters.back().kind == DebugParameterKind::Text;
}

}  // namespace

std::span<const WarpPlace> TitleDebugMenu::warpPlaces(Core& core) {
    // An empty list counts as filled too, so the title is asked once and later calls get the first
    // answer, whichever core they pass.
    if (!places_) places_ = warps.places ? warps.places(core) : std::vector<WarpPlace>{};
    return *places_;
}

std::string TitleDebugMenu::usage(const DebugVerb& verb) {
    std::string line = verb.name;
    for (const DebugParameter& parameter : verb.parameters) {
        // A verb "warp" with a required "place" and an optional "room" gives "warp <place>
        // [room]".
        line += parameter.optional ? std::format(" [{}]", parameter.name) : std::format(" <{}>", parameter.name);
    }
    return line;
}

std::string TitleDebugMenu::rangeText(Core& core, const DebugParameter& parameter, std::int64_t lo, std::int64_t hi) {
    switch (parameter.kind) {
    case DebugParameterKind::Address:
        return std::format("0x{:X}..0x{:X}", lo, hi);
    case DebugParameterKind::Text:
        return "text";
    case DebugParameterKind::Name: {
        std::string names;
        // Here hi is the last name's index: three names give hi 2 and "a|b|c", while no names give
        // -1 and an empty text.
        for (std::int64_t k = 0; k <= hi; ++k) {
            if (k != 0) names += '|';
            names += parameter.names.name(core, static_cast<int>(k));
        }
        return names;
    }
    case DebugParameterKind::Number:
    case DebugParameterKind::IndexWithNames:
        break;
    }
    return std::format("{}..{}", lo, hi);
}

// True means the word named a verb, even when the call was refused; false leaves the reply
// untouched.
bool TitleDebugMenu::runVerb(Core& core, const CommandLine& tokens, std::string& reply) {
    const std::string_view word = tokens.token(0);
    DebugVerb* verb = nullptr;
    for (DebugVerb& candidate : verbs) {
        // An empty line matches no verb, which also keeps the size() - 1 below from wrapping.
        if (tokens.size() != 0 && candidate.name == word) {
            verb = &candidate;
            break;
        }
    }
    if (verb == nullptr) return false;
    // Too many declared parameters is an error in the title's verb table, not in the input, so it
    // ends the process.
    if (verb->parameters.size() > DebugVerb::kMaxParameters) {
        vantor::log::logf(vantor::log::kError, "debug-menu", "verb {} declares {} parameters; at most {}", verb->name,
                          verb->parameters.size(), DebugVerb::kMaxParameters);
        std::abort();
    }

    // With two parameters, four tokens leave three arguments and bring up the usage line. A
    // trailing Text parameter takes any number of words, so it is exempt.
    if (!takesTheRest(*verb) && tokens.size() - 1 > verb->parameters.size()) {
        reply = "usage: " + usage(*verb);
        return true;
    }
    // Sized for every parameter, so the handler can index one that was left out.
    std::vector<DebugArgument> arguments(verb->parameters.size());
    for (std::size_t i = 0; i < verb->parameters.size(); ++i) {
        const DebugParameter& parameter = verb->parameters[i];
        // Token 0 is the verb itself, hence parameter i starts at token i + 1.
        const std::string_view text =
            parameter.kind == DebugParameterKind::Text ? tokens.rest(i + 1) : tokens.token(i + 1);
        if (text.empty()) {
            // The break also skips the parameters after this one, required ones included, so
            // optional parameters belong last.
            if (parameter.optional) break;
            reply = "usage: " + usage(*verb);
            return true;
        }
        const std::optional<std::int64_t> value = readArgument(core, parameter, text);
        const std::int64_t lo = namedKind(parameter.kind) ? 0 : parameter.min;
        // Five names allow 0 to 4; an empty list gives -1, which refuses any index.
        const std::int64_t hi = namedKind(parameter.kind) ? parameter.names.count(core) - std::int64_t{1} : parameter.max;
        if (!value) {
            reply = std::format("refused: {} '{}' is not one of {}", parameter.name, text,
                                rangeText(core, parameter, lo, hi));
            return true;
        }
        if (*value < lo || *value > hi) {
            reply = std::format("refused: {} {} is out of range ({})", parameter.name, text,
                                rangeText(core, parameter, lo, hi));
            return true;
        }
        arguments[i] = {.given = true, .number = *value, .text = text};
    }
    // Asked after the arguments, so a malformed one is reported first; an empty answer means the
    // verb may run.
    if (verb->availability) {
        const std::string why = verb->availability(core);
        if (!why.empty()) {
            reply = "refused: " + why;
            return true;
        }
    }
    reply.clear();
    // A handler may end its lines with a newline, since trailing ones are stripped afterwards.
    verb->handler(core, arguments, reply);
    while (reply.ends_with('\n')) reply.pop_back();
    return true;
}

}  // namespace psx::game
