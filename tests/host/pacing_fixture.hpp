/*
 * Joins a real present clock and frame pacer to a sink that records and a clock that does not
 * wait. The pacer reaches the present clock, which calls the sink, and a test then reads the
 * sink's counters and event list and the clock's list of sleeps. Each PacingMachine owns its
 * hardware, clock and sink, so tests do not affect one another.
 */
#pragma once
// A machine with the present clock and the frame pacer of a Game, on a clock the test owns.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/pacing/frame_pacer.hpp"
#include "host/pacing/present_clock.hpp"
#include "machine/game_hardware.hpp"
#include "machine/perf/cadence_stats.hpp"
#include "tests/host/fake_clock.hpp"

namespace host_test {

// Counts what the present clock asks of the presentation side.
class CountingSink final : public psx::host::PresentSinkFace {
public:
    void updateOverlay() override {
        ++overlayUpdates;
        events.emplace_back("overlay");
    }
    void buildPresent(const psx::host::DisplayGeometry& area, const psx::host::PresentVertical& vertical) override {
        lastArea = area;
        lastVertical = vertical;
        ++built;
        pictureBuilt = true;
    }
    // A picture counts as shown when its turn finishes, not when it is built. Two builds in one
    // turn therefore raise built by 2 and shown by 1, and a turn without a build shows nothing.
    void finishTurn() override {
        if (pictureBuilt) {
            ++shown;
            events.emplace_back("shown");
        }
        pictureBuilt = false;
    }
    void drawPanes(std::span<const psx::host::PaneRecord> panes) override {
        events.emplace_back("panes");
        drawnPanes.assign(panes.begin(), panes.end());
    }
    void showIfLive() override { ++redrawn; }
    void onPresent() override { ++captured; }
    bool gpuShot(const std::string& path) override {
        events.push_back("gpu shot " + path);
        return true;
    }
    bool presentShot(const std::string& path) override {
        events.push_back("present shot " + path);
        return true;
    }
    void armPresentSequence(std::int32_t, std::string) override {}
    // The path and area are recorded even when dumpsWritten is false, so a test can simulate a
    // failed write and still see what was tried.
    bool dumpGpuFrame(const std::string& path, const psx::host::DisplayGeometry& area) override {
        events.push_back("dump " + path);
        dumps.push_back(path);
        dumpAreas.push_back(area);
        return dumpsWritten;
    }
    std::uint64_t presentedPictures() const override { return static_cast<std::uint64_t>(shown); }

    int overlayUpdates = 0;
    int built = 0;
    int shown = 0;
    int redrawn = 0;
    int captured = 0;
    bool pictureBuilt = false;
    psx::host::DisplayGeometry lastArea;
    psx::host::PresentVertical lastVertical;
    std::vector<std::string> dumps;
    std::vector<psx::host::DisplayGeometry> dumpAreas;
    bool dumpsWritten = true;
    // What was shown, updated and drawn, in order.
    std::vector<std::string> events;
    std::vector<psx::host::PaneRecord> drawnPanes;
};

// Member order matters here: present is built from hw, sink, clock and cadence, and pacer from
// clock, present, cadence and unpaced, so each must come after what it uses. Destruction runs the
// other way round.
struct PacingMachine {
    explicit PacingMachine(psx::Core::GpuFactory makeGpu = nullptr) : hw(psx::makeGameHardware(nullptr, makeGpu)) {
        // Milliseconds. Expected deadlines in the tests count from this start, such as 1016.7177
        // for the first NTSC field.
        clock.now = 1000.0;
    }

    psx::Core& core() { return hw->core; }

    std::unique_ptr<psx::GameHardware> hw;
    FakeClock clock;
    CountingSink sink;
    psx::host::CadenceStats cadence;
    psx::host::PresentClock present{hw->core, sink, clock, cadence};
    bool unpaced = false;
    psx::host::FramePacer pacer{clock, present, cadence, unpaced};
};

}  // namespace host_test
