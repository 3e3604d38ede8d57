/*
 * Collects the files a title needs and tracks whether the set is complete and accepted. intake()
 * stages the paths; for files other than an archive, matchRows() then derives the rows from the
 * staged list, and updateState() derives the state and status line from the rows. A set that
 * reaches Ready waits until the caller runs validatePending(), which settles it as Accepted or
 * Rejected. Copies live in a randomly named directory that the session removes when it is cleared
 * or released.
 */
#include "provision/setup/setup_session.hpp"

#include <algorithm>
#include <array>
#include <random>
#include <system_error>
#include <utility>

namespace setup_ui {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kArchiveSuffix = ".zip";

// The name must be longer than the suffix, and case counts: "a.zip" is an archive, while ".zip"
// and "a.ZIP" are not.
bool names_archive(const std::string& name) {
    return name.size() > kArchiveSuffix.size() && name.ends_with(kArchiveSuffix);
}

}  // namespace

// The destructor does nothing about files on disk, so the copies must go before the delete.
void SessionRelease::operator()(SetupSession* session) const {
    session->removeStagingDirectory();
    delete session;
}

// Constructor and destructor are private, so outside code gets a session only with the deleter
// that cleans up after it.
SessionOwner SetupSession::create(SetupModel model, SessionOptions options, Validator validator) {
    return SessionOwner(new SetupSession(std::move(model), std::move(options), std::move(validator)));
}

SetupSession::SetupSession(SetupModel model, SessionOptions options, Validator validator)
    : model_(std::move(model)),
      stagingRoot_(std::move(options.staging_root)),
      maxCopyBytes_(options.max_copy_bytes),
      validator_(std::move(validator)) {
    // Reads model_, not the parameter, which has been moved from by now.
    for (const RequiredFile& row : model_.required)
        rows_.push_back({.key = row.key, .file_name = row.file_name, .label = row.label, .provided = false, .size = 0});
}

std::size_t SetupSession::intake(const std::vector<fs::path>& selection, std::string& refusal) {
    refusal.clear();
    if (selection.empty()) {
        refusal = "no files were selected";
        return 0;
    }
    if (!ensureStagingArea()) {
        refusal = message_;
        return 0;
    }
    // For choices that replace the whole set. Clearing also deletes the staging directory, so a
    // new one has to be made before anything is copied.
    const auto restage = [&] {
        clearStaging();
        if (ensureStagingArea()) return true;
        refusal = message_;
        return false;
    };

    if (model_.required.size() == 1 && model_.required.front().file_name.empty()) {
        // Tested before restage(), so that choosing too many paths leaves the earlier choice
        // staged.
        if (selection.size() > 1) {
            refusal = "choose a single file or folder";
            return 0;
        }
        if (!restage() || !stageFile(model_.required.front(), selection.front(), false, refusal)) return 0;
        matchRows();
        updateState();
        return 1;
    }

    const std::string first = selection.front().filename().string();
    if (selection.size() == 1 && model_.accept_archive && names_archive(first)) {
        if (!restage()) return 0;
        const RequiredFile row{.key = "archive", .file_name = first, .label = first};
        if (!stageFile(row, selection.front(), true, refusal)) return 0;
        // Set directly, because updateState() reaches Ready only for a model with at least one
        // row. The rows themselves stay unprovided.
        state_ = SetupState::Ready;
        say({});
        return 1;
    }

    // Files matched by name add to what is staged, so a set may be completed over several calls. A
    // path that is refused does not stop the rest, and only the first refusal is kept.
    std::size_t count = 0;
    for (const fs::path& path : selection) {
        const std::string name = path.filename().string();
        const auto row = std::ranges::find(model_.required, name, &RequiredFile::file_name);
        if (row == model_.required.end()) {
            if (refusal.empty()) refusal = "the selection contains a file that is not part of the set: " + name;
            continue;
        }
        // The first file staged for a row stays.
        if (std::ranges::any_of(staged_, [&](const StagedFile& file) { return !file.archive && file.key == row->key; }))
            continue;
        std::string local;
        if (stageFile(*row, path, false, local))
            ++count;
        else if (refusal.empty())
            refusal = std::move(local);
    }
    matchRows();
    if (count > 0 && refusal.empty()) say({});
    updateState();
    // An unfinished set hands back the "Still needed" line; choose() compares the two texts to
    // avoid showing it twice.
    if (refusal.empty() && state_ != SetupState::Ready && state_ != SetupState::Accepted) refusal = message_;
    return count;
}

bool SetupSession::ensureStagingArea() {
    if (model_.use_in_place || !stagingDirectory_.empty()) return true;
    std::error_code error;
    fs::create_directories(stagingRoot_, error);
    fs::path directory = stagingRoot_ / ("setup-" + randomId());
    // Skipped after a failure, since a second call would overwrite the first error.
    if (!error) fs::create_directories(directory, error);
    if (error) {
        say("The setup area could not be created: " + error.message(), true);
        return false;
    }
    stagingDirectory_ = std::move(directory);
    return true;
}

bool SetupSession::stageFile(const RequiredFile& row, const fs::path& path, bool archive, std::string& refusal) {
    return model_.use_in_place ? stageInPlace(row, path, archive, refusal) : stageCopy(row, path, archive, refusal);
}

