// The check of a chosen disc image: the title's own image passes; anything else is named by its
// file name with the reason.
#include "provision/setup/chosen_disc.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/machine/log_capture.hpp"
#include "tests/provision/test_title.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/support_disc/suite_disc_test.hpp"

namespace {

using provision_test::TestTitle;

class ChosenDisc : public psx::testing::SuiteDiscTest<ChosenDisc> {
public:
    static psx::testing::DiscSpec discSpec() {
        psx::testing::DiscSpec spec;
        spec.files = {{"TEST_000.01", TestTitle(false).exe}};
        return spec;
    }

protected:
    void SetUp() override { ASSERT_TRUE(fixture && fixture->ok); }
    std::string check(const psx::host::TitleIdentity& record, const std::filesystem::path& path) {
        std::string answer;
        machine_test::captureLog("", [&] { answer = psx::host::check_chosen_disc(record, path); });
        return answer;
    }

    TestTitle title_{true};
    ScratchDir dir_{"chosen-disc"};
};

TEST_F(ChosenDisc, TheTitlesImageIsAcceptedAndAnyOtherFileIsNamedWithTheReason) {
    EXPECT_EQ(check(title_.record, fixture->chd), "");

    ScratchDir::put(dir_ / "notes.chd", "not an image at all");
    EXPECT_EQ(check(title_.record, dir_ / "notes.chd"), "notes.chd is not a CHD disc image");
    EXPECT_EQ(check(title_.record, dir_ / "absent.chd"), "absent.chd is not a CHD disc image");
    // The setup takes a folder in place, so one reaches the check as well.
    std::filesystem::create_directory(dir_ / "folder.chd");
    EXPECT_EQ(check(title_.record, dir_ / "folder.chd"), "folder.chd is not a CHD disc image");

    // A CHD that does not hold the title's executable: another game's disc.
    psx::host::TitleIdentity other = title_.record;
    other.discFile = "ABSENT.EXE";
    EXPECT_EQ(check(other, fixture->chd), fixture->chd.filename().string() +
                                              " is not Test Title (TEST_000.01): cannot read 'ABSENT.EXE' from the disc");
}

}  // namespace
