#pragma once
// One debug command line split into words: a word is a run of characters that are not blank,
// tab, line feed or carriage return, with no quoting. The words are views into the caller's
// line, which must outlive the CommandLine.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class CommandLine {
public:
    static CommandLine tokenize(std::string_view line);

    std::string_view line() const { return line_; }
    std::size_t size() const { return tokens_.size(); }
    // Word i; empty when the line has fewer words.
    std::string_view token(std::size_t i) const;
    // From word i to the end of the line, without trailing white space; empty without word i.
    std::string_view rest(std::size_t i) const;
    // Word i as a whole number; absent when it is missing or not wholly that number.
    std::optional<std::uint32_t> hexArg(std::size_t i) const;
    std::optional<std::uint32_t> intArg(std::size_t i) const;
    std::optional<std::int32_t> signedArg(std::size_t i) const;
    std::optional<float> floatArg(std::size_t i) const;

private:
    std::string_view line_;
    std::vector<std::string_view> tokens_;
};
