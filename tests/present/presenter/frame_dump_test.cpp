// The 60 fps frame dump: numbered shots while its debug channel is on, from the fence the
// setting names, stopping once at the cap.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/config/knob_test_support.hpp"
#include "tests/present/presenter/presenter_rig.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

using namespace presenter_test;

// Collects the paths the presenter hands to `gpuShot` and compares them with the expected names,
// without writing an image. The hook also checks that the parent directory exists by the time it
// is called. `commits` runs with the dump channel captured, and a commit made outside such a
// capture stands for the channel being off. A name holds the fence, a running count from zero and
// `real` or `interp`.
struct DumpRig : PresenterRig {
    DumpRig() {
        presenter.gpuShot = [this](const std::string& path) {
            shots.push_back(path);
            EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(path).parent_path())) << path;
        };
    }
    // `count` plain commits with the dump channel on; the log of the run.
    std::string commits(int count) {
        return machine_test::captureLog("fps60dump", [&] {
            for (int i = 0; i < count; ++i) commit(drawing(static_cast<std::uint64_t>(i) + 1), 1);
        });
    }
    std::vector<std::string> shots;
};

TEST(FrameDump, StopsAtItsCapWithOneLine) {
    ScratchDir scratch("framedump");
    const InDirectory inside(scratch.path());
    DumpRig rig;
    const std::string log = rig.commits(605);
    ASSERT_EQ(rig.shots.size(), 600u);
    EXPECT_EQ(rig.shots.front(), "scratch/framedump/f000001_0000_real.png");
    // The count starts at zero, so the 600th shot is number 0599, and commits 601 to 605 add none.
    EXPECT_EQ(rig.shots.back(), "scratch/framedump/f000600_0599_real.png");
    EXPECT_EQ(machine_test::countOf(log, "cap (600 files) reached, capture stopped"), 1u) << log;
    // -1 marks a capture that has stopped at its cap, as distinct from 0, a count not yet begun.
    EXPECT_EQ(rig.presenter.dumpCount, -1);
}

TEST(FrameDump, StartsAtTheFenceTheSettingNamesAndNotWhileItsChannelIsOff) {
    ScratchDir scratch("framedump");
    const InDirectory inside(scratch.path());
    const knob_test::RuntimeKnob from("TANDREL_FPS60_DUMP_FROM", "4");
    DumpRig rig;
    rig.commits(5);
    // The count begins with the first shot taken, not the first commit, so fence 4 carries number
    // 0000.
    EXPECT_EQ(rig.shots, (std::vector<std::string>{"scratch/framedump/f000004_0000_real.png",
                                                    "scratch/framedump/f000005_0001_real.png"}));
    // With the channel off nothing is written and the count starts afresh.
    rig.commit(rig.drawing(6), 1);
    EXPECT_EQ(rig.shots.size(), 2u);
    EXPECT_EQ(rig.presenter.dumpCount, 0);
}

TEST(FrameDump, InterpolatedPicturesAreNamedAsSuch) {
    ScratchDir scratch("framedump");
    const InDirectory inside(scratch.path());
    DumpRig rig;
    rig.interpolation = 1;
    rig.pass(16);
    machine_test::captureLog("fps60dump", [&] {
        for (std::uint64_t sequence = 1; sequence <= 2; ++sequence) {
            rig.pass(2);
            rig.commit(rig.drawing(sequence, static_cast<std::uint32_t>(rig.now())), 2);
        }
    });
    // Both pictures of the second commit carry fence 2, and the running count keeps their names
    // apart.
    EXPECT_EQ(rig.shots, (std::vector<std::string>{"scratch/framedump/f000001_0000_real.png",
                                                    "scratch/framedump/f000002_0001_interp.png",
                                                    "scratch/framedump/f000002_0002_real.png"}));
}

}  // namespace
