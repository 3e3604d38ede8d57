// The setup session over real files in a scratch directory: which chosen paths fill which rows,
// what is refused and why, where copies go, and when the validator runs.
#include "provision/setup/setup_session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using setup_ui::SetupModel;
using setup_ui::SetupSession;
using setup_ui::SetupState;
using setup_ui::StagedFile;

// Lower-case letters without i, l and o, and digits without 0 and 1: 23 + 8 = 31 characters. The
// last test expects each of them to turn up, so this must match the generator's own set exactly.
constexpr std::string_view kAlphabet = "abcdefghjkmnpqrstuvwxyz23456789";

// The length check matters as much as the characters: callers strip a known prefix first, so a
// name with extra text after its eight characters fails here.
bool is_identifier(std::string_view id) {
    return id.size() == 8 && std::ranges::all_of(id, [](char c) { return kAlphabet.find(c) != std::string::npos; });
}

// Rows are matched by file_name, so tests must choose a.bin and b.bin to fill them. By default
// files are copied and a zip is just another name.
SetupModel two_row_model(bool inPlace = false, bool archive = false) {
    SetupModel model;
    model.required = {{.key = "a", .file_name = "a.bin", .label = "File A"},
                      {.key = "b", .file_name = "b.bin", .label = "File B"}};
    model.use_in_place = inPlace;
    model.accept_archive = archive;
    return model;
}

// The empty file_name makes the single row take a file of any name, which is why tests can fill it
// with image.chd or first.chd.
SetupModel any_file_model(bool inPlace) {
    SetupModel model;
    model.required = {{.key = "disc", .file_name = "", .label = "Game disc"}};
    model.use_in_place = inPlace;
    return model;
}

// Chosen files live under chosen/ and copies under staging/, both in one scratch directory, so a
// test can tell an original from its copy by path alone. Sessions are locals of the test body and
// are therefore gone before dir_ is.
class SetupSessionTest : public ::testing::Test {
protected:
    fs::path file(std::string_view name, std::string_view text = "bytes") {
        const fs::path path = dir_ / "chosen" / name;
        fs::create_directories(path.parent_path());
        ScratchDir::put(path, text);
        return path;
    }
    // The default limit is 64 * 1024 * 1024 bytes, far above the few bytes these tests write; only
    // tests about the limit pass their own. Without a validator argument the session gets an empty
    // function.
    setup_ui::SessionOwner session(SetupModel model, setup_ui::Validator validator = {},
                                   std::uint64_t maxCopy = 67'108'864) {
        return SetupSession::create(std::move(model), {.staging_root = dir_ / "staging", .max_copy_bytes = maxCopy},
                                    std::move(validator));
    }

    ScratchDir dir_{"setup-session"};
};

TEST_F(SetupSessionTest, ChosenFilesFillTheirRowsByNameAndSayWhatIsStillNeeded) {
    auto s = session(two_row_model());
    std::string refusal;

    // b.bin is the second row's name, so a match by position instead of by name would fill row 0
    // and fail the checks below.
    EXPECT_EQ(s->intake({file("b.bin", "bbb")}, refusal), 1u);
    EXPECT_EQ(refusal, "Still needed: a.bin");
    EXPECT_EQ(s->message(), "Still needed: a.bin");
    EXPECT_EQ(s->state(), SetupState::Incomplete);
    EXPECT_FALSE(s->rows()[0].provided);
    EXPECT_TRUE(s->rows()[1].provided);
    EXPECT_EQ(s->rows()[1].size, 3u);

    // The same row again stages nothing and refuses nothing of its own.
    EXPECT_EQ(s->intake({file("b.bin", "other")}, refusal), 0u);
    // A count of 0 still comes with text: when nothing in the selection was refused, intake
    // reports what the set lacks. A non-empty refusal alone therefore does not mean that a file
    // was turned away.
    EXPECT_EQ(refusal, "Still needed: a.bin");
    EXPECT_EQ(s->staged().size(), 1u);

    // A file that is no part of the set is named; the one that is, is staged beside it.
    EXPECT_EQ(s->intake({file("a.bin", "a"), file("c.txt")}, refusal), 1u);
    // The stranger is reported although the same call staged a.bin and completed the set. The
    // refusal goes to the caller only; message() stays empty because the state is Ready.
    EXPECT_EQ(refusal, "the selection contains a file that is not part of the set: c.txt");
    EXPECT_EQ(s->state(), SetupState::Ready);
    EXPECT_EQ(s->message(), "");
    EXPECT_TRUE(s->rows()[0].provided && s->rows()[1].provided);
}

