/*
 * Splits a line once, in tokenize, and answers later questions from that split. Each word is held
 * as its unescaped text and the offset where it began: token() and the number readers use the
 * text, while rest() cuts the line as written. quote() goes the other way, for building lines.
 */
#include "config/command_line.hpp"

#include "config/number_text.hpp"

namespace {

constexpr std::string_view kSeparators = " \t\n\r";

bool isSeparator(char c) { return kSeparators.find(c) != std::string_view::npos; }

}  // namespace

CommandLine CommandLine::tokenize(std::string_view line) {
    CommandLine parsed;
    parsed.line_ = line;
    std::size_t i = 0;
    while (i < line.size()) {
        if (isSeparator(line[i])) {
            ++i;
            continue;
        }
        Token word{.text = {}, .start = i};
        while (i < line.size() && !isSeparator(line[i])) {
            // Outside quotes a backslash is an ordinary character, and a quote may open in
            // mid-word: ab" c"d is the one word ab cd.
            if (line[i] != '"') {
                word.text += line[i++];
                continue;
            }
            ++i;
            while (i < line.size()) {
                const char c = line[i++];
                if (c == '"') break;
                // A backslash before another character stays, so "C:\dir" keeps it; the bounds
                // check covers a backslash that ends the line.
                if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
                    word.text += line[i++];
                    continue;
                }
                word.text += c;
            }
        }
        // Pushed even when its text is empty, so that "" counts as a word.
        parsed.tokens_.push_back(std::move(word));
    }
    return parsed;
}

std::string CommandLine::quote(std::string_view word) {
    // An empty word needs quotes or it would vanish from the line; a backslash alone needs none,
    // since tokenize gives it no meaning outside quotes.
    const bool plain = !word.empty() && word.find_first_of(" \t\n\r\"") == std::string_view::npos;
    if (plain) return std::string(word);
    std::string quoted = "\"";
    for (const char c : word) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string_view CommandLine::token(std::size_t i) const {
    return i < tokens_.size() ? std::string_view(tokens_[i].text) : std::string_view();
}

std::string_view CommandLine::rest(std::size_t i) const {
    if (i >= tokens_.size()) return {};
    // The offset is that of an opening quote, if the word has one, so the quotes stay in the
    // result.
    std::string_view tail = line_.substr(tokens_[i].start);
    return tail.substr(0, tail.find_last_not_of(kSeparators) + 1);
}

std::optional<std::uint32_t> CommandLine::hexArg(std::size_t i) const {
    return i < tokens_.size() ? psx::host::parse_u32(token(i), 16) : std::nullopt;
}

std::optional<std::uint32_t> CommandLine::intArg(std::size_t i) const {
    return i < tokens_.size() ? psx::host::parse_u32(token(i), 10) : std::nullopt;
}

std::optional<std::int32_t> CommandLine::signedArg(std::size_t i) const {
    return i < tokens_.size() ? psx::host::parse_decimal_i32(token(i)) : std::nullopt;
}

std::optional<float> CommandLine::floatArg(std::size_t i) const {
    return i < tokens_.size() ? psx::host::parse_finite_float(token(i)) : std::nullopt;
}
