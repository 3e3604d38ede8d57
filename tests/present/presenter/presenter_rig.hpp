/*
 * Lets a test drive a frame presenter commit by commit and see both what it asked of its
 * surroundings and what reached the screen. The fakes return whatever the test put in their public
 * fields and log the calls they get. A record is copied into one of the presenter's free slots and
 * presented; the present clock then writes a log line per picture, which is captured and parsed
 * into plain structures. A test sets up the fakes, lets fields pass on the machine's clock, and
 * commits inside shownDuring, which flushes pending pictures before the log is read.
 */
#pragma once
// A frame presenter on a machine of its own with a present clock and pacer on a clock the test
// owns, a title runtime whose answers the test sets, a recording in-between replay and owner
// journal, and hand-made records committed straight into the presenter's slots. What the
// present clock was handed is read back from its present-sequence lines.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/pacing/present_clock.hpp"
#include "machine/game_hardware.hpp"
#include "present/presenter/frame_presenter.hpp"
#include "titles/runtime/in_between_replay.hpp"
#include "present/record/record_tap.hpp"
#include "tests/host/pacing_fixture.hpp"
#include "tests/machine/log_capture.hpp"
#include "titles/runtime/game_runtime.hpp"

namespace presenter_test {

using psx::present::FramePresenter;
using psx::present::FrameRecord;
using psx::present::RecordEntry;
using psx::present::RecordPrimitive;
using psx::present::VramRect;

// Makes in-between records on request without replaying anything. The test decides through the
// fields which sequences have in-betweens, which intervals match and whether a request is refused.
class FakeReplay final : public psx::game::InBetweenReplay {
public:
    void noteRecord(psx::Core&, std::uint64_t sequence, bool) override { noted.push_back(sequence); }
    bool hasInBetweens(std::uint64_t sequence) const override { return made.contains(sequence); }
    // The two sequence numbers are ignored: either each interval matches or just the one length
    // set in `interval`.
    bool matchesInterval(std::uint64_t, std::uint64_t, std::int32_t fields) const override {
        return matchesAnyInterval || fields == interval;
    }
    FrameRecord* inBetween(const FrameRecord& current, const FrameRecord& previous, std::int32_t k,
                                 std::span<const std::uint16_t>) override {
        // Logged before the refusal is looked at, so a test also sees the requests that came back
        // null.
        asked.push_back({current.sequence, previous.sequence, k});
        if (refuse) return nullptr;
        // References to the elements of a std::map stay valid while others are inserted, so a
        // pointer returned earlier survives later requests. Asking again for the same sequence and
        // step returns the same record.
        FrameRecord& record = records[{current.sequence, k}];
        // The number tells where the record came from: step 2 of record 7 becomes 7002. This is
        // unambiguous while k stays below 1000.
        record.sequence = 1000 * current.sequence + static_cast<std::uint64_t>(k);
        return &record;
    }
    void machineStateLoaded() override { ++resets; }
    std::optional<float> replayT() const override { return std::nullopt; }

    struct Ask {
        std::uint64_t current, previous;
        std::int32_t k;
        bool operator==(const Ask&) const = default;
    };
    std::set<std::uint64_t> made;
    std::int32_t interval = 0;
    bool matchesAnyInterval = true;
    bool refuse = false;
    std::vector<std::uint64_t> noted;
    std::vector<Ask> asked;
    int resets = 0;
    std::map<std::pair<std::uint64_t, std::int32_t>, FrameRecord> records;
};

// Keeps the screen keys and the rows in two separate lists. The order within each is that of the
// calls, but the order between a key and a row is not recorded.
class FakeJournal final : public psx::debug::OwnerJournalPort {
public:
    void selectScreen(psx::Core&, std::uint64_t key) override { screens.push_back(key); }
    void addRow(psx::Core&, const psx::debug::OwnerNote& note, bool lost) override { rows.push_back({note, lost}); }

    std::vector<std::uint64_t> screens;
    std::vector<std::pair<psx::debug::OwnerNote, bool>> rows;
};

// Each answer comes from a field that the test can change between two commits. The replay and
// classifier pointers are not owned and may be null, which is how they start.
class FakeRuntime final : public psx::game::GameRuntime {
public:
    psx::game::TitleDebugMenu* debugMenu() override { return nullptr; }
    void install(psx::game::TitleMachine&) override {}
    bool pairsFrames(psx::Core&, const FrameRecord& record, std::uint32_t) override {
        return cuts.contains(record.sequence);
    }
    psx::game::InBetweenReplay* replayState(psx::Core&) override { return replay; }
    std::uint64_t screenKey(psx::Core&) const override { return screen; }
    // The span points into `fonts`, so a change to that vector can invalidate a span handed out
    // before.
    std::span<const psx::game::OutlineFont> hudGlyphs(psx::Core&) const override { return fonts; }
    const psx::game::OutlineGlyphs* outlineGlyphs(psx::Core&) const override { return classifier; }

