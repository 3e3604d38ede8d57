/*
 * Checks how the directory of the interface's assets is chosen, which files are found in it and
 * what is logged about both. A table drives the first test: each row builds a directory tree, may
 * set the asset variable, enters the scratch directory, then resolves the root, asks for files and
 * reports, in that order and inside one log capture. Placeholders in the expected texts are filled
 * in afterwards, since the scratch path is known only at run time. The second test covers paths
 * requested before and after the root is resolved.
 */
#include "ui/asset_check.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/config/knob_test_support.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

using psx::ui::AssetCheck;

// The whole line is spelled out, so a change of wording in the program has to be repeated here.
// Rows pass placeholders as arguments, and these are replaced later together with the rest of the
// line.
std::string not_found_line(const std::string& root, const std::string& dirText, const std::string& cwd,
                           const std::string& searched) {
    return "[rmlui:error] ASSET DIRECTORY NOT FOUND: " + root +
           " — the overlay has NO fonts and NO menu. TANDREL_ASSET_DIR=" + dirText + " (cwd " + cwd +
           "); looked in " + searched +
           ". Set TANDREL_ASSET_DIR to the directory CONTAINING assets/ (e.g. external/tandrel); run.sh exports it, "
           "so a binary launched directly needs it in the environment.";
}

// RegularFile puts a plain file where the directory belongs, which tells "exists" apart from "is a
// directory".
enum class Root : std::uint8_t { Absent, Directory, RegularFile };
// Unset installs no value at all, Scratch names the test's directory, and OptX names a directory
// that must not exist on the host.
enum class Dir : std::uint8_t { Unset, Scratch, OptX };

// In the texts of a case, "{scratch}" stands for the test's directory, which is also the working
// directory, "{root}" for the root expected and "{cwd}" for the working directory.
struct CheckCase {
    const char* name;
    Dir dir;
    Root root;                       // what lies at {scratch}/assets/rml
    std::vector<std::string> trees;  // directories below {scratch} that hold an assets/rml of their own
    const char* program;             // the program's own file; null: none known
    std::vector<std::string> present;  // created in every assets/rml directory made
    // Passed to find one by one in this order, which is also the order of the missing lines in the
    // log.
    std::vector<std::string> asked;
    const char* expectedRoot;
    std::vector<std::string> searched;
    // Expected from both resolveRoot and rootExists. Existence is enough: the row with a regular
    // file as root resolves, though none of its files can be found.
    bool resolves;
    // Expected from report: true in the rows where every requested file was found.
    bool reports;
    // The complete log in order. A missing file gets its own line at the time of the request only
    // if the root exists; otherwise the single line about the directory takes the place of those,
    // and the closing list still names each file.
    std::vector<std::string> lines;
};

std::string substituted(std::string text, const std::string& scratch, const std::string& root) {
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"{scratch}", scratch}, {"{root}", root}, {"{cwd}", scratch}})
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    return text;
}

// These strings must be defined above kCases, which copies them while it is initialised; within
// one file that happens in order of definition.
const std::string kFour[] = {"FiraSans-Regular.ttf", "FiraSans-Bold.ttf", "FiraSansCondensed-Bold.ttf",
                             "promptfont.ttf"};
const std::string kInCwd = "{scratch}/assets/rml";

