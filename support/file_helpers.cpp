/*
 * Reads, writes and finds whole files, turning the platform layer's failure codes into messages
 * for the caller. Both writing functions prepare the parent directory and then pass the complete
 * contents to platform::write_replacing in one call. Filesystem queries use the std::error_code
 * overloads, so a failed query becomes a return value instead of a filesystem exception.
 */
#include "support/file_helpers.hpp"

#include <algorithm>
#include <cerrno>
#include <format>
#include <sstream>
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

// Changes only A to Z, whatever the locale; the bytes of other characters stay as they are.
std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return lower;
}

// The file name's last dot and what follows, so that ".chd" alone counts as well.
std::string_view extension_of(std::string_view name) {
    // "a.tar.gz" gives ".gz", and a name without a dot gives an empty view, which matches only an
    // empty wanted extension.
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// "", "dir/", "." and "..": no file can be made there.
bool names_no_file(const fs::path& path) {
    const fs::path name = path.filename();
    return name.empty() || name == "." || name == "..";
}

// Reads errno at the moment of the call, so call it before anything else can overwrite the failed
// operation's value.
std::string system_message() { return std::generic_category().message(errno); }

}  // namespace

bool path_exists(const std::string& path) {
    std::error_code error;
    // Follows symbolic links, so a link whose target is gone counts as missing. A path that cannot
    // be examined, for instance for lack of permission, gives false as well.
    const fs::file_status status = fs::status(path, error);
    return !error && status.type() != fs::file_type::not_found;
}

bool ensure_parent_directory(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    if (parent.empty()) return true;
    std::error_code error;
    fs::create_directories(parent, error);
    // The return value of create_directories is no guide here: it is false also when the directory
    // already existed. Only the error code tells failure.
    return !error;
}

bool write_file(const std::string& path, const void* data, std::size_t count, std::string& error) {
    // Must come before the directory step: for "dir/" the parent is "dir", which would otherwise
    // be created although the write cannot succeed.
    if (names_no_file(path)) {
        error = "cannot open '" + path + "' for writing";
        return false;
    }
    if (!ensure_parent_directory(path)) {
        error = "cannot create the directory for '" + path + "'";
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

std::optional<std::vector<std::uint8_t>> read_file(const std::string& path, std::uint64_t maxBytes,
                                                   std::string& error) {
    std::vector<std::uint8_t> bytes;
    const platform::FileRead read = platform::read_regular_file(path, maxBytes, bytes);
    // Success returns from inside the switch; each failure listed sets its text and breaks to the
    // shared nullopt below.
    switch (read.failure) {
        case platform::ReadFailure::None:
            return bytes;
        case platform::ReadFailure::Open:
            error = "cannot open '" + path + "' for reading";
            break;
        case platform::ReadFailure::NotRegular:
            error = "cannot read '" + path + "': it is not a regular file";
            break;
        case platform::ReadFailure::TooLarge:
            error = std::format("cannot read '{}': its {} bytes are more than the {} such a file may hold", path,
                                read.size, maxBytes);
            break;
        case platform::ReadFailure::Read:
            error = "read of '" + path + "' failed part way through";
            break;
    }
    return std::nullopt;
}

std::string find_single_file(const std::string& directory, std::string_view extension) {
    const std::string wanted = lower_ascii(extension);
    std::string found;
    std::error_code error;
    // increment(error) reports a failure where ++ would throw. A directory that cannot be opened
    // gives an empty result, and an error part way ends the search with whatever was found by
    // then.
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        // Kept apart from the loop's error, so an entry whose type cannot be read is skipped
        // without ending the search.
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || typeError) continue;
        if (lower_ascii(extension_of(it->path().filename().native())) != wanted) continue;
        // Directory iteration has no specified order, so which of several matches comes first, and
        // is used, may differ between systems.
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
    // The optional holds an error text here, so nullopt means success, the reverse of read_file.
    if (!target) return "the title has no user-data directory";
    std::string directoryError;
    if (!ensure_directory(target->parent_path(), directoryError))
        return std::format("cannot create {}: {}", target->parent_path().string(), directoryError);
    // The writer fills memory first, so if it throws or leaves the stream failed, the target has
    // not been touched.
    std::ostringstream out(mode | std::ios::out);
    writer(out);
    if (!out) return std::format("cannot write {}", target->string());
    // view() refers to the stream's own buffer without copying, so `out` must stay alive and
    // unchanged during this call.
    switch (platform::write_replacing(*target, out.view())) {
        case platform::ReplaceFailure::None:
            return std::nullopt;
        case platform::ReplaceFailure::Open:
        case platform::ReplaceFailure::Write:
            return std::format("cannot write {}: {}", target->string(), system_message());
        case platform::ReplaceFailure::Replace:
            return std::format("cannot replace {}: {}", target->string(), system_message());
    }
    return std::nullopt;
}

}  // namespace psx::host