TEST_F(SetupSessionTest, AnUnrelatedFileBesideAPartOfTheSetLeavesTheRestNamedAsNeeded) {
    auto s = session(two_row_model());
    std::string refusal;
    EXPECT_EQ(s->intake({file("a.bin"), file("c.txt")}, refusal), 1u);
    EXPECT_EQ(refusal, "the selection contains a file that is not part of the set: c.txt");
    // intake keeps the two texts apart, the refusal in its out parameter and the need in
    // message(). choose, tested further down, joins them in the status line.
    EXPECT_EQ(s->message(), "Still needed: b.bin");
}

TEST_F(SetupSessionTest, RefusedSelectionsLeaveTheSessionAsItWas) {
    struct Case {
        const char* what;
        SetupModel model;
        std::vector<std::string> names;  // "" is a path that does not exist
        std::uint64_t maxCopy;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"empty selection", two_row_model(), {}, 67'108'864, "no files were selected"},
        {"two paths for one any-file row", any_file_model(true), {"x.chd", "y.chd"}, 67'108'864,
         "choose a single file or folder"},
        {"a missing path in place", any_file_model(true), {""}, 67'108'864, "the selected location could not be read"},
        {"a missing path to copy", two_row_model(), {"gone/a.bin"}, 67'108'864, "the selected file could not be read"},
        {"a file over the copy limit", two_row_model(), {"a.bin"}, 4,
         "the selected file is larger than this setup accepts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = session(c.model, {}, c.maxCopy);
        std::vector<fs::path> selection;
        // Three kinds of path come out of a name. An empty one gives a file that was never
        // written; "gone/a.bin" has a name that matches a row but is not there, so the refusal
        // must come from reading it and not from its name; the others are written with five bytes,
        // one more than the limit of 4 in the last case.
        for (const std::string& name : c.names)
            selection.push_back(name.empty() ? dir_ / "nowhere.chd"
                                : name.starts_with("gone/") ? dir_ / name
                                                            : file(name, "12345"));
        std::string refusal;
        EXPECT_EQ(s->intake(selection, refusal), 0u);
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_TRUE(s->staged().empty());
        // Nothing may be half done after a refusal: no staged entry, no filled row, and the same
        // state as a new session.
        EXPECT_EQ(s->state(), SetupState::Incomplete);
        EXPECT_TRUE(std::ranges::none_of(s->rows(), &setup_ui::RowStatus::provided));
    }
}

