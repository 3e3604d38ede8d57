#pragma once
// The titles' disc variables: looked up in the environment and then in ".env" in the working
// directory. Every name asked for is remembered, so that the environment audit can tell a
// title's variable from a stray one.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace psx::config {

// The first name with a non-empty value: every name is tried in the environment before any in
// ".env". ".env" holds one NAME=VALUE a line, with no quoting and no comments of its own. Empty
// names are skipped. Safe on any thread.
std::string read_dotenv(std::span<const std::string_view> names);

// The value of the first line of a ".env" text that sets the name, trimmed (possibly empty);
// nothing when no line does. Lines are trimmed; no blank may stand between the name and "=".
std::optional<std::string> find_dotenv_value(std::string_view text, std::string_view name);

// Counts the names as a title's from now on, as read_dotenv does, without reading them: so that
// the start-up audit knows them before any disc is looked for. Empty names are skipped.
void remember_title_variables(std::span<const std::string_view> names);

// Every name read_dotenv was asked for or remember_title_variables was given, so far.
std::set<std::string, std::less<>> title_supplied_names();

}  // namespace psx::config
