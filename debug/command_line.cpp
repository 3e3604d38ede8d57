/*
 * Splits a debug line into views on the caller's text and turns single words into numbers on
 * request. Each reader by index checks the word count first, so a handler may ask for a word the
 * line lacks.
 */
#include "debug/command_line.hpp"

#include "app/config/number_text.hpp"

namespace {

constexpr std::string_view kSeparators = " \t\n\r";

}  // namespace

CommandLine CommandLine::tokenize(std::string_view line) {
    CommandLine parsed;
    parsed.line_ = line;
    parsed.tokens_ = psx::host::split_any(line, kSeparators);
    return parsed;
}

std::string_view CommandLine::token(std::size_t i) const { return i < tokens_.size() ? tokens_[i] : std::string_view(); }

std::string_view CommandLine::rest(std::size_t i) const {
    if (i >= tokens_.size()) return {};
    // The word is a view into line_, so the distance between the two data pointers is its offset:
    // in "wav a b " word 1 starts at 4, and the result is "a b".
    std::string_view tail = line_.substr(static_cast<std::size_t>(tokens_[i].data() - line_.data()));
    return tail.substr(0, tail.find_last_not_of(kSeparators) + 1);
}

std::optional<std::uint32_t> CommandLine::hexArg(std::size_t i) const {
    return i < tokens_.size() ? psx::host::parse_u32(tokens_[i], 16) : std::nullopt;
}

std::optional<std::uint32_t> CommandLine::intArg(std::size_t i) const {
    return i < tokens_.size() ? psx::host::parse_u32(tokens_[i], 10) : std::nullopt;
}

std::optional<std::int32_t> CommandLine::signedArg(std::size_t i) const {
    return i < tokens_.size() ? psx::host::parse_decimal_i32(tokens_[i]) : std::nullopt;
}

std::optional<float> CommandLine::floatArg(std::size_t i) const {
    return i < tokens_.size() ? psx::host::parse_finite_float(tokens_[i]) : std::nullopt;
}