TEST_F(SetupSessionTest, CopiesGoToAPrivateDirectoryThatGoesWithTheSession) {
    // Declared outside the block so that the path can still be checked after the session's owner
    // has been destroyed at the closing brace.
    fs::path staging;
    {
        auto s = session(two_row_model(), {}, 5);
        std::string refusal;
        // Exactly the limit is copied.
        EXPECT_EQ(s->intake({file("a.bin", "12345")}, refusal), 1u);
        staging = s->stagingDirectory();
        ASSERT_FALSE(staging.empty());
        EXPECT_EQ(staging.parent_path(), dir_ / "staging");
        const std::string name = staging.filename().string();
        ASSERT_TRUE(name.starts_with("setup-"));
        // Dropping the six characters of "setup-" must leave exactly eight, so a name such as
        // setup-ab23cdef passes and a longer or shorter one does not.
        EXPECT_TRUE(is_identifier(std::string_view(name).substr(6))) << name;
        EXPECT_EQ(s->staged().front().path, staging / "a.bin");
        EXPECT_EQ(ScratchDir::contents(staging / "a.bin"), "12345");

        // Clearing removes the directory and empties the rows, yet the session stays usable: the
        // next intake makes a directory again. Its path is read anew below because the name is not
        // assumed to be the same.
        s->clearStaging();
        EXPECT_FALSE(fs::exists(staging));
        EXPECT_TRUE(s->staged().empty());
        EXPECT_FALSE(s->rows()[0].provided);

        EXPECT_EQ(s->intake({file("b.bin", "b")}, refusal), 1u);
        staging = s->stagingDirectory();
        EXPECT_TRUE(fs::exists(staging / "b.bin"));
    }
    EXPECT_FALSE(fs::exists(staging));
    // The session removes its own directory and leaves the shared staging root standing.
    EXPECT_TRUE(fs::is_empty(dir_ / "staging"));
}

TEST_F(SetupSessionTest, AStagingRootThatCannotBeMadeIsRefusedWithTheSystemsReason) {
    // A regular file in place of a parent directory makes creation fail whatever rights the test
    // runs with, which a read-only directory would not do for a privileged user.
    ScratchDir::put(dir_ / "blocker", "a file where the root would go");
    auto s = SetupSession::create(two_row_model(), {.staging_root = dir_ / "blocker" / "staging"}, {});
    std::string refusal;
    EXPECT_EQ(s->intake({file("a.bin")}, refusal), 0u);
    EXPECT_TRUE(refusal.starts_with("The setup area could not be created: ")) << refusal;
    // The system's wording differs between platforms, so the test only asks that some text follows
    // the prefix.
    EXPECT_GT(refusal.size(), std::string_view("The setup area could not be created: ").size());
}

TEST_F(SetupSessionTest, OneZipIsTheWholeSetWhileOtherNamesAreOrdinaryFiles) {
    auto s = session(two_row_model(false, true));
    std::string refusal;
    EXPECT_EQ(s->intake({file("set.zip", "zip")}, refusal), 1u);
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(s->state(), SetupState::Ready);
    // The set is Ready although no row is filled: the archive stands for all of them. Its content
    // plays no part at this point, as three bytes that are no real zip are enough.
    EXPECT_TRUE(std::ranges::none_of(s->rows(), &setup_ui::RowStatus::provided));
    const StagedFile& staged = s->staged().front();
    EXPECT_TRUE(staged.archive);
    EXPECT_EQ(staged.key, "archive");
    EXPECT_EQ(staged.file_name, "set.zip");
    // The copy gets a generated name while file_name keeps the chosen one. "archive-" is eight
    // characters long, so the identifier is the eight characters from index 8, as in
    // archive-ab23cdef.zip.
    const std::string name = staged.path.filename().string();
    EXPECT_EQ(staged.path.parent_path(), s->stagingDirectory());
    ASSERT_TRUE(name.starts_with("archive-") && name.ends_with(".zip")) << name;
    EXPECT_TRUE(is_identifier(std::string_view(name).substr(8, 8))) << name;

    // The suffix is matched by case, and a name that is only the suffix is not an archive. Both
    // then fall through to the row names, where neither fits.
    for (const char* other : {"SET.ZIP", ".zip"}) {
        SCOPED_TRACE(other);
        auto plain = session(two_row_model(false, true));
        EXPECT_EQ(plain->intake({file(other)}, refusal), 0u);
        EXPECT_EQ(refusal, std::string("the selection contains a file that is not part of the set: ") + other);
    }
}