// Without the variable the search starts in the working directory, then goes from the program's
// directory up through its parents and stops at the first hit. For {scratch}/clone/build/tandrel
// that means the build directory and then clone. If nothing is found, the root falls back to the
// one in the working directory. With the variable set only its own directory is tried, even when
// the other places hold assets.
const CheckCase kCases[] = {
    {"no variable and nothing below the working directory",
     Dir::Unset,
     Root::Absent,
     {},
     nullptr,
     {},
     {"menu.rml", kFour[0], kFour[1], kFour[2], kFour[3]},
     "{scratch}/assets/rml",
     {kInCwd},
     false,
     false,
     {not_found_line("{root}", "<unset>", "{cwd}", "{root}"),
      "[rmlui:error] assets: 0 of 5 found in {root} — 5 MISSING", "[rmlui:error]   missing: {root}/menu.rml",
      "[rmlui:error]   missing: {root}/FiraSans-Regular.ttf", "[rmlui:error]   missing: {root}/FiraSans-Bold.ttf",
      "[rmlui:error]   missing: {root}/FiraSansCondensed-Bold.ttf", "[rmlui:error]   missing: {root}/promptfont.ttf"}},
    {"root present, one of four fonts absent",
     Dir::Scratch,
     Root::Directory,
     {},
     nullptr,
     {kFour[0], kFour[1], kFour[2]},
     {kFour[0], kFour[1], kFour[2], kFour[3]},
     "{scratch}/assets/rml",
     {kInCwd},
     true,
     false,
     {"[rmlui:error] asset MISSING: {root}/promptfont.ttf", "[rmlui:error] assets: 3 of 4 found in {root} — 1 MISSING",
      "[rmlui:error]   missing: {root}/promptfont.ttf"}},
    {"everything present",
     Dir::Scratch,
     Root::Directory,
     {},
     nullptr,
     {"menu.rml", kFour[0]},
     {"menu.rml", kFour[0]},
     "{scratch}/assets/rml",
     {kInCwd},
     true,
     true,
     {"[rmlui] assets: 2 of 2 found in {root}"}},
    {"a root that is a regular file",
     Dir::Scratch,
     Root::RegularFile,
     {},
     nullptr,
     {},
     {"menu.rml", kFour[0]},
     "{scratch}/assets/rml",
     {kInCwd},
     true,
     false,
     {"[rmlui:error] asset MISSING: {root}/menu.rml", "[rmlui:error] asset MISSING: {root}/FiraSans-Regular.ttf",
      "[rmlui:error] assets: 0 of 2 found in {root} — 2 MISSING", "[rmlui:error]   missing: {root}/menu.rml",
      "[rmlui:error]   missing: {root}/FiraSans-Regular.ttf"}},
    {"no variable, the assets beside the program's build tree",
     Dir::Unset,
     Root::Absent,
     {"clone"},
     "{scratch}/clone/build/tandrel",
     {"menu.rml"},
     {"menu.rml"},
     "{scratch}/clone/assets/rml",
     {kInCwd, "{scratch}/clone/build/assets/rml", "{scratch}/clone/assets/rml"},
     true,
     true,
     {"[rmlui] assets: 1 of 1 found in {root}"}},
    {"no variable, the assets in the program's own directory",
     Dir::Unset,
     Root::Absent,
     {"opt/package", "opt"},
     "{scratch}/opt/package/tandrel",
     {"menu.rml"},
     {"menu.rml"},
     "{scratch}/opt/package/assets/rml",
     {kInCwd, "{scratch}/opt/package/assets/rml"},
     true,
     true,
     {"[rmlui] assets: 1 of 1 found in {root}"}},
    {"no variable, the working directory's assets before the program's",
     Dir::Unset,
     Root::Directory,
     {"clone"},
     "{scratch}/clone/build/tandrel",
     {"menu.rml"},
     {"menu.rml"},
     "{scratch}/assets/rml",
     {kInCwd},
     true,
     true,
     {"[rmlui] assets: 1 of 1 found in {root}"}},
    {"a variable naming a directory that does not exist, and assets in the cwd and the program's tree",
     Dir::OptX,
     Root::Directory,
     {"clone"},
     "{scratch}/clone/build/tandrel",
     {"menu.rml"},
     {"menu.rml"},
     "/opt/x/assets/rml",
     {"/opt/x/assets/rml"},
     false,
     false,
     {not_found_line("/opt/x/assets/rml", "/opt/x", "{cwd}", "/opt/x/assets/rml"),
      "[rmlui:error] assets: 0 of 1 found in /opt/x/assets/rml — 1 MISSING",
      "[rmlui:error]   missing: /opt/x/assets/rml/menu.rml"}},
    {"no variable and nothing anywhere up the program's tree",
     Dir::Unset,
     Root::Absent,
     {},
     "/opt/x/bin/tandrel",
     {},
     {"menu.rml"},
     "{scratch}/assets/rml",
     {kInCwd, "/opt/x/bin/assets/rml", "/opt/x/assets/rml", "/opt/assets/rml", "/assets/rml"},
     false,
     false,
     {not_found_line("{root}", "<unset>", "{cwd}",
                     "{root}, /opt/x/bin/assets/rml, /opt/x/assets/rml, /opt/assets/rml, /assets/rml"),
      "[rmlui:error] assets: 0 of 1 found in {root} — 1 MISSING", "[rmlui:error]   missing: {root}/menu.rml"}},
};

