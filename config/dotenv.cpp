/*
 * Finds the first usable value among several alternative names, in the environment and then in
 * ".env", and records the names asked for in a process-wide set. A mutex guards that set, because
 * lookups may come from several threads while the audit reads it. The file is read afresh by each
 * lookup that the environment does not settle.
 */
#include "config/dotenv.hpp"

#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "support/cvar_text.hpp"
#include "support/env.hpp"

namespace psx::config {

namespace {

struct TitleSuppliedNames {
    std::mutex mutex;
    std::set<std::string, std::less<>> names;
};

// Never destroyed: the exit report reads it.
TitleSuppliedNames& title_supplied() {
    static TitleSuppliedNames* const instance = new TitleSuppliedNames;
    return *instance;
}

std::string file_text(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

std::optional<std::string> find_dotenv_value(std::string_view text, std::string_view name) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = vantor::cvar::trimSpace(text.substr(0, end));
        // The last line may lack a line feed. Without the npos case, end + 1 would wrap to 0 and
        // the loop would never end.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // The size test keeps the index in range, and the "=" test stops name A from matching the
        // line "AB=1".
        if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == '=') {
            return std::string(vantor::cvar::trimSpace(line.substr(name.size() + 1)));
        }
    }
    return std::nullopt;
}

void remember_title_variables(std::span<const std::string_view> names) {
    TitleSuppliedNames& supplied = title_supplied();
    std::lock_guard lock(supplied.mutex);
    for (std::string_view name : names) {
        if (!name.empty()) supplied.names.emplace(name);
    }
}

std::string read_dotenv(std::span<const std::string_view> names) {
    std::vector<std::string_view> asked;
    for (std::string_view name : names) {
        if (!name.empty()) asked.push_back(name);
    }
    // Done before the search, so that names count as a title's even when no value is found.
    remember_title_variables(asked);
    for (std::string_view name : asked) {
        const std::string_view value = vantor::cvar::trimSpace(vantor::env::get(name));
        // A value of white space alone trims to nothing and counts as unset, so the next name is
        // tried.
        if (!value.empty()) return std::string(value);
    }
    const std::string dotenv = file_text(".env");  // a missing file has no lines
    for (std::string_view name : asked) {
        if (std::optional<std::string> value = find_dotenv_value(dotenv, name); value && !value->empty()) {
            return *value;
        }
    }
    return {};
}

std::set<std::string, std::less<>> title_supplied_names() {
    TitleSuppliedNames& supplied = title_supplied();
    std::lock_guard lock(supplied.mutex);
    // A copy made under the lock, so the caller can walk it while other threads add names.
    return supplied.names;
}

}  // namespace psx::config