// Takes a directory as well as a file, unlike stageCopy(). A path whose status cannot be read is
// neither, and is refused.
bool SetupSession::stageInPlace(const RequiredFile& row, const fs::path& path, bool archive, std::string& refusal) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    std::uint64_t size = 0;
    if (fs::is_regular_file(status)) {
        size = fs::file_size(path, error);
        // On failure file_size returns the largest value of its type, which must not be shown as a
        // size.
        if (error) size = 0;
    } else if (!fs::is_directory(status)) {
        refusal = "the selected location could not be read";
        return false;
    }
    staged_.push_back({.key = row.key, .file_name = row.file_name, .label = row.label, .path = path, .size = size,
                       .archive = archive});
    return true;
}

bool SetupSession::stageCopy(const RequiredFile& row, const fs::path& path, bool archive, std::string& refusal) {
    std::error_code sizeError, typeError;
    const std::uintmax_t size = fs::file_size(path, sizeError);
    const bool regular = fs::is_regular_file(fs::status(path, typeError));
    if (sizeError || typeError || !regular) {
        refusal = "the selected file could not be read";
        return false;
    }
    // The limit itself is accepted: with the default, 67108864 bytes pass and 67108865 do not.
    if (size > maxCopyBytes_) {
        refusal = "the selected file is larger than this setup accepts";
        return false;
    }
    // A row that takes any file has no name of its own: its copy keeps the chosen file's name.
    const std::string name = archive               ? "archive-" + randomId() + ".zip"
                             : row.file_name.empty() ? path.filename().string()
                                                     : row.file_name;
    const fs::path target = stagingDirectory_ / name;
    std::error_code error;
    fs::copy_file(path, target, fs::copy_options::overwrite_existing, error);
    if (error) {
        refusal = "the selected file could not be copied: " + error.message();
        return false;
    }
    // Recorded only after the copy succeeded, so a failed copy never fills a row.
    staged_.push_back({.key = row.key, .file_name = row.file_name, .label = row.label, .path = target, .size = size,
                       .archive = archive});
    return true;
}

// Rebuilds the rows from nothing, so they follow staged_ even after it was emptied. Call it before
// updateState(), which counts these flags.
void SetupSession::matchRows() {
    for (RowStatus& row : rows_) row.provided = false, row.size = 0;
    for (const StagedFile& file : staged_) {
        if (file.archive) continue;
        for (RowStatus& row : rows_)
            if (row.key == file.key) row.provided = true, row.size = file.size;
    }
}

// An archive counts as every row filled. With rows A.BIN and B.BIN and only A.BIN staged, filled
// is 1 of 2 and the line reads "Still needed: B.BIN". An incomplete set leaves state_ alone, and
// an Accepted set is not put back to Ready.
void SetupSession::updateState() {
    const std::size_t n = rows_.size();
    const bool archive = std::ranges::any_of(staged_, &StagedFile::archive);
    const std::size_t filled =
        archive ? n : static_cast<std::size_t>(std::ranges::count(rows_, true, &RowStatus::provided));
    if (n >= 1 && filled >= n) {
        if (state_ != SetupState::Accepted) state_ = SetupState::Ready;
        say({});
    } else if (filled > 0) {
        std::string needed = "Still needed: ";
        bool first = true;
        for (const RowStatus& row : rows_) {
            if (row.provided) continue;
            if (!first) needed += ", ";
            needed += row.file_name;
            first = false;
        }
        say(std::move(needed));
    } else {
        say({});
    }
}

// busy_ is raised before the validator is called, so a nested call returns at once. It stays up
// after acceptance until clearStaging(), but drops after a rejection so that a set made Ready
// again can be checked.
void SetupSession::validatePending() {
    if (state_ != SetupState::Ready || busy_ || (model_.required.empty() && staged_.empty())) return;
    busy_ = true;
    if (!validator_) {
        state_ = SetupState::Accepted;
        return;
    }
    std::string text = validator_(staged_);
    if (!text.empty()) {
        state_ = SetupState::Rejected;
        say(std::move(text), true);
        busy_ = false;
        return;
    }
    state_ = SetupState::Accepted;
    say(model_.accepted_message);
}

// A refusal does not undo the files staged by the same call: the count may be above zero while the
// status line shows why another path was left out.
std::size_t SetupSession::choose(const std::vector<fs::path>& selection) {
    std::string refusal;
    const std::size_t count = intake(selection, refusal);
    // Without a refusal of its own, intake hands back what the status line says already.
    if (!refusal.empty() && refusal != message_) refuse(message_.empty() ? refusal : refusal + "\n" + message_);
    return count;
}

void SetupSession::refuse(std::string text) { say(std::move(text), true); }

// Text and flag change together, so a refusal mark cannot outlast its message.
void SetupSession::say(std::string text, bool refusal) {
    message_ = std::move(text);
    refused_ = refusal;
}

// With in-place use the directory is never set, so this returns early and the user's own files are
// not touched. Emptying the path makes the next ensureStagingArea() create a new directory.
void SetupSession::removeStagingDirectory() {
    if (stagingDirectory_.empty()) return;
    std::error_code ignored;
    fs::remove_all(stagingDirectory_, ignored);
    stagingDirectory_.clear();
}

void SetupSession::clearStaging() {
    removeStagingDirectory();
    staged_.clear();
    busy_ = false;
    state_ = SetupState::Incomplete;
    say({});
    progress_ = 0;
    // Must follow the clearing of staged_, from which the rows are derived.
    matchRows();
}

std::string randomId() {
    static constexpr std::string_view kAlphabet = "abcdefghjkmnpqrstuvwxyz23456789";
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    std::mt19937 generator(seed);
    // Both bounds are inclusive: the 31 characters give indices 0 to 30.
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
    std::string id(8, ' ');
    for (char& c : id) c = kAlphabet[pick(generator)];
    return id;
}

}  // namespace setup_ui