TEST(AssetCheck, ReportsWhatIsMissingOnce) {
    // The /opt rows hold only on a host without these directories, so the test stops here rather
    // than fail with misleading differences.
    for (const char* absent : {"/opt/x", "/opt/assets", "/assets"}) ASSERT_FALSE(std::filesystem::exists(absent));
    for (const CheckCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch("asset-check");
        const std::string at = scratch.path().string();
        const std::filesystem::path rootDir = scratch / "assets" / "rml";
        // Every root that is made receives the same files, so in rows with several roots only the
        // root path shows which one was chosen.
        const auto makeRoot = [&](const std::filesystem::path& dir) {
            std::filesystem::create_directories(dir);
            for (const std::string& name : c.present) ScratchDir::put(dir / name, "x");
        };
        if (c.root == Root::Directory) {
            makeRoot(rootDir);
        } else if (c.root == Root::RegularFile) {
            // Only the parent is created, leaving the name rml free for the file.
            std::filesystem::create_directories(rootDir.parent_path());
            ScratchDir::put(rootDir, "not a directory");
        }
        for (const std::string& tree : c.trees) makeRoot(scratch / tree / "assets" / "rml");
        // Declared after scratch and therefore destroyed before it at the end of the row.
        const InDirectory cwd(scratch.path());
        // Empty unless the row sets the variable; as a local of the loop body it lasts for one row
        // only.
        std::optional<knob_test::RuntimeKnob> knob;
        if (c.dir == Dir::Scratch) knob.emplace("TANDREL_ASSET_DIR", at);
        if (c.dir == Dir::OptX) knob.emplace("TANDREL_ASSET_DIR", "/opt/x");

        std::optional<std::filesystem::path> program;
        if (c.program != nullptr) program = substituted(c.program, at, "");
        AssetCheck check(program);
        bool resolves = false;
        bool reports = false;
        std::vector<std::string> paths;
        std::vector<bool> found;
        // All three steps run inside the capture because the log is compared as a whole. Results
        // are copied out and checked after it ends.
        const std::string log = machine_test::captureLog("", [&] {
            resolves = check.resolveRoot();
            for (const std::string& name : c.asked) {
                std::string path;
                found.push_back(check.find(name, path));
                paths.push_back(path);
            }
            reports = check.report();
        });
        const std::string root = substituted(c.expectedRoot, at, "");
        EXPECT_EQ(check.root(), root);
        std::vector<std::string> searched;
        for (const std::string& place : c.searched) searched.push_back(substituted(place, at, root));
        // Compares the order too, and shows that the search did not go on past the first hit.
        EXPECT_EQ(check.searched(), searched);
        EXPECT_EQ(resolves, c.resolves);
        EXPECT_EQ(check.rootExists(), c.resolves);
        EXPECT_EQ(reports, c.reports);
        std::vector<std::string> expected;
        for (const std::string& line : c.lines) expected.push_back(substituted(line, at, root));
        EXPECT_EQ(knob_test::logged_lines(log), expected);

        std::vector<std::string> missing;
        for (std::size_t i = 0; i < c.asked.size(); ++i) {
            // find hands out the full path even for a file that is missing.
            EXPECT_EQ(paths[i], root + "/" + c.asked[i]);
            // A name in the row's list is not enough, because the expected root may never have
            // been made. In the row with the variable set to /opt/x, menu.rml exists in two other
            // roots and still counts as missing.
            const bool present = std::ranges::find(c.present, c.asked[i]) != c.present.end() &&
                                 std::filesystem::is_directory(root);
            EXPECT_EQ(found[i], present) << c.asked[i];
            if (!present) missing.push_back(paths[i]);
        }
        EXPECT_EQ(check.missing(), missing);
        EXPECT_EQ(check.requested(), c.asked.size());
        // With four names requested and one missing, three must be counted as found.
        EXPECT_EQ(check.found(), c.asked.size() - missing.size());
    }
}

TEST(AssetCheck, PathsBeforeTheRootIsResolvedAreNormalisedAndAbsolute) {
    ScratchDir scratch("asset-check");
    const InDirectory cwd(scratch.path());
    {
        const AssetCheck check(std::nullopt);
        EXPECT_FALSE(check.resolved());
        // Nothing exists below scratch yet, so this is the fallback in the working directory.
        EXPECT_EQ(check.pathOf("menu.rml"), (scratch.path() / "assets/rml/menu.rml").string());
    }
    {
        // The setup screen takes its font's path without resolving: it finds the program's tree too.
        std::filesystem::create_directories(scratch / "clone/assets/rml");
        const AssetCheck check(scratch / "clone/build/tandrel");
        EXPECT_EQ(check.pathOf("fonts/a.ttf"), (scratch.path() / "clone/assets/rml/fonts/a.ttf").string());
        EXPECT_FALSE(check.resolved());
    }
    // The directory sub is never created; the path must come out without "sub/.." all the same.
    const knob_test::RuntimeKnob knob("TANDREL_ASSET_DIR", (scratch.path() / "sub" / "..").string());
    AssetCheck check(std::nullopt);
    EXPECT_EQ(check.pathOf("a.ttf"), (scratch.path() / "assets/rml/a.ttf").string());
    machine_test::captureLog("", [&] { check.resolveRoot(); });
    // Resolved means that the choice was made, not that the directory exists: no assets/rml was
    // created in scratch itself.
    EXPECT_TRUE(check.resolved());
    EXPECT_EQ(check.root(), (scratch.path() / "assets/rml").string());
    // After the root is resolved names are appended as they come.
    EXPECT_EQ(check.pathOf("x/../y.ttf"), check.root() + "/x/../y.ttf");
}

}  // namespace
