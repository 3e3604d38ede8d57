/*
 * Converts the words of one coverage case into record entries and packs those entries into a
 * FrameRecord. recordOf chooses a branch by opcode and takes the draw state and the CLUT from the
 * DeviceRun, so the case has to be run on the device before its record can be built. Its result
 * keeps the upload pixels and the CLUT beside the entries; frameRecordOf appends both to the
 * record, which gives a textured primitive the index of its CLUT.
 */
#pragma once
// A command of a coverage case turned into frame-record entries the way the tap turns it: the
// words decoded, the draw state the device holds after the command stamped on, a poly-line cut
// into its segments, an upload with its pixels.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "present/record/command_decode.hpp"
#include "present/record/frame_record.hpp"
#include "present/record/frame_record.hpp"
#include "tests/present/coverage_support.hpp"

namespace coverage_test {

struct RecordedCommand {
    std::vector<psx::present::RecordEntry> entries;
    std::vector<std::uint16_t> uploadPixels;  // of the one upload entry, row-major
    std::vector<std::uint16_t> clut;          // the CLUT of a textured primitive
};

// One record holding the command's entries, textured primitives with their CLUT.
inline psx::present::FrameRecord frameRecordOf(const RecordedCommand& recorded) {
    using namespace psx::present;
    FrameRecord record;
    record.restart(1, true);
    // Copies the entry, because clutIndex is written below and the recorded command must stay as
    // it was.
    for (RecordEntry entry : recorded.entries) {
        if (RecordUpload* upload = std::get_if<RecordUpload>(&entry.value)) {
            record.appendUpload(*upload, recorded.uploadPixels);
            continue;
        }
        if (RecordPrimitive* primitive = entry.primitive(); primitive != nullptr && primitive->textured) {
            // A texDepth of 0 takes a 16-entry CLUT and other depths take 256 entries; first()
            // requires recorded.clut to hold at least that many.
            const std::size_t entries = primitive->drawState.texDepth != 0 ? 256 : 16;
            primitive->clutIndex = record.appendClut(std::span(recorded.clut).first(entries));
        }
        record.append(entry);
    }
    return record;
}

inline std::vector<psx::present::RecordPrimitive> polylineSegments(std::span<const std::uint32_t> words) {
    using namespace psx::present;
    const bool gouraud = (words[0] & 0x10000000) != 0;
    std::vector<RecordPrimitive> segments;
    std::array<RecordVertex, 2> ends = decodeLineVertices(words, {});
    segments.push_back(makeLineEntry(words[0], ends[0], ends[1]));
    // Flat: word 0 is the command and words 1 and 2 are positions, so the third vertex starts at
    // 3. Gouraud puts a colour word between the two positions, so there it starts at 4.
    std::size_t next = gouraud ? 4 : 3;
    const std::size_t stride = gouraud ? 2 : 1;
    // The terminator test looks at the word where a vertex would start, which for gouraud is the
    // colour word; 0x55555555 and 0x50005000 both match.
    while (next < words.size() && (words[next] & 0xF000F000) != 0x50005000) {
        const std::optional<std::size_t> colourWord = gouraud ? std::optional<std::size_t>(next) : std::nullopt;
        const std::size_t positionWord = gouraud ? next + 1 : next;
        if (positionWord >= words.size()) break;
        const RecordVertex vertex = decodePolylineVertex(words, {}, colourWord, positionWord, ends[1]);
        segments.push_back(makeLineEntry(words[0], ends[1], vertex));
        // The end of this segment starts the next one, so n vertices give n - 1 segments.
        ends[1] = vertex;
        next += stride;
    }
    return segments;
}

inline RecordedCommand recordOf(const CoverageCase& c, const DeviceRun& run) {
    using namespace psx::present;
    DrawState state;
    state.copyFrom(run.snapshot.drawState);
    const DrawFlags flags = drawFlagsOf(run.snapshot);
    const std::span<const std::uint32_t> words = c.command;
    const std::uint32_t opcode = opcodeOf(words[0]);
    RecordedCommand recorded;
    auto stamp = [&](RecordPrimitive primitive) {
        state.applyTo(flags, primitive);
        primitive.command = static_cast<std::uint8_t>(opcode);
        if (primitive.textured) recorded.clut.assign(run.clut.begin(), run.clut.end());
        recorded.entries.push_back(RecordEntry{primitive});
    };
    if (opcode == 0x02) {
        recorded.entries.push_back(RecordEntry{makeFillEntry(words, state)});
    } else if (opcode >= 0x80 && opcode <= 0x9F) {
        recorded.entries.push_back(RecordEntry{makeCopyEntry(words, {}, state)});
    } else if (opcode >= 0xA0 && opcode <= 0xBF) {
        RecordUpload upload{.x = static_cast<std::int32_t>(words[1] & 0x3FF),
                            .y = static_cast<std::int32_t>((words[1] >> 16) & 0x1FF),
                            .width = static_cast<std::int32_t>(uploadSide(words[2] & 0xFFFF, 1024)),
                            .height = static_cast<std::int32_t>(uploadSide(words[2] >> 16, 512)),
                            .maskSet = state.maskSet,
                            .maskCheck = state.maskCheck};
        for (std::size_t i = 3; i < words.size(); ++i) {
            recorded.uploadPixels.push_back(static_cast<std::uint16_t>(words[i]));
            recorded.uploadPixels.push_back(static_cast<std::uint16_t>(words[i] >> 16));
        }
        // Words carry pixels in pairs: a 3 x 1 upload arrives as two words, four pixels, and the
        // spare fourth is dropped here.
        recorded.uploadPixels.resize(static_cast<std::size_t>(upload.width) * static_cast<std::size_t>(upload.height));
        recorded.entries.push_back(RecordEntry{upload});
    } else if ((words[0] & 0xE8000000) == 0x48000000) {
        // Bits 31-29 equal to 010 with bit 27 set select a poly-line, such as 0x48 or 0x58; a
        // single line, 0x40, goes on to decodePrimitive.
        for (const RecordPrimitive& segment : polylineSegments(words)) stamp(segment);
    } else if (const std::optional<RecordPrimitive> primitive = decodePrimitive(words, {})) {
        stamp(*primitive);
    }
    return recorded;
}

}  // namespace coverage_test