    std::vector<psx::game::OutlineFont> fonts;
    const psx::game::OutlineGlyphs* classifier = nullptr;
    std::set<std::uint64_t> cuts;
    psx::game::InBetweenReplay* replay = nullptr;
    std::uint64_t screen = 0;
};

// One picture as the present clock showed it.
struct Shown {
    std::uint64_t fence = 0;
    // The sequence fields start at -1, which keeps a missing key apart from sequence 0.
    std::int64_t shown = -1;
    std::int64_t from = -1;
    float t = 0;
    std::int32_t span = 0;
    std::uint32_t fields[2] = {0, 0};
    bool composed = false;
    bool cut = false;
    double due = 0;
};

// Turns each present-sequence line into one picture, in the order of the log. Keys it does not
// know are skipped, while a known numeric key with a value that is no number makes the conversion
// throw and so fails the test.
inline std::vector<Shown> parseShown(const std::string& log) {
    std::vector<Shown> pictures;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("[presentseq] ");
        // The captured log also holds the verdict lines, which are passed over here.
        if (at == std::string::npos) continue;
        Shown picture;
        // The tag "[presentseq] " with its trailing blank is 13 characters long; a change to the
        // tag has to change this number too.
        std::istringstream words(line.substr(at + 13));
        for (std::string word; words >> word;) {
            const std::size_t eq = word.find('=');
            const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
            if (key == "fence") picture.fence = std::stoull(value);
            else if (key == "shown") picture.shown = std::stoll(value);
            else if (key == "from") picture.from = std::stoll(value);
            else if (key == "t") picture.t = std::stof(value);
            else if (key == "n") picture.span = std::stoi(value);
            else if (key == "fields") {
                // The value has the form a/b. std::stoul stops at the slash, so "10/12" gives 10
                // here and the part after the slash gives 12 below.
                picture.fields[0] = static_cast<std::uint32_t>(std::stoul(value));
                picture.fields[1] = static_cast<std::uint32_t>(std::stoul(value.substr(value.find('/') + 1)));
            } else if (key == "composed") picture.composed = value == "true";
            else if (key == "cut") picture.cut = value == "true";
            else if (key == "due") picture.due = std::stod(value);
        }
        pictures.push_back(picture);
    }
    return pictures;
}

class PresenterRig {
public:
    PresenterRig() : machine(psx::present::makeRecordedGpuDevice) {
        // The runtime is attached before any record is presented, because the machine starts
        // without this fake and its answers would otherwise play no part.
        core().runtime = &runtime;
        // A 320 x 240 display at the top left of VRAM.
        core().gpu()->writeGp1(0x08000001, 0);
        core().gpu()->writeGp1(0x05000000, 0);
        core().gpu()->writeGp1(0x07000000 | 16u | 256u << 10, 0);
        presenter.journal = &journal;
    }

    psx::Core& core() { return machine.core(); }

    // Taken from the machine's current display registers at each call and cut to VRAM, so it
    // follows a test that writes the registers again.
    VramRect display() {
        const psx::host::DisplayGeometry area = psx::host::display_geometry(core(), 0);
        return psx::present::clampToVram(area.x, area.y, area.width, area.height);
    }

    // Display fields pass on the machine's clock.
    void pass(std::uint32_t fields) {
        machine.hw->timing.advanceFields(fields, 1, machine.hw->timing.fieldRate());
    }
    std::uint64_t now() { return machine.hw->timing.fieldsElapsed(); }

    // A record with one triangle drawn in a drawing area over the display, `shift` pixels right.
    FrameRecord drawing(std::uint64_t sequence, std::optional<std::uint32_t> startField = std::nullopt,
                        std::int32_t shift = 0) {
        const VramRect area = display();
        RecordPrimitive triangle;
        triangle.command = 0x20;
        triangle.vertexCount = 3;
        triangle.vertices[0] = {.x = 10 + shift, .y = 10};
        triangle.vertices[1] = {.x = 60 + shift, .y = 10};
        triangle.vertices[2] = {.x = 10 + shift, .y = 60};
        triangle.drawState.areaX0 = area.x0;
        triangle.drawState.areaY0 = area.y0;
        // The rectangle's right and bottom edges are exclusive while the drawing area's are
        // inclusive: a display that ends at 320 needs 319 here. An area one column wider or
        // narrower would no longer count as spanning the display.
        triangle.drawState.areaX1 = area.x1 - 1;
        triangle.drawState.areaY1 = area.y1 - 1;
        FrameRecord record;
        record.sequence = sequence;
        record.entries.push_back({triangle});
        record.startField = startField;
        return record;
    }

    // Puts the record into a free slot and presents it as a commit over `fields` fields would.
    FrameRecord& commit(const FrameRecord& record, std::uint32_t fields) {
        FrameRecord& slot = presenter.freeSlot();
        // The contents are copied, so the caller's record can be reused. The reference returned is
        // to the presenter's slot, whose contents last only until the slot is handed out again.
        slot = record;
        presenter.present(core(), slot, fields);
        return slot;
    }

    // The commits' pictures as the present clock showed them, the last one included; the
    // whole log with the presenter's verdict lines stays in `lastLog`.
    template <class F>
    std::vector<Shown> shownDuring(F&& body) {
        lastLog = machine_test::captureLog("presentseq,verdict", [&] {
            body();
            // Pictures still waiting are shown while the capture is running. Done after it, their
            // lines would be missing from the log and the last commit would seem never to have
            // been shown.
            machine.present.flushDue();
        });
        return parseShown(lastLog);
    }

    FakeRuntime runtime;
    host_test::PacingMachine machine;
    std::int32_t interpolation = 0;
    // Members are constructed in the order of declaration, so the machine and the interpolation
    // setting have to stand above the presenter that is built from them.
    FramePresenter presenter{machine.present, machine.pacer, interpolation};
    FakeJournal journal;
    std::string lastLog;
};

}  // namespace presenter_test