TEST_F(SetupSessionTest, InPlaceTheChosenPathIsStagedAsItIsAndNothingIsWritten) {
    auto s = session(any_file_model(true));
    std::string refusal;
    const fs::path chosen = file("image.chd", "0123456789");
    EXPECT_EQ(s->intake({chosen}, refusal), 1u);
    EXPECT_EQ(s->staged().front().path, chosen);
    EXPECT_EQ(s->staged().front().size, 10u);
    EXPECT_EQ(s->state(), SetupState::Ready);

    // A new choice starts from an empty staging; a directory stands with size 0.
    fs::create_directories(dir_ / "folder");
    EXPECT_EQ(s->intake({dir_ / "folder"}, refusal), 1u);
    ASSERT_EQ(s->staged().size(), 1u);
    EXPECT_EQ(s->staged().front().path, dir_ / "folder");
    EXPECT_EQ(s->staged().front().size, 0u);
    // In place, not even the staging root is created, so a model of this kind leaves no directory
    // to tidy up.
    EXPECT_TRUE(s->stagingDirectory().empty());
    EXPECT_FALSE(fs::exists(dir_ / "staging"));
}

TEST_F(SetupSessionTest, TheValidatorRunsOncePerReadySet) {
    int calls = 0;
    std::string answer = "not that one";
    std::vector<fs::path> seen;
    SetupModel model = any_file_model(true);
    model.accepted_message = "Disc accepted.";
    // answer is captured by reference, so the test can change the verdict between calls. An empty
    // answer accepts the set; any other text rejects it and becomes the message.
    auto s = session(model, [&](const std::vector<StagedFile>& staged) {
        ++calls;
        for (const StagedFile& file : staged) seen.push_back(file.path);
        return answer;
    });
    s->validatePending();
    EXPECT_EQ(calls, 0);  // nothing staged yet

    std::string refusal;
    s->intake({file("first.chd")}, refusal);
    s->validatePending();
    // The second call finds the set already Rejected and must not ask the validator again, so the
    // count stays at 1.
    s->validatePending();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(s->state(), SetupState::Rejected);
    EXPECT_EQ(s->message(), "not that one");

    answer.clear();
    s->intake({file("second.chd")}, refusal);
    EXPECT_EQ(s->state(), SetupState::Ready);
    s->validatePending();
    s->validatePending();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(s->state(), SetupState::Accepted);
    EXPECT_EQ(s->message(), "Disc accepted.");
    // One path per call shows that the second choice replaced the first; had first.chd remained
    // staged, it would appear twice here.
    EXPECT_EQ(seen, (std::vector<fs::path>{dir_ / "chosen" / "first.chd", dir_ / "chosen" / "second.chd"}));
}

TEST_F(SetupSessionTest, ARejectedMultiRowSetIsValidatedAgainOnlyAfterANewIntakeAndAnAcceptedOneStays) {
    int calls = 0;
    std::string answer = "wrong";
    auto s = session(two_row_model(true), [&](const std::vector<StagedFile>&) {
        ++calls;
        return answer;
    });
    std::string refusal;
    s->intake({file("a.bin"), file("b.bin")}, refusal);
    s->validatePending();
    EXPECT_EQ(s->state(), SetupState::Rejected);
    s->validatePending();
    EXPECT_EQ(calls, 1);

    answer.clear();
    s->intake({file("a.bin")}, refusal);  // re-evaluates a complete set: ready again
    EXPECT_EQ(s->state(), SetupState::Ready);
    s->validatePending();
    EXPECT_EQ(s->state(), SetupState::Accepted);
    // An accepted set is final for intake: unlike the rejected one above, it does not go back to
    // Ready, so the validator's count stays at 2, one rejection and one acceptance.
    s->intake({file("b.bin")}, refusal);
    EXPECT_EQ(s->state(), SetupState::Accepted);
    s->validatePending();
    EXPECT_EQ(calls, 2);
}

