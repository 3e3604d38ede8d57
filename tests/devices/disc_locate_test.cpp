/*
 * Checks how a Disc chooses the image it opens and how the default host answers its questions.
 * Most tests drive a Disc against a FakeHost installed through setDiscHost, then compare the names
 * that host recorded and the text captured from stderr. The installed host is shared global state,
 * so the fixture sets it before the test body and clears it afterwards. The last test clears it
 * early to reach the default host, and for a while moves the process working directory, which that
 * host reads from.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/dotenv.hpp"
#include "devices/cd/disc.hpp"
#include "devices/cd/disc_host.hpp"
#include "tests/support_disc/disc_fixture.hpp"
#include "tests/support_disc/suite_disc_test.hpp"

namespace psx::cd {
namespace {

namespace fs = std::filesystem;
using testing::DiscFixture;

// Gives the same value whatever names are passed and records those names, so a test sees both the
// order of the names and the number of lookups. The records are mutable because the overrides are
// const.
class FakeHost final : public DiscHost {
public:
    std::string value;
    std::string dropIn;
    mutable std::vector<std::vector<std::string>> asked;
    mutable int dropInQuestions = 0;

    std::string setting(std::span<const std::string_view> names) const override {
        // Copies the views into owned strings, since the text they point at need not outlive the
        // call.
        asked.emplace_back(names.begin(), names.end());
        return value;
    }
    bool findDropIn(char* buffer, std::size_t size) const override {
        ++dropInQuestions;
        // An empty dropIn stands for no drop-in. The extra 1 is the terminating NUL, so a path of
        // 10 characters needs a size of 11.
        if (dropIn.empty() || dropIn.size() + 1 > size) return false;
        std::memcpy(buffer, dropIn.c_str(), dropIn.size() + 1);
        return true;
    }
};

class TitleOrigin final : public DiscOrigin {
public:
    // Keeps the name as a bare pointer, so the characters must outlive this object; the string
    // literal passed below does.
    TitleOrigin(const char* name, std::string path) : variable(name), saved(std::move(path)) {}
    const char* variable;
    std::string saved;
    void applyTo(Disc& disc) const override {
        disc.discEnvVar = variable;
        disc.setSavedPath(saved);
    }
};

class DiscLocateTest : public testing::SuiteDiscTest<DiscLocateTest> {
public:
    static testing::DiscSpec discSpec() { return {}; }

protected:
    void SetUp() override {
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(fixture->ok);
        setDiscHost(&host);
    }
    // The fake is a member of the fixture and dies with it, so the global pointer has to be
    // cleared first.
    void TearDown() override { setDiscHost(nullptr); }

    FakeHost host;
};

TEST_F(DiscLocateTest, TheFirstSourceWithAPathDecidesInOrder) {
    // The lower-ranked sources mostly get the second image, so picking the wrong source shows up
    // as a different path in the "opened" line.
    const std::string chd = fixture->chd.string(), other = fixture->chdNone.string();
    const struct {
        const char* why;
        std::string setting, saved, dropIn;
        bool opens;
    } cases[] = {
        {"environment first", chd, other, other, true},
        {"saved choice next", "", chd, other, true},
        {"drop-in last", "", "", chd, true},
        {"a missing file does not fall through", (fixture->dir / "gone.chd").string(), chd, chd, false},
        {"nothing anywhere", "", "", "", false},
    };
    for (const auto& c : cases) {
        host.value = c.setting;
        host.dropIn = c.dropIn;
        // The fake is shared by all the cases; without this the count of one question below would
        // hold for the first case alone.
        host.asked.clear();
        Disc disc;
        // Must come before locate, because it supplies both the title's variable name and the
        // saved path that locate consults.
        disc.forTitle(TitleOrigin("TITLE_DISC", c.saved));
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(disc.locate(), c.opens) << c.why;
        const std::string log = ::testing::internal::GetCapturedStderr();
        // Both names travel in one question, the title's own ahead of the general one. The fatal
        // check also guards the index that follows.
        ASSERT_EQ(host.asked.size(), 1u) << c.why;
        EXPECT_EQ(host.asked[0], (std::vector<std::string>{"TITLE_DISC", "TANDREL_DISC"})) << c.why;
        if (c.opens) EXPECT_NE(log.find("opened " + chd), std::string::npos) << c.why << log;
        if (!c.setting.empty() && !c.opens) EXPECT_NE(log.find("failed to open CHD: " + c.setting), std::string::npos);
        if (c.setting.empty() && c.saved.empty() && c.dropIn.empty())
            EXPECT_NE(log.find("no disc image: tried TITLE_DISC, TANDREL_DISC"), std::string::npos) << log;
    }
}

TEST_F(DiscLocateTest, WithNoMediaEveryQuestionFailsAndAsksAgain) {
    Disc disc;
    ::testing::internal::CaptureStderr();
    std::uint8_t buffer[2352], answer[8];
    EXPECT_FALSE(disc.readSector(16, buffer));
    EXPECT_FALSE(disc.readRaw(16, buffer, 2352));
    EXPECT_FALSE(disc.findFile("SYSTEM.CNF").has_value());
    EXPECT_FALSE(disc.positionOf(0, answer));
    EXPECT_FALSE(disc.trackRange(answer));
    EXPECT_FALSE(disc.trackStart(0x01, answer));
    EXPECT_FALSE(disc.ensureOpen());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("<no TitleIdentity::discEnvVar>"), std::string::npos) << log;
    // Seven calls, seven lookups: a failed search is not remembered, so an image that appears
    // later can still be found.
    EXPECT_EQ(host.asked.size(), 7u);
    // Without a title there is no variable of its own to ask for, which leaves the general name
    // alone in the list.
    EXPECT_EQ(host.asked[0], std::vector<std::string>{"TANDREL_DISC"});

    host.value = fixture->chd.string();  // the image turns up: the next read finds it
    EXPECT_TRUE(disc.readSector(16, buffer));
    EXPECT_TRUE(disc.isOpen());
}

TEST_F(DiscLocateTest, SavedPathsLongerThanTheRecordHoldsAreRefused) {
    Disc disc;
    // 1023 characters and the NUL fill a record of 1024 bytes, so this is the longest path
    // accepted.
    EXPECT_TRUE(disc.setSavedPath(std::string(1023, 'a')));
    EXPECT_EQ(std::strlen(disc.savedPath), 1023u);
    // The refusal also drops the path stored just before: the record ends up empty, neither
    // unchanged nor truncated.
    EXPECT_FALSE(disc.setSavedPath(std::string(1024, 'a')));
    EXPECT_EQ(disc.savedPath[0], '\0');

    // A default view, as a title's disc gets before its saved path is loaded, clears it.
    ASSERT_TRUE(disc.setSavedPath("/games/a.chd"));
    EXPECT_TRUE(disc.setSavedPath(std::string_view{}));
    EXPECT_EQ(disc.savedPath[0], '\0');
}

// The host's own answers: process environment before ./.env, and the first *.chd drop-in.
TEST_F(DiscLocateTest, WorkingDirectoryHostReadsEnvironmentDotenvAndDropIn) {
    // Undoes the installation from SetUp, so that discHost() below is the default host.
    setDiscHost(nullptr);
    const fs::path home = fixture->dir / "workdir";
    fs::create_directories(home);
    const fs::path previous = fs::current_path();
    // The default host looks for .env and the drop-in relative to the working directory, so the
    // test needs a directory whose contents it controls.
    fs::current_path(home);
    // The environment registry keeps its first answer for a name, so each case has names of its own.
    ::setenv("TANDREL_TEST_DISC_B1", "", 1);
    ::setenv("TANDREL_TEST_DISC_A2", "from-env.chd", 1);
    // The spaces before the key and around the value have to be trimmed for the lookup below to
    // return the bare file name.
    std::ofstream(".env") << "# comment\nOTHER=1\n  TANDREL_TEST_DISC_B1=  from-dotenv.chd  \nTANDREL_TEST_DISC_A1=x\n"
                             "TANDREL_TEST_DISC_B2=from-dotenv.chd\n";
    // B1 is set but empty in the environment, which counts as no answer, so the search goes on to
    // the file.
    const std::string_view fromFile[] = {"TANDREL_TEST_DISC_B1", "TANDREL_TEST_DISC_A1"};
    EXPECT_EQ(discHost().setting(fromFile), "from-dotenv.chd");
    // A2 is the second name asked, yet its environment value beats B2 from the file: all names are
    // tried in the environment before the file is consulted.
    const std::string_view fromEnvironment[] = {"TANDREL_TEST_DISC_B2", "TANDREL_TEST_DISC_A2"};
    EXPECT_EQ(discHost().setting(fromEnvironment), "from-env.chd");
    ::unsetenv("TANDREL_TEST_DISC_A2");
    ::unsetenv("TANDREL_TEST_DISC_B1");
    // The names asked for are the titles' own as far as the environment audit is concerned.
    EXPECT_TRUE(psx::config::title_supplied_names().contains("TANDREL_TEST_DISC_A1"));

    char buffer[512];
    EXPECT_FALSE(discHost().findDropIn(buffer, sizeof buffer));
    fs::create_directory(home / "folder.chd");  // only regular files count
    // The name has to end in the extension; .chd in the middle does not qualify.
    std::ofstream(home / "game.chd.txt") << "not a disc";
    EXPECT_FALSE(discHost().findDropIn(buffer, sizeof buffer));
    // The upper-case extension shows that the match ignores case.
    fs::copy_file(fixture->chd, home / "game.CHD");
    // Fills the buffer with a known character, so a partial write by the refused call would be
    // visible.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_FALSE(discHost().findDropIn(buffer, 10));  // "./game.CHD" and its NUL need 11
    EXPECT_EQ(buffer[0], '#');  // a refusal leaves the buffer alone
    ASSERT_TRUE(discHost().findDropIn(buffer, 11));
    EXPECT_STREQ(buffer, "./game.CHD");

    // Two: the one the listing gives first is used, with a warning naming it.
    fs::copy_file(fixture->chd, home / "other.chd");
    // Directory order is unspecified, so the expected winner comes from a listing made here
    // instead of a fixed name. The name test passes over the other entries, folder.chd among them.
    std::string first;
    for (const fs::directory_entry& entry : fs::directory_iterator("."))
        if (entry.path().filename() == "game.CHD" || entry.path().filename() == "other.chd") {
            first = entry.path().string();
            break;
        }
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(discHost().findDropIn(buffer, sizeof buffer));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(buffer), first);
    EXPECT_NE(log.find("[fs:warn] multiple .chd candidates in .; using " + first), std::string::npos) << log;
    fs::current_path(previous);
}

}  // namespace
}  // namespace psx::cd
