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

std::string not_found_line(const std::string& root, const std::string& dirText, const std::string& cwd) {
    return "[rmlui:error] ASSET DIRECTORY NOT FOUND: " + root +
           " — the overlay has NO fonts and NO menu. TANDREL_ASSET_DIR=" + dirText + " (cwd " + cwd +
           "). Set TANDREL_ASSET_DIR to the directory CONTAINING assets/ (e.g. external/tandrel); run.sh exports it, "
           "so a binary launched directly needs it in the environment.";
}

enum class Root : std::uint8_t { Absent, Directory, RegularFile };
enum class Dir : std::uint8_t { Unset, Scratch, OptX };

struct CheckCase {
    const char* name;
    Dir dir;
    Root root;
    std::vector<std::string> present;  // created under the root when it is a directory
    std::vector<std::string> asked;
    bool resolves;
    bool reports;
    // "{root}" stands for the resolved root, "{cwd}" for the working directory.
    std::vector<std::string> lines;
};

std::string substituted(std::string text, const std::string& root, const std::string& cwd) {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{root}", root}, {"{cwd}", cwd}})
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    return text;
}

const std::string kFour[] = {"FiraSans-Regular.ttf", "FiraSans-Bold.ttf", "FiraSansCondensed-Bold.ttf",
                             "promptfont.ttf"};

const CheckCase kCases[] = {
    {"no variable and nothing below the working directory",
     Dir::Unset,
     Root::Absent,
     {},
     {"menu.rml", kFour[0], kFour[1], kFour[2], kFour[3]},
     false,
     false,
     {not_found_line("{root}", "<unset, so paths are cwd-relative>", "{cwd}"),
      "[rmlui:error] assets: 0 of 5 found in {root} — 5 MISSING", "[rmlui:error]   missing: {root}/menu.rml",
      "[rmlui:error]   missing: {root}/FiraSans-Regular.ttf", "[rmlui:error]   missing: {root}/FiraSans-Bold.ttf",
      "[rmlui:error]   missing: {root}/FiraSansCondensed-Bold.ttf", "[rmlui:error]   missing: {root}/promptfont.ttf"}},
    {"root present, one of four fonts absent",
     Dir::Scratch,
     Root::Directory,
     {kFour[0], kFour[1], kFour[2]},
     {kFour[0], kFour[1], kFour[2], kFour[3]},
     true,
     false,
     {"[rmlui:error] asset MISSING: {root}/promptfont.ttf", "[rmlui:error] assets: 3 of 4 found in {root} — 1 MISSING",
      "[rmlui:error]   missing: {root}/promptfont.ttf"}},
    {"everything present",
     Dir::Scratch,
     Root::Directory,
     {"menu.rml", kFour[0]},
     {"menu.rml", kFour[0]},
     true,
     true,
     {"[rmlui] assets: 2 of 2 found in {root}"}},
    {"a root that is a regular file",
     Dir::Scratch,
     Root::RegularFile,
     {},
     {"menu.rml", kFour[0]},
     true,
     false,
     {"[rmlui:error] asset MISSING: {root}/menu.rml", "[rmlui:error] asset MISSING: {root}/FiraSans-Regular.ttf",
      "[rmlui:error] assets: 0 of 2 found in {root} — 2 MISSING", "[rmlui:error]   missing: {root}/menu.rml",
      "[rmlui:error]   missing: {root}/FiraSans-Regular.ttf"}},
    {"a variable naming a directory that does not exist",
     Dir::OptX,
     Root::Absent,
     {},
     {"menu.rml"},
     false,
     false,
     {not_found_line("/opt/x/assets/rml", "/opt/x", "{cwd}"),
      "[rmlui:error] assets: 0 of 1 found in /opt/x/assets/rml — 1 MISSING",
      "[rmlui:error]   missing: /opt/x/assets/rml/menu.rml"}},
};

TEST(AssetCheck, ReportsWhatIsMissingOnce) {
    ASSERT_FALSE(std::filesystem::exists("/opt/x"));
    for (const CheckCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch("asset-check");
        const std::filesystem::path rootDir = scratch / "assets" / "rml";
        if (c.root == Root::Directory) {
            std::filesystem::create_directories(rootDir);
            for (const std::string& name : c.present) ScratchDir::put(rootDir / name, "x");
        } else if (c.root == Root::RegularFile) {
            std::filesystem::create_directories(rootDir.parent_path());
            ScratchDir::put(rootDir, "not a directory");
        }
        const InDirectory cwd(scratch.path());
        std::optional<knob_test::RuntimeKnob> knob;
        if (c.dir == Dir::Scratch) knob.emplace("TANDREL_ASSET_DIR", scratch.path().string());
        if (c.dir == Dir::OptX) knob.emplace("TANDREL_ASSET_DIR", "/opt/x");

        AssetCheck check;
        bool resolves = false;
        bool reports = false;
        std::vector<std::string> paths;
        std::vector<bool> found;
        const std::string log = machine_test::captureLog("", [&] {
            resolves = check.resolveRoot();
            for (const std::string& name : c.asked) {
                std::string path;
                found.push_back(check.find(name, path));
                paths.push_back(path);
            }
            reports = check.report();
        });
        const std::string root = c.dir == Dir::OptX ? std::string("/opt/x/assets/rml") : rootDir.string();
        EXPECT_EQ(check.root(), root);
        EXPECT_EQ(resolves, c.resolves);
        EXPECT_EQ(check.rootExists(), c.resolves);
        EXPECT_EQ(reports, c.reports);
        std::vector<std::string> expected;
        for (const std::string& line : c.lines) expected.push_back(substituted(line, root, scratch.path().string()));
        EXPECT_EQ(knob_test::logged_lines(log), expected);

        std::vector<std::string> missing;
        for (std::size_t i = 0; i < c.asked.size(); ++i) {
            EXPECT_EQ(paths[i], root + "/" + c.asked[i]);
            const bool present =
                std::ranges::find(c.present, c.asked[i]) != c.present.end() && c.root == Root::Directory;
            EXPECT_EQ(found[i], present) << c.asked[i];
            if (!present) missing.push_back(paths[i]);
        }
        EXPECT_EQ(check.missing(), missing);
        EXPECT_EQ(check.requested(), c.asked.size());
        EXPECT_EQ(check.found(), c.asked.size() - missing.size());
    }
}

TEST(AssetCheck, PathsBeforeTheRootIsResolvedAreNormalisedAndAbsolute) {
    ScratchDir scratch("asset-check");
    const InDirectory cwd(scratch.path());
    {
        const AssetCheck check;
        EXPECT_FALSE(check.resolved());
        EXPECT_EQ(check.pathOf("menu.rml"), (scratch.path() / "assets/rml/menu.rml").string());
    }
    const knob_test::RuntimeKnob knob("TANDREL_ASSET_DIR", (scratch.path() / "sub" / "..").string());
    AssetCheck check;
    EXPECT_EQ(check.pathOf("a.ttf"), (scratch.path() / "assets/rml/a.ttf").string());
    machine_test::captureLog("", [&] { check.resolveRoot(); });
    EXPECT_TRUE(check.resolved());
    EXPECT_EQ(check.root(), (scratch.path() / "assets/rml").string());
    // After the root is resolved names are appended as they come.
    EXPECT_EQ(check.pathOf("x/../y.ttf"), check.root() + "/x/../y.ttf");
}

}  // namespace