// A choice that is refused says so in the status line, marked as a refusal (the screen shows it
// as the validator's); the state's own words, and a later good choice, are not refusals.
TEST_F(SetupSessionTest, ARefusedChoiceIsNamedInTheStatusLineAsARefusal) {
    struct Case {
        const char* what;
        SetupModel model;
        std::vector<std::string> names;  // chosen in the scratch directory; "-" names a missing path
        std::string message;
        bool refused;
        SetupState state;
    };
    const Case cases[] = {
        {"a path that is not there", any_file_model(true), {"-"}, "the selected location could not be read", true,
         SetupState::Incomplete},
        {"two paths for one row", any_file_model(true), {"x.chd", "y.chd"}, "choose a single file or folder", true,
         SetupState::Incomplete},
        {"a stranger beside a part of the set", two_row_model(), {"a.bin", "c.txt"},
         "the selection contains a file that is not part of the set: c.txt\nStill needed: b.bin", true,
         SetupState::Incomplete},
        {"part of the set only", two_row_model(), {"b.bin"}, "Still needed: a.bin", false, SetupState::Incomplete},
        {"the whole set", two_row_model(), {"a.bin", "b.bin"}, "", false, SetupState::Ready},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = session(c.model);
        std::vector<fs::path> chosen;
        for (const std::string& name : c.names) chosen.push_back(name == "-" ? dir_ / "missing.chd" : file(name));
        // choose hands back no refusal text here, so its result is read from the session:
        // message() holds the refusal, then on a new line what is still needed, and refused()
        // tells a refusal from a plain status.
        s->choose(chosen);
        EXPECT_EQ(s->message(), c.message);
        EXPECT_EQ(s->refused(), c.refused);
        EXPECT_EQ(s->state(), c.state);
    }
}

TEST_F(SetupSessionTest, ARefusalStaysUntilTheNextChoiceAndTheValidatorsIsOneToo) {
    std::string answer = "not that one";
    auto s = session(any_file_model(true), [&](const std::vector<StagedFile>&) { return answer; });
    // A refusal can also come from outside a selection. It sets the text and the mark but leaves
    // the state alone, and validatePending on an Incomplete session does not clear it.
    s->refuse("the file picker failed: no dialog provider");
    EXPECT_EQ(s->message(), "the file picker failed: no dialog provider");
    EXPECT_TRUE(s->refused());
    EXPECT_EQ(s->state(), SetupState::Incomplete);
    s->validatePending();
    EXPECT_TRUE(s->refused());

    s->choose({file("first.chd")});
    EXPECT_FALSE(s->refused()) << "a new choice starts afresh";
    s->validatePending();
    EXPECT_EQ(s->message(), "not that one");
    EXPECT_TRUE(s->refused());
    answer.clear();
    s->choose({file("second.chd")});
    s->validatePending();
    EXPECT_EQ(s->state(), SetupState::Accepted);
    EXPECT_FALSE(s->refused());
}

TEST_F(SetupSessionTest, WithoutAValidatorAReadySetIsAcceptedAndItsMessageStaysEmpty) {
    auto s = session(two_row_model(true));
    std::string refusal;
    s->intake({file("a.bin"), file("b.bin")}, refusal);
    s->validatePending();
    EXPECT_EQ(s->state(), SetupState::Accepted);
    // two_row_model sets no accepted_message, so acceptance has no words to show.
    EXPECT_EQ(s->message(), "");
}

TEST(SetupRandomId, DrawsEightCharactersOfTheUnambiguousAlphabet) {
    const std::string first = setup_ui::randomId();
    EXPECT_TRUE(is_identifier(first)) << first;
    // Every character of the alphabet turns up over enough draws, and nothing else does.
    std::string seen;
    // 200 draws of eight give 1600 characters, about 52 for each of the 31 if they are drawn
    // evenly, so a missing one points to the generator and not to chance.
    for (int i = 0; i < 200; ++i) seen += setup_ui::randomId();
    EXPECT_TRUE(std::ranges::all_of(kAlphabet, [&](char c) { return seen.find(c) != std::string::npos; }));
    EXPECT_TRUE(std::ranges::all_of(seen, [](char c) { return kAlphabet.find(c) != std::string::npos; }));
}

}  // namespace
