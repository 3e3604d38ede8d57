// Guest RAM snapshots: the RAM and scratchpad files of one snapshot, and the schedule of session
// steps that the settings give, with its cap.

#include "host/capture/snap_schedule.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/capture/ram_snapshot.hpp"
#include "machine/core.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using knob_test::RuntimeKnob;
using machine_test::captureLog;
using machine_test::countOf;

class RamSnapshot : public testing::Test {
protected:
    void SetUp() override {
        // The low byte of i * 13 repeats every 256 bytes; the second term adds one for each
        // 4096-byte block. Byte 0 is 0 and byte 4096 is 1, so a block written at its neighbour's
        // place does not compare equal.
        for (std::size_t i = 0; i < core_->ram.size(); ++i) core_->ram[i] = static_cast<std::uint8_t>(i * 13 + i / 4096);
        // Counts down from 255, so the scratchpad's bytes cannot pass for the start of the RAM,
        // which begins with 0 and 13.
        for (std::size_t i = 0; i < core_->scratchpad.size(); ++i) core_->scratchpad[i] = static_cast<std::uint8_t>(~i);
    }
    std::string contents(const fs::path& path) const { return ScratchDir::contents(path); }
    std::string ram() const { return {core_->ram.begin(), core_->ram.end()}; }
    std::string scratchpad() const { return {core_->scratchpad.begin(), core_->scratchpad.end()}; }

    std::unique_ptr<psx::Core> core_ = std::make_unique<psx::Core>();
    ScratchDir dir_{"ram-snapshot"};
};

