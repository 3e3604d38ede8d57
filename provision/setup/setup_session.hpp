#pragma once
// The non-visual half of the setup screen: a title hands over its wording and one row per file
// it needs, and the session takes the paths the user chooses (one file for a single any-file
// row, one ".zip" archive of the whole set, or files matched to rows by name), stages them in
// place or as copies in a private directory, and asks the title's validator once the set is
// complete. Nothing here is title-specific, and nothing here draws.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace setup_ui {

struct RequiredFile {
    std::string key;
    // The name a chosen file must have; empty means any one file (only as the model's one row).
    std::string file_name;
    std::string label;
};

struct SetupModel {
    std::string title;
    std::string message;
    std::string hint;  // line breaks allowed
    std::string footer;
    std::vector<RequiredFile> required;
    bool accept_archive = false;  // one selected ".zip" stands for the whole set
    bool use_in_place = false;    // the chosen paths are used where they lie; nothing is copied
    std::string browse_label = "Choose files";
    std::string again_label = "Choose different files";
    std::string accepted_message = "Files accepted.";
};

struct SessionOptions {
    std::filesystem::path staging_root;
    std::uint64_t max_copy_bytes = 67'108'864;  // the largest file that is copied
};

struct RowStatus {
    std::string key;
    std::string file_name;
    std::string label;
    bool provided = false;
    std::uint64_t size = 0;
};

struct StagedFile {
    std::string key;  // "archive" for an archive
    std::string file_name;
    std::string label;
    std::filesystem::path path;  // in place: as chosen; copied: the copy
    std::uint64_t size = 0;      // 0 for a directory, or when it could not be read in place
    bool archive = false;
};

enum class SetupState : std::uint8_t {
    Incomplete = 0,
    Ready = 1,  // complete, waiting for the validator
    Rejected = 2,
    Accepted = 3,
};

// Empty text: the staged set is accepted; any other text is the reason it is not.
using Validator = std::function<std::string(const std::vector<StagedFile>&)>;

class SetupSession;
struct SessionRelease {
    void operator()(SetupSession* session) const;
};
// Releasing the owner removes the staging directory first.
using SessionOwner = std::unique_ptr<SetupSession, SessionRelease>;

class SetupSession {
public:
    static SessionOwner create(SetupModel model, SessionOptions options, Validator validator);

    // How many files this call staged; refusal says why a path was not taken (or what is still
    // missing), empty when nothing was refused.
    std::size_t intake(const std::vector<std::filesystem::path>& selection, std::string& refusal);
    // The user's choice, taken as intake takes it; a path it refuses is named in the status line,
    // above what the line said before.
    std::size_t choose(const std::vector<std::filesystem::path>& selection);
    // The status line says why the user's choice came to nothing (a file dialog that failed, say);
    // the state stays as it is.
    void refuse(std::string text);
    // Runs the validator once for a set that became ready.
    void validatePending();
    void clearStaging();

    const SetupModel& model() const { return model_; }
    const std::vector<RowStatus>& rows() const { return rows_; }
    const std::vector<StagedFile>& staged() const { return staged_; }
    SetupState state() const { return state_; }
    const std::string& message() const { return message_; }
    // The status line holds a refusal: the validator's, or of the user's choice.
    bool refused() const { return refused_; }
    float progress() const { return progress_; }
    const std::filesystem::path& stagingDirectory() const { return stagingDirectory_; }

private:
    friend struct SessionRelease;
    SetupSession(SetupModel model, SessionOptions options, Validator validator);
    ~SetupSession() = default;

    bool ensureStagingArea();
    bool stageFile(const RequiredFile& row, const std::filesystem::path& path, bool archive, std::string& refusal);
    bool stageInPlace(const RequiredFile& row, const std::filesystem::path& path, bool archive, std::string& refusal);
    bool stageCopy(const RequiredFile& row, const std::filesystem::path& path, bool archive, std::string& refusal);
    void matchRows();
    void updateState();
    void removeStagingDirectory();
    void say(std::string text, bool refusal = false);

    SetupModel model_;
    std::filesystem::path stagingRoot_;
    std::uint64_t maxCopyBytes_;
    Validator validator_;
    std::vector<RowStatus> rows_;
    std::vector<StagedFile> staged_;
    SetupState state_ = SetupState::Incomplete;
    std::string message_;
    bool refused_ = false;
    std::filesystem::path stagingDirectory_;
    float progress_ = 0;  // nothing raises it here, so the screen's bar stays hidden
    bool busy_ = false;   // the validator is running or has accepted
};

// Eight characters of "abcdefghjkmnpqrstuvwxyz23456789" (none that reads like another).
std::string randomId();

}  // namespace setup_ui
