#pragma once
// A machine for the in-between replay: a GPU device with the record tap, the machine's own field
// clock, and a hand-made draw section. The section builds one flat triangle whose x is the
// moving word of the title's one motion record, so every in-between shows where the motion was
// interpolated to; tests tell it to refuse at a chosen call, relink a second chain or mark what
// the title's classifiers will read.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "gpu/gpu_device.hpp"
#include "machine/core.hpp"
#include "machine/game_hardware.hpp"
#include "machine/perf/perf_phases.hpp"
#include "present/record/record_tap.hpp"
#include "titles/render/motion/field_interpolation.hpp"
#include "titles/render/motion/motion_records.hpp"
#include "titles/render/redraw/guest_redraw.hpp"
#include "titles/render/replay/draw_section_replay.hpp"
#include "titles/render/replay/replay_section.hpp"
#include "titles/orvik/hud_slide_native.hpp"
#include "titles/runtime/game_runtime.hpp"
#include "titles/runtime/outline_font.hpp"

namespace replay_test {

inline constexpr std::uint32_t kMotion = 0x80100000;   // the moving x
inline constexpr std::uint32_t kBuffers = 0x80110000;  // the section's own display buffers
inline constexpr std::uint32_t kBuffersEnd = 0x80110100;
inline constexpr std::uint32_t kHead = 0x80120000;     // the section's table head
inline constexpr std::uint32_t kRelinked = 0x80110040;  // a chain inside the buffers
inline constexpr std::uint32_t kUiFlag = 0x80130000;  // set by the section inside the redraw
inline constexpr std::uint32_t kEndLink = 0xFFFFFF;

// A flat triangle at (x, 10), (x + 20, 10), (x, 30).
inline std::array<std::uint32_t, 4> triangleWords(std::uint32_t x, std::uint32_t colour = 0x0000FF) {
    return {0x20000000 | colour, 10u << 16 | x, 10u << 16 | (x + 20), 30u << 16 | x};
}

inline psx::gpu::RecordEntry triangleEntry(std::int32_t x, std::uint32_t node) {
    psx::gpu::RecordPrimitive triangle;
    triangle.command = 0x20;
    triangle.vertexCount = 3;
    triangle.vertices[0] = {.x = x, .y = 10};
    triangle.vertices[1] = {.x = x + 20, .y = 10};
    triangle.vertices[2] = {.x = x, .y = 30};
    triangle.nodeAddress = node;
    return {triangle};
}

class TriangleSection final : public psx::game::ReplaySection {
public:
    std::uint64_t replay(psx::Core& core, psx::game::GuestRedraw& redraw) override {
        ts.push_back(orvik::inBetweenFraction(core));
        if (++calls == refuseAt) return 0;
        writeNode(redraw, kHead, triangleWords(core.read32(kMotion)));
        if (relink) {
            writeNode(redraw, kRelinked, triangleWords(200, 0x00FF00));
            replay_->noteRelinkedChain(kRelinked);
        }
        if (packetWords) writeNode(redraw, kHead, *packetWords);
        redraw.writeWord(kUiFlag, 1);
        return psx::game::kReplayedHead | kHead;
    }
    bool isOutside(std::uint32_t address) const override { return address < kBuffers || address >= kBuffersEnd; }
    bool keepsFieldStamp() const override { return keepsStamp; }

    static void writeNode(psx::game::GuestRedraw& redraw, std::uint32_t node, std::span<const std::uint32_t> words) {
        redraw.writeWord(node, static_cast<std::uint32_t>(words.size()) << 24 | kEndLink);
        for (std::size_t i = 0; i < words.size(); ++i)
            redraw.writeWord(node + 4 + 4 * static_cast<std::uint32_t>(i), words[i]);
    }

