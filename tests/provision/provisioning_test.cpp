// Provisioning a title from a chdman-made test disc: the executable is proven and written once,
// a copy that is not the title's is extracted again, and the disc the player chose is remembered.

#include "provision/provisioning.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "devices/cd/disc.hpp"
#include "devices/cd/disc_host.hpp"
#include "machine/executor/executor.hpp"
#include "machine/game_hardware.hpp"
#include "provision/exe_identity.hpp"
#include "provision/psx_exe.hpp"
#include "provision/saved_disc.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/provision/test_title.hpp"
#include "tests/support_disc/suite_disc_test.hpp"
#include "tests/support_mips/mips_assembler.hpp"

namespace provision_test {
namespace {

namespace fs = std::filesystem;
using machine_test::captureLog;
using psx::host::ExeVerdict;
using psx::host::ProvisionResult;
using psx::host::TitleIdentity;

// Writes "DONE" where the test looks and returns to the sentinel address.
std::vector<std::uint8_t> runnableExecutable() {
    const std::vector<std::uint32_t> words = psx::testing::assembleMips(R"(
    lui   $t0, 0x8003
    li    $t1, 0x454E4F44
    sw    $t1, 0x1000($t0)
    jr    $ra
    nop
)",
                                                                        kEntry);
    std::vector<std::uint8_t> text(0x100, 0);
    std::vector<std::uint8_t> code(words.size() * 4);
    std::memcpy(code.data(), words.data(), code.size());
    text.insert(text.end(), code.begin(), code.end());
    return testExecutable(text);
}

std::vector<std::uint8_t> readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
}

class Provisioning : public psx::testing::SuiteDiscTest<Provisioning> {
public:
    static psx::testing::DiscSpec discSpec() {
        psx::testing::DiscSpec spec;
        const TestTitle title(false);
        std::vector<std::uint8_t> altered = title.exe;
        altered[0x10] ^= 4;  // another entry point
        spec.files = {{"TEST_000.01", title.exe},
                      {"TEST_ALT.01", altered},
                      {"TEST_RUN.01", runnableExecutable()},
                      {"TEST_BIG.01", std::vector<std::uint8_t>(0x200001, 1)}};
        return spec;
    }

protected:
    void SetUp() override {
        ASSERT_TRUE(fixture && fixture->ok);
        dir_ = fs::temp_directory_path() / ("tandrel-provision-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config");
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) savedConfigHome_ = old;
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        host_.image = fixture->chd.string();
        psx::cd::setDiscHost(&host_);
    }
    void TearDown() override {
        psx::cd::setDiscHost(nullptr);
        if (savedConfigHome_) ::setenv("XDG_CONFIG_HOME", savedConfigHome_->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(dir_);
    }

    fs::path target(const TitleIdentity& record) const {
        return psx::host::title_executable_path(record, dir_ / "assets");
    }

    ProvisionResult provision(const TitleIdentity& record, std::string& log) {
        ProvisionResult result{};
        log = captureLog("", [&] { result = psx::host::provision_executable(record, target(record)); });
        return result;
    }

    fs::path dir_;
    std::optional<std::string> savedConfigHome_;
    TestDiscHost host_;
    TestTitle title_{true};
};

TEST_F(Provisioning, ExtractFromDiscReadsTheFileThroughTheFileSystemAndProvesIt) {
    psx::cd::Disc disc;
    ASSERT_TRUE(disc.openPath(fixture->chd.string()));
    const psx::host::ExeIdentity verdict = psx::host::extract_executable_from_disc(disc, title_.record);
    EXPECT_EQ(verdict.kind, ExeVerdict::Identified) << verdict.message;
    EXPECT_EQ(verdict.bytes, title_.exe);

    TitleIdentity altered = title_.record;
    altered.discFile = "TEST_ALT.01";
    const psx::host::ExeIdentity refused = psx::host::extract_executable_from_disc(disc, altered);
    EXPECT_EQ(refused.kind, ExeVerdict::IdentityMismatch);
    EXPECT_EQ(refused.message, "TEST_000.01 identity mismatch: entry expected 0x80010100, got 0x80010104");
    EXPECT_TRUE(refused.bytes.empty());

    for (const char* name : {"", "ABSENT.EXE", "TEST_BIG.01"}) {
        TitleIdentity record = title_.record;
        record.discFile = name;
        const psx::host::ExeIdentity unreadable = psx::host::extract_executable_from_disc(disc, record);
        EXPECT_EQ(unreadable.kind, ExeVerdict::Unreadable) << name;
        EXPECT_EQ(unreadable.record, &record);
        EXPECT_EQ(unreadable.message, std::string("cannot read '") + name + "' from the disc");
    }
}

