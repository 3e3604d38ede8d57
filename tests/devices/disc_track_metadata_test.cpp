/*
 * Feeds single track descriptions to parseTrackMetadata and checks the TrackRecord it fills. The
 * running position is threaded from call to call: it begins at -150 for the first track, and a
 * successful parse moves it to the end of that track, where the next one continues. The boolean
 * argument selects between the short text and the one with pregap and postgap fields. A refused
 * text must leave the position and the record as they were.
 */
#include <gtest/gtest.h>

#include <string>

#include "devices/cd/disc.hpp"

namespace psx::cd {
namespace {

TEST(DiscTrackMetadata, ShortFormFirstTrackStartsAtZeroBehindTheTwoSecondPregap) {
    // The position starts 150 frames before zero. The first track gets a pregap of 150 although
    // its text names none, so it starts at -150 + 150 = 0 and ends at 1000.
    std::int32_t running = -150;
    TrackRecord track{};
    // Seeded with the type that is not expected, so the check proves it was written.
    TrackType type = TrackType::Audio;
    ASSERT_TRUE(parseTrackMetadata("TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:1000", false, running, track, &type));
    EXPECT_EQ(track.number, 1);
    EXPECT_EQ(track.start, 0);
    EXPECT_EQ(track.frames, 1000);
    EXPECT_EQ(track.pregap, 150);
    EXPECT_EQ(track.storedPregap, 0);
    EXPECT_EQ(track.postgap, 0);
    EXPECT_EQ(type, TrackType::Mode2Raw);
    EXPECT_EQ(running, 1000);
}

TEST(DiscTrackMetadata, StoredPregapOfASecondTrackMovesItsStartBehindTheGap) {
    std::int32_t running = -150;
    TrackRecord first{}, second{};
    // The type pointer is left out here; it is optional.
    ASSERT_TRUE(parseTrackMetadata(
        "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:500 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0", true, running,
        first));
    TrackType type = TrackType::Mode2Raw;
    // Tabs, line ends and doubled spaces all pass as separators. The 150 pregap frames are counted
    // inside FRAMES, so 1000 - 150 = 850 remain; the track starts at 500 + 150 = 650 and ends at
    // 1500.
    ASSERT_TRUE(parseTrackMetadata(
        "\tTRACK:2\r\nTYPE:AUDIO  SUBTYPE:NONE FRAMES:1000 PREGAP:150 PGTYPE:VAUDIO PGSUB:RW POSTGAP:0\n", true,
        running, second, &type));
    EXPECT_EQ(second.number, 2);
    EXPECT_EQ(second.storedPregap, 150);
    // The gap is reported in one of the two pregap fields, never in both in these tests.
    EXPECT_EQ(second.pregap, 0);
    EXPECT_EQ(second.frames, 850);
    EXPECT_EQ(second.start, first.start + first.frames + 150);
    EXPECT_EQ(type, TrackType::Audio);
    EXPECT_EQ(running, second.start + 850);
}

TEST(DiscTrackMetadata, UnstoredPregapAndPostgapOfALaterTrack) {
    std::int32_t running = 1000;
    TrackRecord track{};
    // This gap lies outside FRAMES, so all 300 frames stay and the start moves from 1000 to 1150.
    // The postgap does not change the start or the length, but it pushes the next track back.
    ASSERT_TRUE(parseTrackMetadata(
        "TRACK:3 TYPE:AUDIO SUBTYPE:NONE FRAMES:300 PREGAP:150 PGTYPE:MODE1 PGSUB:NONE POSTGAP:75", true, running,
        track));
    EXPECT_EQ(track.start, 1150);
    EXPECT_EQ(track.pregap, 150);
    EXPECT_EQ(track.storedPregap, 0);
    EXPECT_EQ(track.postgap, 75);
    EXPECT_EQ(running, 1150 + 75 + 300);
}

TEST(DiscTrackMetadata, RefusedTextsChangeNothing) {
    const std::string tail = " PGTYPE:MODE1 PGSUB:NONE POSTGAP:0";
    const struct {
        const char* why;
        std::string text;
        bool extended;
    } cases[] = {
        {"mode 1 track", "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:10", false},
        {"subcode", "TRACK:1 TYPE:MODE2_RAW SUBTYPE:RW FRAMES:10", false},
        {"track 0", "TRACK:0 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:10", false},
        {"track 100", "TRACK:100 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:10", false},
        {"no frames", "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:0", false},
        {"negative frames", "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:-5", false},
        {"frames not a number", "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:12x", false},
        {"frames beyond 32 bits", "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:99999999999", false},
        {"key without value", "TRACK:1 TYPE: SUBTYPE:NONE FRAMES:10", false},
        {"fields out of order", "TYPE:MODE2_RAW TRACK:1 SUBTYPE:NONE FRAMES:10", false},
        {"cut short", "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE", false},
        {"empty", "", false},
        {"extended fields missing", "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:10", true},
        {"negative pregap", "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:10 PREGAP:-1" + tail, true},
        {"negative postgap", "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:10 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:-1",
         true},
        {"no PGSUB", "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:10 PREGAP:0 PGTYPE:MODE1 POSTGAP:0", true},
        {"stored pregap longer than the track",
         "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:100 PREGAP:150 PGTYPE:VAUDIO PGSUB:RW POSTGAP:0", true},
        {"end beyond 2^31", "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:2147483000 PREGAP:0" + tail, true},
    };
    for (const auto& c : cases) {
        // Starting at 1000 matters to the last case: 1000 + 2147483000 is 2147484000, above the
        // signed 32-bit limit of 2147483647, although FRAMES alone would fit.
        std::int32_t running = 1000;
        TrackRecord track{};
        // A marker that none of the texts contains: a parser that filled the record before finding
        // the fault would overwrite it.
        track.number = 42;
        EXPECT_FALSE(parseTrackMetadata(c.text, c.extended, running, track)) << c.why;
        EXPECT_EQ(running, 1000) << c.why;
        EXPECT_EQ(track.number, 42) << c.why;
    }
}

}  // namespace
}  // namespace psx::cd