    psx::game::DrawSectionReplay* replay_ = nullptr;
    std::vector<std::optional<float>> ts;  // the fraction each replay saw, as the title reads it
    int calls = 0;
    int refuseAt = 0;  // 0: never
    bool relink = false;
    bool keepsStamp = false;
    std::optional<std::vector<std::uint32_t>> packetWords;  // the head node's packet instead
};

// What the title classifies reads a word the section sets inside the redraw only: the head's
// packet is cropped UI and text of font 2, and the picture is widened.
class FlagClassifier final : public psx::game::LiveClassifier, public psx::game::OutlineGlyphs {
public:
    std::array<std::int32_t, 4> widescreenInsets(psx::Core& core) override {
        return flagged(core) ? std::array<std::int32_t, 4>{54, 54, 96, 96} : std::array<std::int32_t, 4>{};
    }
    bool isCroppedUiPacket(psx::Core& core, std::uint32_t packet) override { return flagged(core) && packet == kHead; }
    const psx::game::OutlineGlyphs* outlineGlyphs(psx::Core& core) override {
        text_ = flagged(core);
        return this;
    }
    std::uint16_t classify(std::uint32_t packet) const override {
        return text_ && packet == kHead ? psx::game::kOutlineText | 2 : 0;
    }

private:
    static bool flagged(psx::Core& core) { return core.read32(kUiFlag) == 1; }
    bool text_ = false;
};

// The title's runtime answers the rig's replay, through which the title reads the fraction.
class ReplayRuntime final : public psx::game::GameRuntime {
public:
    void install(psx::game::TitleMachine&) override {}
    psx::game::TitleDebugMenu* debugMenu() override { return nullptr; }
    psx::game::InBetweenReplay* replayState(psx::Core&) override { return replay; }
    psx::game::InBetweenReplay* replay = nullptr;
};

struct ReplayRig {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware(nullptr, psx::present::makeRecordedGpuDevice);
    psx::Core& core = hw->core;
    std::int32_t fps60 = 1;
    psx::host::PerfPhases perf;
    TriangleSection section;
    std::array<psx::game::MotionField, 1> fields{{{0, static_cast<std::uint8_t>(psx::game::FieldKind::Int32)}}};
    std::array<psx::game::MotionRecordKind, 1> kinds{triangleKind(fields)};
    FlagClassifier classifier;
    psx::game::DrawSectionReplay replay{parts(), fps60, perf};
    ReplayRuntime runtime;
    std::vector<std::uint16_t> vram = std::vector<std::uint16_t>(0x80000);

    ReplayRig() {
        section.replay_ = &replay;
        runtime.replay = &replay;
        core.runtime = &runtime;
    }
    ~ReplayRig() { core.runtime = nullptr; }

    static psx::game::MotionRecordKind triangleKind(std::span<const psx::game::MotionField> fields) {
        psx::game::MotionRecordKind kind;
        kind.name = "triangle";
        kind.base = kMotion;
        kind.fields = fields;
        kind.stride = 4;
        kind.count = 1;
        return kind;
    }
    psx::game::ReplayParts parts() {
        psx::game::ReplayParts parts;
        parts.section = &section;
        parts.kinds = kinds;
        parts.classifier = &classifier;
        return parts;
    }

    std::uint32_t field() const { return static_cast<std::uint32_t>(hw->timing.fieldsElapsed()); }
    // The guest moves the triangle to x, `fields` fields after the last pass, and the pass runs.
    void frame(std::uint32_t fields, std::uint32_t x) {
        hw->timing.advanceFields(fields, 1, hw->timing.fieldRate());
        core.poke32(kMotion, x);
        replay.replayInterval(core);
    }

    // The real record of the frame drawn with the triangle at x: the section's walk from the
    // head, then a fill the walk did not make.
    static psx::gpu::FrameRecord record(std::uint64_t sequence, std::int32_t x) {
        psx::gpu::FrameRecord r;
        r.sequence = sequence;
        r.entries.push_back(triangleEntry(x, kHead));
        r.entries.push_back({psx::gpu::RecordFill{.x = 0, .y = 0, .width = 16, .height = 16, .color = 7}});
        r.chainRuns.push_back({.address = kHead, .first = 0, .end = 1, .drawState = {}});
        return r;
    }
};

// x of each vertex of the record's first entry.
inline std::array<std::int32_t, 3> xsOf(const psx::gpu::FrameRecord& record) {
    const psx::gpu::RecordPrimitive* p = record.entries.at(0).primitive();
    if (p == nullptr) return {-1, -1, -1};
    return {p->vertices[0].x, p->vertices[1].x, p->vertices[2].x};
}

}  // namespace replay_test
