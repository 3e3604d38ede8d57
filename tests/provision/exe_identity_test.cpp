#include "provision/exe_identity.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

#include "tests/machine/log_capture.hpp"
#include "tests/provision/test_title.hpp"

namespace provision_test {
namespace {

namespace fs = std::filesystem;
using psx::host::ExeIdentity;
using psx::host::ExeVerdict;
using psx::host::TitleIdentity;

TEST(FormatHex32, UpperCaseWithoutLeadingZeros) {
    EXPECT_EQ(psx::host::format_hex32(0), "0x0");
    EXPECT_EQ(psx::host::format_hex32(0x801FFFF0), "0x801FFFF0");
    EXPECT_EQ(psx::host::format_hex32(0x00abc), "0xABC");
}

TEST(CheckExeIdentity, AnExactCopyIsIdentifiedWithItsRecordAndPosition) {
    const TestTitle other(true, testExecutable(), "TEST_000.00");
    const TestTitle title(true);
    const std::array records = {other.record, title.record};
    const ExeIdentity verdict = psx::host::check_exe_identity("TEST_000.01", title.exe, records);
    EXPECT_EQ(verdict.kind, ExeVerdict::Identified);
    EXPECT_EQ(verdict.record, &records[1]);
    EXPECT_EQ(verdict.index, 1u);
    EXPECT_EQ(verdict.message, "TEST_000.01 selected Test Title");
    EXPECT_TRUE(verdict.bytes.empty());
}

TEST(CheckExeIdentity, UnsupportedSerialNamesTheSerialLookedUp) {
    const TestTitle title(true);
    const ExeIdentity verdict = psx::host::check_exe_identity("test_000.01", title.exe, std::span(&title.record, 1));
    EXPECT_EQ(verdict.kind, ExeVerdict::UnsupportedSerial);
    EXPECT_EQ(verdict.record, nullptr);
    EXPECT_EQ(verdict.index, 0u);
    EXPECT_EQ(verdict.message, "unsupported executable serial test_000.01");
}

// Each case changes the file or the record and expects the verdict that names the difference.
struct MismatchCase {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&, TitleIdentity&)> change;
    ExeVerdict kind;
    std::string message;
};

TEST(CheckExeIdentity, EveryDifferenceIsReportedWithItsText) {
    const std::vector<MismatchCase> cases = {
        {"size", [](auto& exe, auto&) { exe.push_back(0); }, ExeVerdict::IdentityMismatch,
         "TEST_000.01 identity mismatch: expected 4096 bytes, got 4097"},
        {"magic", [](auto& exe, auto&) { exe[3] = 'x'; }, ExeVerdict::NotPsxExe,
         "TEST_000.01 is not a PS-X EXE: invalid PS-X EXE magic"},
        {"header refusal", [](auto& exe, auto&) { psx::testing::putWord(exe, 0x10, kTextAddress + 0x800); },
         ExeVerdict::NotPsxExe,
         "TEST_000.01 is not a PS-X EXE: PS-X EXE entry instruction must lie inside its loaded text"},
        {"entry", [](auto&, auto& record) { record.entry = 0x80010000; }, ExeVerdict::IdentityMismatch,
         "TEST_000.01 identity mismatch: entry expected 0x80010000, got 0x80010100"},
        {"global pointer", [](auto&, auto& record) { record.globalPointer = 0x800A0000; },
         ExeVerdict::IdentityMismatch,
         "TEST_000.01 identity mismatch: global pointer expected 0x800A0000, got 0x0"},
        {"text address", [](auto&, auto& record) { record.textAddress = 0x10000; }, ExeVerdict::IdentityMismatch,
         "TEST_000.01 identity mismatch: text address expected 0x10000, got 0x80010000"},
        {"text size", [](auto&, auto& record) { record.textSize = 0x1000; }, ExeVerdict::IdentityMismatch,
         "TEST_000.01 identity mismatch: text size expected 0x1000, got 0x800"},
        {"stack address", [](auto&, auto& record) { record.stackAddress = 0; }, ExeVerdict::IdentityMismatch,
         "TEST_000.01 identity mismatch: stack address expected 0x0, got 0x801FFFF0"},
        // The file differs from the record only in its stack offset, after five equal fields.
        {"stack offset", [](auto& exe, auto&) { psx::testing::putWord(exe, 0x34, 0x10); },
         ExeVerdict::IdentityMismatch, "TEST_000.01 identity mismatch: stack offset expected 0x0, got 0x10"},
    };
    for (const MismatchCase& test : cases) {
        TestTitle title(true);
        std::vector<std::uint8_t> exe = title.exe;
        TitleIdentity record = title.record;
        test.change(exe, record);
        const ExeIdentity verdict = psx::host::check_exe_identity("TEST_000.01", exe, std::span(&record, 1));
        EXPECT_EQ(verdict.kind, test.kind) << test.name;
        EXPECT_EQ(verdict.record, &record) << test.name;
        EXPECT_EQ(verdict.message, test.message) << test.name;
    }
}

TEST(CheckExeIdentity, OneChangedTextByteIsReportedWithBothDigests) {
    const TestTitle title(true);
    std::vector<std::uint8_t> exe = title.exe;
    exe[0x900] ^= 1;
    const std::string got = psx::host::sha256_hex(psx::host::sha256_digest(exe));
    const ExeIdentity verdict = psx::host::check_exe_identity("TEST_000.01", exe, std::span(&title.record, 1));
    EXPECT_EQ(verdict.kind, ExeVerdict::IdentityMismatch);
    EXPECT_EQ(verdict.message, "TEST_000.01 identity mismatch: SHA-256 expected " + title.digest + ", got " + got);
    EXPECT_EQ(title.digest.size(), 64u);

    // The computed text is lower-case, so an expected digest in capitals never matches.
    std::string upper = title.digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    TitleIdentity record = title.record;
    record.expectedDigest = upper;
    EXPECT_EQ(psx::host::check_exe_identity("TEST_000.01", title.exe, std::span(&record, 1)).kind,
              ExeVerdict::IdentityMismatch);
}

// This build knows no retail digest: such a record is proven by everything else, never by a
// digest comparison that was not made, and the log says so once per title.
TEST(CheckExeIdentity, ARecordWithoutDigestIsIdentifiedByItsHeaderAndSaysSoOnce) {
    // The log remembers titles for the whole process: a serial of its own for every repetition.
    static int repetition = 0;
    const std::string serial = "TEST_NODIGEST." + std::to_string(++repetition);
    const TestTitle title(false, testExecutable(), serial);
    std::vector<std::uint8_t> changed = title.exe;
    changed[0x900] ^= 1;  // no digest to tell it apart
    ExeIdentity first, second;
    const std::string log = machine_test::captureLog("", [&] {
        first = psx::host::check_exe_identity(title.record.serial, title.exe, std::span(&title.record, 1));
        second = psx::host::check_exe_identity(title.record.serial, changed, std::span(&title.record, 1));
    });
    EXPECT_EQ(first.kind, ExeVerdict::Identified);
    EXPECT_EQ(second.kind, ExeVerdict::Identified);
    EXPECT_EQ(machine_test::countOf(log, "[boot] the SHA-256 of Test Title's executable " + serial +
                                             " is not known to this build: it was identified by its serial, size and "
                                             "header\n"),
              1u)
        << log;
    EXPECT_EQ(log.find("SHA-256 expected"), std::string::npos);

    std::vector<std::uint8_t> wrongHeader = title.exe;
    psx::testing::putWord(wrongHeader, 0x34, 0x10);
    EXPECT_EQ(psx::host::check_exe_identity(title.record.serial, wrongHeader, std::span(&title.record, 1)).kind,
              ExeVerdict::IdentityMismatch);
}

TEST(IdentityMismatch, NamesTheRecordAndItsPosition) {
    const TestTitle a(true, testExecutable(), "TEST_000.00");
    const TestTitle b(true);
    const std::array records = {a.record, b.record};
    const ExeIdentity verdict = psx::host::identity_mismatch(records, records[1], "a detail");
    EXPECT_EQ(verdict.kind, ExeVerdict::IdentityMismatch);
    EXPECT_EQ(verdict.index, 1u);
    EXPECT_EQ(verdict.message, "TEST_000.01 identity mismatch: a detail");
}

class ExecutableFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("tandrel-identity-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    fs::path dir_;
    TestTitle title_{true};
};

TEST_F(ExecutableFiles, ReadAndIdentifyKeepsTheBytesOnlyWhenIdentified) {
    const ExeIdentity verdict =
        psx::host::read_and_identify_executable(put("TEST_000.01", title_.exe), std::span(&title_.record, 1));
    EXPECT_EQ(verdict.kind, ExeVerdict::Identified) << verdict.message;
    EXPECT_EQ(verdict.bytes, title_.exe);

    std::vector<std::uint8_t> damaged = title_.exe;
    damaged[0x1000 - 1] ^= 0x80;
    const ExeIdentity refused =
        psx::host::read_and_identify_executable(put("TEST_000.01", damaged), std::span(&title_.record, 1));
    EXPECT_EQ(refused.kind, ExeVerdict::IdentityMismatch);
    EXPECT_TRUE(refused.bytes.empty());
}

TEST_F(ExecutableFiles, ReadAndIdentifyTellsUnknownNamesWrongSizesAndMissingFilesApart) {
    // A copy under another name is never opened: it need not even exist.
    const ExeIdentity renamed =
        psx::host::read_and_identify_executable(dir_ / "COPY.EXE", std::span(&title_.record, 1));
    EXPECT_EQ(renamed.kind, ExeVerdict::UnsupportedSerial);
    EXPECT_EQ(renamed.message, "unsupported executable serial COPY.EXE");

    std::vector<std::uint8_t> longer = title_.exe;
    longer.resize(5000);
    const ExeIdentity sized =
        psx::host::read_and_identify_executable(put("TEST_000.01", longer), std::span(&title_.record, 1));
    EXPECT_EQ(sized.kind, ExeVerdict::IdentityMismatch);
    EXPECT_EQ(sized.message, "TEST_000.01 identity mismatch: expected 4096 bytes, got 5000");

    fs::remove(dir_ / "TEST_000.01");
    const ExeIdentity missing =
        psx::host::read_and_identify_executable(dir_ / "TEST_000.01", std::span(&title_.record, 1));
    EXPECT_EQ(missing.kind, ExeVerdict::Unreadable);
    EXPECT_EQ(missing.record, &title_.record);
    EXPECT_EQ(missing.message, "cannot read " + (dir_ / "TEST_000.01").string() + ": No such file or directory");
}

TEST_F(ExecutableFiles, ProbeCatalogSortsTitlesIntoAvailableNotProvisionedAndRefused) {
    const TestTitle second(true, testExecutable(testText()), "TEST_000.02");
    const TestTitle third(true, testExecutable(), "TEST_000.03");
    std::array records = {title_.record, second.record, third.record};
    records[1].shortId = "test2";
    records[2].shortId = "test3";
    const fs::path assets = dir_ / "assets";

    std::vector<psx::host::ProbedTitle> probed = psx::host::probe_catalog(assets, records);
    ASSERT_EQ(probed.size(), 3u);
    for (std::size_t i = 0; i < probed.size(); ++i) {
        EXPECT_EQ(probed[i].title, &records[i]);
        EXPECT_EQ(probed[i].index, i);
        EXPECT_EQ(probed[i].status, psx::host::ProbeStatus::NotProvisioned);
        EXPECT_EQ(probed[i].reason, "Not provisioned");
    }

    fs::create_directories(assets / "test1");
    put("assets/test1/TEST_000.01", title_.exe);
    std::vector<std::uint8_t> wrong = title_.exe;
    wrong[0x800] ^= 1;
    fs::create_directories(assets / "test2");
    put("assets/test2/TEST_000.02", wrong);
    fs::create_directories(assets / "test3" / "TEST_000.03");  // a directory in the file's place

    probed = psx::host::probe_catalog(assets, records);
    EXPECT_EQ(probed[0].path, assets / "test1" / "TEST_000.01");
    EXPECT_EQ(probed[0].status, psx::host::ProbeStatus::Available);
    EXPECT_EQ(probed[0].reason, "");
    EXPECT_EQ(probed[0].bytes, title_.exe);
    EXPECT_EQ(probed[1].status, psx::host::ProbeStatus::Refused);
    EXPECT_EQ(probed[1].reason, "Identity mismatch: the provisioned executable is not TEST_000.02");
    EXPECT_TRUE(probed[1].bytes.empty());
    EXPECT_EQ(probed[2].status, psx::host::ProbeStatus::NotProvisioned);
    EXPECT_EQ(probed[2].reason, "Not provisioned");
}

}  // namespace
}  // namespace provision_test