TEST_F(Provisioning, ExtractsOnceThroughATemporaryFileAndThenFindsItThere) {
    std::string log;
    EXPECT_EQ(provision(title_.record, log), ProvisionResult::Extracted);
    EXPECT_NE(log.find("[provision] extracted TEST_000.01 from Test Title's disc to " + target(title_.record).string() +
                       "\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(readAll(target(title_.record)), title_.exe);
    EXPECT_FALSE(fs::exists(target(title_.record).string() + ".tmp"));

    EXPECT_EQ(provision(title_.record, log), ProvisionResult::AlreadyThere);
    EXPECT_EQ(log.find("[disc] opened"), std::string::npos) << "a proven copy needs no disc: " << log;
}

TEST_F(Provisioning, ADirectoryInTheFilesPlaceIsLeftAlone) {
    fs::create_directories(target(title_.record));
    std::string log;
    EXPECT_EQ(provision(title_.record, log), ProvisionResult::AlreadyThere);
    EXPECT_TRUE(fs::is_directory(target(title_.record)));
}

// An extraction cut short by a crash, or a copy damaged since, would otherwise stay "there"
// forever and be refused by every probe.
TEST_F(Provisioning, ACopyThatIsNotTheTitlesExecutableIsExtractedAgain) {
    for (std::size_t keep : {std::size_t{0}, std::size_t{0x900}, title_.exe.size()}) {
        std::vector<std::uint8_t> partial(title_.exe.begin(), title_.exe.begin() + static_cast<long>(keep));
        if (keep == title_.exe.size()) partial[0x900] ^= 1;  // whole but damaged
        writeAll(target(title_.record), partial);
        std::string log;
        EXPECT_EQ(provision(title_.record, log), ProvisionResult::Extracted) << keep << log;
        EXPECT_NE(log.find("is not Test Title's executable (TEST_000.01 "), std::string::npos) << log;
        EXPECT_EQ(readAll(target(title_.record)), title_.exe) << keep;
    }
}

TEST_F(Provisioning, ARefusedCopyStaysWhenTheDiscCannotReplaceIt) {
    std::vector<std::uint8_t> damaged = title_.exe;
    damaged[0x900] ^= 1;
    writeAll(target(title_.record), damaged);
    host_.image.clear();
    std::string log;
    EXPECT_EQ(provision(title_.record, log), ProvisionResult::Missing);
    EXPECT_EQ(readAll(target(title_.record)), damaged);
}

TEST_F(Provisioning, NothingIsWrittenWhenTheDiscDoesNotSupplyTheTitlesExecutable) {
    struct Case {
        const char* discFile;
        std::string warning;
    };
    const std::string path = target(title_.record).string();
    const Case cases[] = {
        {"", path + " is missing and Test Title names no executable on its disc\n"},
        {"ABSENT.EXE", path + " is missing and Test Title's disc did not supply it: cannot read 'ABSENT.EXE' from the "
                              "disc\n"},
        {"TEST_BIG.01", path + " is missing and Test Title's disc did not supply it: cannot read 'TEST_BIG.01' from "
                               "the disc\n"},
        {"TEST_ALT.01", path + " is missing and Test Title's disc did not supply it: TEST_000.01 identity mismatch: "
                               "entry expected 0x80010100, got 0x80010104\n"},
    };
    for (const Case& test : cases) {
        TitleIdentity record = title_.record;
        record.discFile = test.discFile;
        std::string log;
        EXPECT_EQ(provision(record, log), ProvisionResult::Missing) << test.discFile;
        EXPECT_NE(log.find("[provision:warn] " + test.warning), std::string::npos) << log;
        EXPECT_FALSE(fs::exists(path)) << test.discFile;
        EXPECT_FALSE(fs::exists(path + ".tmp")) << test.discFile;
    }
}

TEST_F(Provisioning, AFailedWriteIsAnErrorLine) {
    writeAll(dir_ / "assets" / "test1", {1, 2, 3});  // a file where the title's directory belongs
    std::string log;
    EXPECT_EQ(provision(title_.record, log), ProvisionResult::Missing);
    EXPECT_NE(log.find("[provision:error] cannot create the directory for '" + target(title_.record).string() + "'\n"),
              std::string::npos)
        << log;
}

TEST_F(Provisioning, TheSavedDiscPathIsWhereTheTitlesDiscIsFound) {
    host_.image.clear();  // neither the title's variable nor TANDREL_DISC names an image
    const psx::host::SavedDisc saved(title_.record);
    std::string log = captureLog("", [&] { EXPECT_TRUE(saved.save(fixture->chd)); });
    EXPECT_NE(log.find("[disc] Test Title will read its disc from " + fixture->chd.string() + "\n"),
              std::string::npos)
        << log;
    const fs::path file = dir_ / "config" / "test1" / "disc-path";
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, fixture->chd.string() + "\n");
    EXPECT_FALSE(fs::exists(file.string() + ".pending"));

    EXPECT_EQ(provision(title_.record, log), ProvisionResult::Extracted) << log;
    EXPECT_EQ(readAll(target(title_.record)), title_.exe);
}

TEST_F(Provisioning, TheSavedPathIsItsFirstLineTrimmedAndMustFitTheDisc) {
    const psx::host::SavedDisc saved(title_.record);
    const fs::path file = dir_ / "config" / "test1" / "disc-path";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "  /games/orvik.chd  \r\nsecond line\n";
    EXPECT_EQ(saved.load(), fs::path("/games/orvik.chd"));

    psx::cd::Disc disc;
    disc.forTitle(saved);
    EXPECT_STREQ(disc.discEnvVar, "TANDREL_TEST_TITLE_DISC");
    EXPECT_STREQ(disc.savedPath, "/games/orvik.chd");

    const std::string longest = "/" + std::string(1022, 'a');
    std::ofstream(file) << longest << "\n";
    disc.forTitle(saved);
    EXPECT_EQ(std::string(disc.savedPath), longest);

    std::ofstream(file) << longest << "a\n";
    const std::string log = captureLog("", [&] { disc.forTitle(saved); });
    EXPECT_STREQ(disc.savedPath, "");
    EXPECT_NE(log.find("[disc:warn] the saved disc path " + longest + "a is too long to use\n"), std::string::npos);

    std::ofstream(file) << " \t\n/ignored.chd\n";
    EXPECT_FALSE(saved.load().has_value());
}

TEST_F(Provisioning, ATitleWithoutUserDataDirectoryCannotRememberItsDisc) {
    TitleIdentity record = title_.record;
    record.shortId = "..";  // refused as a directory name
    const psx::host::SavedDisc saved(record);
    bool kept = true;
    const std::string log = captureLog("", [&] { kept = saved.save("/games/orvik.chd"); });
    EXPECT_FALSE(kept);
    EXPECT_NE(log.find("[disc:error] Test Title cannot remember its disc: the title has no user-data directory\n"),
              std::string::npos)
        << log;
    EXPECT_FALSE(saved.load().has_value());
}

// The whole road of a boot executable: off the disc, proven, into the asset directory, found by
// the probe, loaded into a machine and run to its effect.
TEST_F(Provisioning, AProvisionedExecutableBootsAndRuns) {
    const TestTitle runnable(true, runnableExecutable(), "TEST_RUN.01");
    std::string log;
    ASSERT_EQ(provision(runnable.record, log), ProvisionResult::Extracted) << log;

    std::vector<psx::host::ProbedTitle> probed =
        psx::host::probe_catalog(dir_ / "assets", std::span(&runnable.record, 1));
    ASSERT_EQ(probed[0].status, psx::host::ProbeStatus::Available) << probed[0].reason;

    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    const psx::host::LoadedExe loaded = psx::host::boot_psx_exe(core, probed[0].bytes, "boot executable");
    ASSERT_TRUE(loaded.image.has_value()) << loaded.refusal;
    const psx::ExecutionResult result = core.executor().runUntil(core.regs[psx::kRegPc], 0xDEAD0000, {1'000'000, 100});
    EXPECT_EQ(result.kind, psx::ExitKind::GuestReturn) << result.text;
    EXPECT_EQ(core.read32(0x80031000), 0x454E4F44u);
}

}  // namespace
}  // namespace provision_test