TEST_F(RamSnapshot, TheRamAndTheScratchpadGoToThePathAndThePathWithSpadAppended) {
    // Neither deep nor down exists yet, so the snapshot has to create the missing parent
    // directories itself.
    const fs::path path = dir_ / "deep" / "down" / "snap.bin";
    const std::string log = captureLog("", [&] { EXPECT_TRUE(psx::debug::snapshotRam(*core_, path)); });
    EXPECT_EQ(countOf(log, "[snap] guest RAM -> " + path.string() + " (+ .spad)\n"), 1u) << log;
    EXPECT_EQ(contents(path).size(), 2'097'152u);
    EXPECT_EQ(contents(path), ram());
    EXPECT_EQ(contents(path.string() + ".spad").size(), 1'024u);
    EXPECT_EQ(contents(path.string() + ".spad"), scratchpad());
}

TEST_F(RamSnapshot, AFailedRamWriteSaysWhyAndLeavesTheScratchpadFileAlone) {
    ScratchDir::put(dir_ / "file", "in the way");
    fs::create_directories(dir_ / "directory.bin");
    // Stands for the scratchpad file of an earlier snapshot at the same path. The RAM is written
    // first and its failure ends the snapshot, so this text must survive; a new scratchpad beside
    // old RAM would be a mismatched pair.
    ScratchDir::put(dir_ / "directory.bin.spad", "earlier");
    const struct {
        const char* what;
        fs::path path;
    } rows[] = {
        {"a file where its directory must go", dir_ / "file" / "snap.bin"},
        {"a directory at the path", dir_ / "directory.bin"},
    };
    for (const auto& row : rows) {
        const std::string log = captureLog("", [&] { EXPECT_FALSE(psx::debug::snapshotRam(*core_, row.path)); });
        EXPECT_EQ(countOf(log, "[snap:error] "), 1u) << row.what << ": " << log;
        EXPECT_NE(log.find(row.path.string()), std::string::npos) << row.what << ": the write's error text: " << log;
        EXPECT_EQ(countOf(log, "guest RAM ->"), 0u) << row.what << ": " << log;
    }
    EXPECT_EQ(contents(dir_ / "directory.bin.spad"), "earlier");
    EXPECT_EQ(contents(dir_ / "file"), "in the way");
}

// The schedule writes below the working directory, which the test's scratch directory stands in for.
class SnapScheduleTest : public RamSnapshot {
protected:
    // Serves the steps in order; the log of it.
    std::string serve(std::uint32_t first, std::uint32_t last) {
        return captureLog("snap", [&] {
            for (std::uint32_t step = first; step <= last; ++step) schedule.service(*core_, step);
        });
    }
    std::vector<std::string> written() const {
        std::vector<std::string> names;
        // The schedule makes this directory only when it writes, and iterating a missing directory
        // would throw.
        if (!fs::exists(dir_ / "scratch" / "raw")) return names;
        for (const auto& entry : fs::directory_iterator(dir_ / "scratch" / "raw"))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no fixed order. The names are sorted as text, so expected lists
        // must be in text order too, not by step number.
        std::ranges::sort(names);
        return names;
    }

    // As a member of the derived class it is built after dir_ and destroyed before it, so the
    // directory exists for as long as this object does.
    InDirectory inside_{dir_.path()};
    // Built before the test body runs, which is early enough: it reads the settings at its first
    // service call, so knobs set in the body still count.
    psx::debug::SnapSchedule schedule;
};

TEST_F(SnapScheduleTest, APeriodWritesUpToTheDefaultCapAndThenWarnsForEachDueStep) {
    const RuntimeKnob every("TANDREL_SNAP_EVERY", "100");
    // Ten steps are due, 100 to 1000. The first eight use up the default cap, which leaves 900 and
    // 1000 to be warned about.
    const std::string log = serve(1, 1000);
    EXPECT_EQ(countOf(log, "[snap] scheduled 0 frame(s), every=100, max=8\n"), 1u) << log;
    std::vector<std::string> expected;
    for (const char* step : {"100", "200", "300", "400", "500", "600", "700", "800"})
        for (const char* suffix : {".bin", ".bin.spad"}) expected.push_back(std::string("snap_") + step + suffix);
    std::ranges::sort(expected);
    EXPECT_EQ(written(), expected);
    EXPECT_EQ(contents("scratch/raw/snap_300.bin"), ram());
    EXPECT_EQ(countOf(log, "[snap:warn] TANDREL_SNAP_MAX=8 reached; frame 900 (scheduled) not written\n"), 1u) << log;
    EXPECT_EQ(countOf(log, "[snap:warn] TANDREL_SNAP_MAX=8 reached; frame 1000 (scheduled) not written\n"), 1u) << log;
    EXPECT_EQ(schedule.written, 8u);
}

TEST_F(SnapScheduleTest, AStepIsSnappedOnceWhetherListedTwiceOrListedAndDue) {
    const RuntimeKnob at("TANDREL_SNAP_AT", "9, 5 5\t6");
    const RuntimeKnob every("TANDREL_SNAP_EVERY", "3");
    const std::string log = serve(0, 10);
    // The list is sorted but keeps the second 5; the repeat is dropped when the step is served.
    // Steps 0, 3, 6 and 9 are due by period and 5, 6 and 9 by list, five different steps in all.
    EXPECT_EQ(schedule.frames, (std::vector<std::uint32_t>{5, 5, 6, 9}));
    // Step 0 is a multiple of the period: the title selector's first frame is snapped.
    EXPECT_EQ(written(), (std::vector<std::string>{"snap_0.bin", "snap_0.bin.spad", "snap_3.bin", "snap_3.bin.spad",
                                                   "snap_5.bin", "snap_5.bin.spad", "snap_6.bin", "snap_6.bin.spad",
                                                   "snap_9.bin", "snap_9.bin.spad"}));
    EXPECT_EQ(countOf(log, "guest RAM -> "), 5u) << log;
}

TEST_F(SnapScheduleTest, ACapOfZeroOrLessWritesNothingAndWarnsAtEachDueStep) {
    // A negative cap is treated as zero, and the warning then names 0 instead of the text that was
    // set.
    for (const char* max : {"0", "-4"}) {
        const RuntimeKnob cap("TANDREL_SNAP_MAX", max);
        const RuntimeKnob at("TANDREL_SNAP_AT", "2 4");
        // A schedule keeps the settings of its first step, so each cap needs a new one; the
        // fixture's own would stay with the first.
        psx::debug::SnapSchedule fresh;
        const std::string log = captureLog("", [&] {
            for (std::uint32_t step = 1; step <= 4; ++step) fresh.service(*core_, step);
        });
        EXPECT_EQ(countOf(log, "[snap:warn] TANDREL_SNAP_MAX=0 reached; frame 2 (scheduled) not written\n"), 1u) << log;
        EXPECT_EQ(countOf(log, "[snap:warn] TANDREL_SNAP_MAX=0 reached; frame 4 (scheduled) not written\n"), 1u) << log;
        EXPECT_TRUE(written().empty()) << max;
    }
}

TEST_F(SnapScheduleTest, AFailedSnapshotIsNotRetriedAndDoesNotUseUpTheCap) {
    const RuntimeKnob at("TANDREL_SNAP_AT", "1 2 3");
    const RuntimeKnob cap("TANDREL_SNAP_MAX", "1");
    // A regular file where the directory must go makes the write at step 1 fail.
    ScratchDir::put("scratch", "in the way of scratch/raw");
    std::string log = serve(1, 1);
    EXPECT_EQ(countOf(log, "[snap:error] "), 1u) << log;
    EXPECT_EQ(schedule.written, 0u);
    fs::remove("scratch");
    // With the way clear, step 2 takes the single place that the failure left unused and step 3
    // meets the cap. Step 1 is not made up for, so no snap_1 file appears.
    log = serve(2, 3);
    EXPECT_EQ(written(), (std::vector<std::string>{"snap_2.bin", "snap_2.bin.spad"}));
    EXPECT_EQ(countOf(log, "[snap:warn] TANDREL_SNAP_MAX=1 reached; frame 3 (scheduled) not written\n"), 1u) << log;
}

TEST_F(SnapScheduleTest, TheSettingsAreReadOnceAtTheFirstStep) {
    {
        const RuntimeKnob at("TANDREL_SNAP_AT", "3");
        // Writes nothing, since step 1 is not listed, but arms the schedule while this knob still
        // holds 3.
        serve(1, 1);
    }
    const RuntimeKnob at("TANDREL_SNAP_AT", "4");
    const RuntimeKnob every("TANDREL_SNAP_EVERY", "2");
    // Had the settings been read again, steps 2 and 4 would be written and 3 would not; the single
    // snapshot of step 3 proves that the first reading holds.
    const std::string log = serve(2, 4);
    EXPECT_EQ(countOf(log, "scheduled "), 0u) << "armed once: " << log;
    EXPECT_EQ(written(), (std::vector<std::string>{"snap_3.bin", "snap_3.bin.spad"}));
}

}  // namespace
