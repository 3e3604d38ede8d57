#include "titles/runtime/title_debug_menu.hpp"

#include <algorithm>
#include <format>

#include "app/config/number_text.hpp"
#include "debug/command_line.hpp"

namespace psx::game {

namespace {

// The value of one word, or the refusal that names what the parameter takes.
std::string checkArgument(Core& core, const DebugParameter& parameter, std::string_view word,
                          DebugArgument& argument) {
    argument.given = true;
    argument.text = word;
    switch (parameter.kind) {
    case DebugParameterKind::Number: {
        const std::optional<std::int64_t> value = host::parse_i64(word, 10);
        if (value && *value >= parameter.min && *value <= parameter.max) {
            argument.number = *value;
            return {};
        }
        return std::format("{} takes a number from {} to {}, not \"{}\"", parameter.name, parameter.min, parameter.max,
                           word);
    }
    case DebugParameterKind::Address: {
        const std::optional<std::uint64_t> value = host::parse_unsigned(word, 16);
        if (value && *value <= static_cast<std::uint64_t>(INT64_MAX) &&
            static_cast<std::int64_t>(*value) >= parameter.min && static_cast<std::int64_t>(*value) <= parameter.max) {
            argument.number = static_cast<std::int64_t>(*value);
            return {};
        }
        return std::format("{} takes an address from 0x{:X} to 0x{:X}, not \"{}\"", parameter.name, parameter.min,
                           parameter.max, word);
    }
    case DebugParameterKind::IndexWithNames: {
        const int count = parameter.names.count(core);
        const std::optional<std::uint64_t> value = host::parse_unsigned(word, 10);
        if (value && *value < static_cast<std::uint64_t>(std::max(count, 0))) {
            argument.number = static_cast<std::int64_t>(*value);
            return {};
        }
        return std::format("{} takes an index below {}, not \"{}\"", parameter.name, std::max(count, 0), word);
    }
    case DebugParameterKind::Name: {
        const int count = parameter.names.count(core);
        for (int k = 0; k < count; ++k) {
            if (parameter.names.name(core, k) == word) {
                argument.number = k;
                return {};
            }
        }
        return std::format("{} names no \"{}\"", parameter.name, word);
    }
    case DebugParameterKind::Text: {
        const auto length = static_cast<std::int64_t>(word.size());
        if (length >= parameter.min && length <= parameter.max) return {};
        return std::format("{} takes {} to {} characters, not {}", parameter.name, parameter.min, parameter.max,
                           length);
    }
    }
    return std::format("{} is of a kind this build does not read", parameter.name);
}

}  // namespace

std::span<const WarpPlace> TitleDebugMenu::warpPlaces(Core& core) {
    if (!places_) places_ = warps.places ? warps.places(core) : std::vector<WarpPlace>{};
    return *places_;
}

std::string TitleDebugMenu::usage(const DebugVerb& verb) {
    std::string line = verb.name;
    for (const DebugParameter& parameter : verb.parameters) {
        line += parameter.optional ? std::format(" [{}]", parameter.name) : std::format(" <{}>", parameter.name);
    }
    return line;
}

bool TitleDebugMenu::runVerb(Core& core, const CommandLine& tokens, std::string& reply) {
    if (tokens.size() == 0) return false;
    DebugVerb* verb = nullptr;
    for (DebugVerb& candidate : verbs) {
        if (candidate.name == tokens.token(0)) {
            verb = &candidate;
            break;
        }
    }
    if (verb == nullptr) return false;

    std::vector<DebugArgument> arguments(verb->parameters.size());
    std::size_t word = 1;
    for (std::size_t j = 0; j < verb->parameters.size(); ++j) {
        const DebugParameter& parameter = verb->parameters[j];
        if (word >= tokens.size()) {
            if (parameter.optional) continue;
            reply = "usage: " + usage(*verb);
            return true;
        }
        const bool rest = parameter.kind == DebugParameterKind::Text;
        const std::string_view text = rest ? tokens.rest(word) : tokens.token(word);
        const std::string refusal = checkArgument(core, parameter, text, arguments[j]);
        if (!refusal.empty()) {
            reply = refusal;
            return true;
        }
        word = rest ? tokens.size() : word + 1;
    }
    if (word < tokens.size()) {
        reply = "usage: " + usage(*verb);
        return true;
    }
    if (verb->availability) {
        const std::string why = verb->availability(core);
        if (!why.empty()) {
            reply = why;
            return true;
        }
    }
    if (verb->handler) verb->handler(core, arguments, reply);
    return true;
}

}  // namespace psx::game
