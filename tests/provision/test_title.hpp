#pragma once
// A synthetic title for the identity and provisioning tests: a small PS-X EXE and the catalog
// record that describes it, with or without its digest, and a disc host that names the title's
// disc image when a test has chosen one.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "devices/cd/disc_host.hpp"
#include "provision/title_identity.hpp"
#include "support/sha2.hpp"
#include "tests/support_exe/psx_exe_writer.hpp"

namespace provision_test {

inline constexpr std::uint32_t kEntry = 0x80010100;
inline constexpr std::uint32_t kTextAddress = 0x80010000;
inline constexpr std::uint32_t kStack = 0x801FFFF0;
inline constexpr std::string_view kDiscVariable = "TANDREL_TEST_TITLE_DISC";

inline std::vector<std::uint8_t> testText() {
    std::vector<std::uint8_t> text(0x800);
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return text;
}

inline std::vector<std::uint8_t> testExecutable(const std::vector<std::uint8_t>& text = testText()) {
    return psx::testing::makePsxExe({.entry = kEntry, .gp = 0, .textAddress = kTextAddress, .stackBase = kStack},
                                    text);
}

// Owns the digest text the record points at.
struct TestTitle {
    std::vector<std::uint8_t> exe;
    std::string digest;
    psx::host::TitleIdentity record;

    explicit TestTitle(bool withDigest, std::vector<std::uint8_t> executable = testExecutable(),
                       std::string_view serial = "TEST_000.01")
        : exe(std::move(executable)),
          digest(withDigest ? psx::host::sha256_hex(psx::host::sha256_digest(exe)) : std::string()),
          record{.displayTitle = "Test Title",
                 .serial = serial,
                 .shortId = "test1",
                 .executableSize = exe.size(),
                 .expectedDigest = digest,
                 .entry = kEntry,
                 .globalPointer = 0,
                 .textAddress = kTextAddress,
                 .textSize = static_cast<std::uint32_t>(exe.size() - psx::testing::kExeHeaderBytes),
                 .stackAddress = kStack,
                 .stackOffset = 0,
                 .discEnvVar = kDiscVariable.data(),
                 .discFile = serial} {}
    TestTitle(const TestTitle&) = delete;
    TestTitle& operator=(const TestTitle&) = delete;
};

// Asked for the title's disc variable, it names the image the test chose; there is no drop-in.
class TestDiscHost final : public psx::cd::DiscHost {
public:
    std::string image;
    std::string setting(std::span<const std::string_view> names) const override {
        return !names.empty() && names[0] == kDiscVariable ? image : std::string();
    }
    bool findDropIn(char*, std::size_t) const override { return false; }
};

}  // namespace provision_test
