// The catalog's three records must describe executables the loader accepts: an executable made
// from a record's own header values is identified as that title.

#include <gtest/gtest.h>

#include <vector>

#include "provision/exe_identity.hpp"
#include "provision/orvik_titles.hpp"
#include "tests/support_exe/psx_exe_writer.hpp"

namespace provision_test {
namespace {

TEST(OrvikTitles, EachRecordDescribesAnExecutableThatIsIdentifiedAsItsTitle) {
    const std::span<const psx::host::TitleIdentity> titles = psx::host::orvik_titles();
    ASSERT_EQ(titles.size(), 3u);
    const char* const serials[] = {"TVRA_310.41", "TVRA_310.52", "TVRA_310.63"};
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const psx::host::TitleIdentity& title = titles[i];
        EXPECT_EQ(title.serial, serials[i]);
        EXPECT_EQ(title.discFile, title.serial);
        EXPECT_EQ(title.executableSize, title.textSize + psx::testing::kExeHeaderBytes) << title.serial;
        const std::vector<std::uint8_t> exe = psx::testing::makePsxExe(
            {.entry = title.entry,
             .gp = title.globalPointer,
             .textAddress = title.textAddress,
             .stackBase = title.stackAddress,
             .stackOffset = title.stackOffset},
            std::vector<std::uint8_t>(title.textSize, 0));
        const psx::host::ExeIdentity verdict = psx::host::check_exe_identity(title.serial, exe, titles);
        EXPECT_EQ(verdict.kind, psx::host::ExeVerdict::Identified) << verdict.message;
        EXPECT_EQ(verdict.index, i);
    }
}

}  // namespace
}  // namespace provision_test
