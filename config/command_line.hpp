#pragma once
// One debug command line split into words. A word is a run of characters that are not blank,
// tab, line feed or carriage return; a double quote opens a part of the word that keeps those
// characters, up to the next double quote, and inside it \" stands for a double quote and \\ for
// a backslash. A quote that is never closed runs to the end of the line, so a text argument that
// holds one double quote (12" disc) still reads as written.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CommandLine {
public:
    static CommandLine tokenize(std::string_view line);
    // The word as a line would carry it so that it reads back as that one word: unchanged when it
    // needs no quotes, else quoted with its quotes and backslashes escaped.
    static std::string quote(std::string_view word);

    // The line as given; it must outlive the CommandLine.
    std::string_view line() const { return line_; }
    std::size_t size() const { return tokens_.size(); }
    // Word i without its quotes; empty when the line has fewer words.
    std::string_view token(std::size_t i) const;
    // The line as written from word i to its end, without trailing white space; empty without
    // word i.
    std::string_view rest(std::size_t i) const;
    // Word i as a whole number; absent when it is missing or not wholly that number.
    std::optional<std::uint32_t> hexArg(std::size_t i) const;
    std::optional<std::uint32_t> intArg(std::size_t i) const;
    std::optional<std::int32_t> signedArg(std::size_t i) const;
    std::optional<float> floatArg(std::size_t i) const;

private:
    struct Token {
        std::string text;
        std::size_t start = 0;  // where the word begins in the line
    };

    std::string_view line_;
    std::vector<Token> tokens_;
};
