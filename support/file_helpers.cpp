#include "support/file_helpers.hpp"

#include <algorithm>
#include <cerrno>
#include <format>
#include <fstream>
#include <system_error>
#include <utility>

#include "platform/files.hpp"
#include "support/log.hpp"
#include "support/user_dirs.hpp"

namespace psx::host {

namespace {

namespace fs = std::filesystem;
using vantor::log::kWarn;
using vantor::log::logf;

std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return lower;
}

// The file name's last dot and what follows, so that ".chd" alone counts as well.
std::string_view extension_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

fs::path with_suffix(fs::path path, std::string_view suffix) {
    path += suffix;
    return path;
}

// "", "dir/", "." and "..": no file can be opened there, and their staging name would be some
// other file's ("./.tmp", "dir/.tmp").
bool names_no_file(const fs::path& path) {
    const fs::path name = path.filename();
    return name.empty() || name == "." || name == "..";
}

}  // namespace

bool path_exists(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return !error && status.type() != fs::file_type::not_found;
}

bool ensure_parent_directory(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    if (parent.empty()) return true;
    std::error_code error;
    fs::create_directories(parent, error);
    return !error;
}

bool write_file(const std::string& path, const void* data, std::size_t count, std::string& error) {
    if (!ensure_parent_directory(path)) {
        error = "cannot create the directory for '" + path + "'";
        return false;
    }
    if (names_no_file(path)) {
        error = "cannot open '" + path + "' for writing";
        return false;
    }
    switch (platform::write_replacing(path, std::string_view(static_cast<const char*>(data), count))) {
        case platform::ReplaceFailure::None:
            return true;
        case platform::ReplaceFailure::Open:
            error = "cannot open '" + path + "' for writing";
            return false;
        case platform::ReplaceFailure::Write:
        case platform::ReplaceFailure::Replace:
            error = "writing " + std::to_string(count) + " bytes to '" + path + "' failed";
            return false;
    }
    return false;
}

std::optional<std::vector<std::uint8_t>> read_file(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // A directory opens as a stream here, and its end position is no size to allocate.
    std::error_code ignored;
    if (!in || fs::is_directory(path, ignored)) {
        error = "cannot open '" + path + "' for reading";
        return std::nullopt;
    }
    const std::streamoff size = in.tellg();
    if (size < 0) {
        error = "cannot size '" + path + "'";
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    if (!in || in.gcount() != size) {
        error = "read of '" + path + "' failed part way through";
        return std::nullopt;
    }
    return bytes;
}

std::string find_single_file(const std::string& directory, std::string_view extension) {
    const std::string wanted = lower_ascii(extension);
    std::string found;
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || typeError) continue;
        if (lower_ascii(extension_of(it->path().filename().native())) != wanted) continue;
        if (!found.empty()) {
            logf(kWarn, "fs", "multiple {} candidates in {}; using {}", extension, directory, found);
            break;
        }
        found = it->path().string();
    }
    return found;
}

std::optional<std::string> write_user_data_file(const std::optional<fs::path>& target, std::ios_base::openmode mode,
                                                const std::function<void(std::ostream&)>& writer) {
    if (!target) return "the title has no user-data directory";
    std::string directoryError;
    if (!ensure_directory(target->parent_path(), directoryError))
        return std::format("cannot create {}: {}", target->parent_path().string(), directoryError);
    const fs::path pending = with_suffix(*target, ".pending");
    std::ofstream out(pending, mode | std::ios::out | std::ios::trunc);
    writer(out);
    out.flush();
    if (out) out.close();
    if (!out) return std::format("cannot write {}", pending.string());
    if (!platform::replace_file(pending, *target))
        return std::format("cannot replace {}: {}", target->string(), std::generic_category().message(errno));
    return std::nullopt;
}

}  // namespace psx::host
