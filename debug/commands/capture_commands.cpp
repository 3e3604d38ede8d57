/*
 * Carries out the debug commands that take pictures, video memory, main memory and sound out of a
 * session. A handler that writes a file first checks the words it needs, then gets a writable
 * place for the path, and only after that asks for the capture side, so a bad line or a refused
 * path leaves the session untouched. The VRAM and RAM handlers work on the Core alone and need no
 * side. Replies quote the path as typed, while the writers get the path of the checked place.
 */
#include "debug/commands/capture_commands.hpp"

#include "config/render_path.hpp"
#include "debug/commands/capture_command_host.hpp"
#include "debug/commands/family_side.hpp"
#include "debug/commands/writable_path.hpp"
#include "devices/cd/cd_xa_stream.hpp"
#include "devices/cd/disc.hpp"
#include "devices/wav_writer.hpp"
#include "host/audio/spu_field_service.hpp"
#include "host/capture/ram_snapshot.hpp"
#include "host/pacing/present_clock.hpp"
#include "host/pacing/present_sink_face.hpp"
#include "machine/core.hpp"
#include "present/sink/vram_capture.hpp"
#include "state/field_list_sections.hpp"
#include "support/file_helpers.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <format>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace psx::debug::commands {
namespace {

constexpr std::uint32_t kVramWidth = 1024;
constexpr std::uint32_t kVramHeight = 512;
constexpr std::uint32_t kMaxVkpixHalfwords = 64;
constexpr std::uint32_t kWavRate = 44'100;
constexpr std::uint32_t kXaDefaultSeconds = 3;
// Ten minutes of frames are 106 MB kept in memory; a longer clip is cut there.
constexpr std::uint32_t kXaMaxSeconds = 600;

CaptureCommandHost* sideOf(const DebugCommands::Call& call) { return side_of<&DebugCommands::capture>(call); }

// The Core keeps its render path as a plain integer, so it is cast back to the enum that
// render_path_name takes.
const char* renderPathName(const Core& core) {
    return config::render_path_name(static_cast<config::RenderPath>(core.renderPath));
}

// A plain cast would turn 3000000000 into a negative number; here it becomes 2147483647. The
// parameter has 64 bits so that a product such as a disc's sector total reaches the comparison
// whole.
std::int32_t clampedCount(std::uint64_t count) {
    return static_cast<std::int32_t>(std::min<std::uint64_t>(count, std::numeric_limits<std::int32_t>::max()));
}

// A shot of the present sink into the path the line gives, or the default one; the writer
// reports the outcome in the log.
template <bool (host::PresentSinkFace::*Shot)(const std::string&)>
void sinkShot(const DebugCommands::Call& call, std::string_view fallback) {
    // Word 0 names the command in the replies, so one body serves several commands; only the shot
    // method and the default path differ.
    const std::string given = argOr(call, 1, fallback);
    const std::optional<ScratchPlace> place = writable_file(call.reply, call.line.token(0), given);
    if (!place) return;
    CaptureCommandHost* side = sideOf(call);
    if (side == nullptr) return;
    (side->presentSink().*Shot)(place->path());
    call.reply(std::format("{} -> {}", call.line.token(0), given));
}

// The rectangle inside VRAM: the corner inside it, the sides cut to what fits from there.
host::DisplayGeometry vramRectangle(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    // The corner is moved first, so both subtractions below give at least 1 and cannot wrap. With
    // x = 2000 the corner becomes 1023 and the width at most 1; x = 1000 with w = 100 gives a
    // width of 24. A side of 0 stays 0.
    x = std::min(x, kVramWidth - 1);
    y = std::min(y, kVramHeight - 1);
    return {.x = static_cast<std::int32_t>(x),
            .y = static_cast<std::int32_t>(y),
            .width = static_cast<std::int32_t>(std::min(w, kVramWidth - x)),
            .height = static_cast<std::int32_t>(std::min(h, kVramHeight - y))};
}

// The clip's frames, left then right, until the stream stops or the budget is spent; pulls
// that find no decoded audio give silent frames, which count.
std::vector<std::int16_t> pullClip(cd::XaStream& stream, std::uint64_t budget) {
    std::vector<std::int16_t> frames;
    // Two samples per frame: three seconds are 132300 frames and 264600 samples. Reserving the
    // full budget keeps the vector from moving its data while it grows.
    frames.reserve(static_cast<std::size_t>(budget) * 2);
    // The stream is asked before each pull, so a clip that ends early is shorter than the budget,
    // and a stream that is not active from the start gives an empty vector.
    for (std::uint64_t pulled = 0; pulled < budget && stream.isActive(); ++pulled) {
        std::int32_t left = 0;
        std::int32_t right = 0;
        stream.pullFrame(left, right);
        frames.push_back(static_cast<std::int16_t>(left));
        frames.push_back(static_cast<std::int16_t>(right));
    }
    return frames;
}

}  // namespace

// Takes the same sink shot as deviceShot; what differs is the default file and the reply, which
// adds the Core's render path and the height that display_geometry gives.
void gpuShot(const DebugCommands::Call& call) {
    const std::string given = argOr(call, 1, "scratch/screenshots/dbg.png");
    const std::optional<ScratchPlace> place = writable_file(call.reply, "shot", given);
    if (!place) return;
    CaptureCommandHost* side = sideOf(call);
    if (side == nullptr) return;
    side->presentSink().gpuShot(place->path());
    call.reply(std::format("shot -> {} [render path = {}] guest_scan={}", given, renderPathName(call.core),
                           host::display_geometry(call.core, 0).height));
}

void deviceShot(const DebugCommands::Call& call) {
    sinkShot<&host::PresentSinkFace::gpuShot>(call, "scratch/screenshots/dbg_vk.png");
}

void presentShot(const DebugCommands::Call& call) {
    sinkShot<&host::PresentSinkFace::presentShot>(call, "scratch/screenshots/dbg_present.png");
}

void presentSequence(const DebugCommands::Call& call) {
    // A missing or malformed number becomes 0 and so gets the same usage line as a typed 0.
    const std::uint32_t count = call.line.intArg(1).value_or(0);
    if (count == 0) {
        call.reply("preseq <N> [dir]");
        return;
    }
    const std::string given = argOr(call, 2, "scratch/screenshots/preseq");
    std::optional<ScratchPlace> directory = writable_directory(call.reply, "preseq", given);
    if (!directory) return;
    CaptureCommandHost* side = sideOf(call);
    if (side == nullptr) return;
    // Shared ownership lets the DebugCommands object keep the place after this handler returns.
    // The optional has been moved from here on, so only held may be used.
    auto held = std::make_shared<const ScratchPlace>(std::move(*directory));
    // Arming must come before the assignment below. That assignment drops the owner's hold on the
    // previous directory, which an older sequence may still be writing into until this call
    // replaces it.
    side->presentSink().armPresentSequence(clampedCount(count), held->path());
    // The sink writes there over the next presents; a sequence armed before writes no more.
    call.owner.sequenceDirectory = std::move(held);
    // std::format gives % no meaning, so %04d is printed as it stands and shows the pattern of the
    // names.
    call.reply(std::format("preseq armed: next {} presents -> {}/p%04d.ppm", count, given));
}

void vramCapture(const DebugCommands::Call& call) {
    if (call.line.size() < 2) {
        call.reply("usage: vram <path> [x y w h] (VRAM is 1024x512)");
        return;
    }
    const std::optional<ScratchPlace> place = writable_file(call.reply, "vram", call.line.token(1));
    if (!place) return;
    // Each number falls back on its own when it is missing or malformed. For "vram a.png 512" the
    // corner is (512,0), and the default width of 1024 is then cut to 512. The reply prints the
    // rectangle after cutting, not the one asked for.
    const host::DisplayGeometry area =
        vramRectangle(call.line.intArg(2).value_or(0), call.line.intArg(3).value_or(0),
                      call.line.intArg(4).value_or(kVramWidth), call.line.intArg(5).value_or(kVramHeight));
    vramImage(call.core, place->path(), area);
    call.reply(std::format("vram ({},{} {}x{}) -> {}", area.x, area.y, area.width, area.height, call.line.token(1)));
}

void vramRawCapture(const DebugCommands::Call& call) {
    if (call.line.size() < 2) {
        call.reply("usage: vramraw <path>");
        return;
    }
    const std::optional<ScratchPlace> place = writable_file(call.reply, "vramraw", call.line.token(1));
    if (!place) return;
    vramRaw(call.core, place->path());
    call.reply(std::format("vramraw -> {}", call.line.token(1)));
}

void vramPixels(const DebugCommands::Call& call) {
    const std::uint32_t x = call.line.intArg(1).value_or(0);
    const std::uint32_t y = call.line.intArg(2).value_or(0);
    // The cap keeps the span taken below within the 64 entries of the array; first(count) with a
    // larger count would be undefined. A count of 0 gives a reply with the heading only.
    const std::uint32_t count = std::min(call.line.intArg(3).value_or(1), kMaxVkpixHalfwords);
    std::array<std::uint16_t, kMaxVkpixHalfwords> halfwords{};
    // The position travels in one 64-bit value, x in the low half and y in the high half: (16,2)
    // is 0x0000000200000010. The result bounds the printing loop, so a shorter read shows fewer
    // values than the count in the heading.
    const std::size_t read =
        readVramRow(call.core, std::uint64_t{x} | std::uint64_t{y} << 32, std::span(halfwords).first(count));
    std::string line = std::format("vkpix ({},{} x{}):", x, y, count);
    for (std::size_t i = 0; i < read; ++i) line += std::format(" {:04X}", halfwords[i]);
    call.reply(line);
}

// Both output names are checked before either file is written. For ram.bin the second is
// ram.bin.spad, and a refusal of that one ends the command before snapshotRam runs.
void dumpRam(const DebugCommands::Call& call) {
    const std::string given = argOr(call, 1, "scratch/bin/dbg_ram.bin");
    const std::optional<ScratchPlace> place = writable_file(call.reply, "dumpram", given);
    if (!place) return;
    // The scratchpad's file beside it could be a link, or a kept file, of its own.
    if (std::string why = sibling_refusal(*place, given, place->name + ".spad"); !why.empty()) {
        call.reply(std::format("dumpram REFUSED: {}", why));
        return;
    }
    if (snapshotRam(call.core, place->path())) call.reply(std::format("dumpram -> {} (+ .spad)", given));
    else call.reply(std::format("dumpram: cannot write {}", given));
}

void wavCapture(const DebugCommands::Call& call) {
    if (call.line.size() < 2) {
        call.reply("usage: wav <path>");
        return;
    }
    const std::string_view given = call.line.token(1);
    const std::optional<ScratchPlace> place = writable_file(call.reply, "wav", given);
    if (!place) return;
    CaptureCommandHost* side = sideOf(call);
    if (side == nullptr) return;
    if (side->spuField().startCapture(place->path())) call.reply(std::format("wav -> {}", given));
    else call.reply(std::format("wav: cannot open {}", given));
}

void spuSection(const DebugCommands::Call& call) {
    if (call.line.size() < 2) {
        call.reply("usage: spu <path>");
        return;
    }
    const std::string_view given = call.line.token(1);
    const std::optional<ScratchPlace> place = writable_file(call.reply, "spu", given);
    if (!place) return;
    CaptureCommandHost* side = sideOf(call);
    if (side == nullptr) return;
    std::vector<std::uint8_t> bytes;
    std::string error;
    // The section is built in memory first, and the file is written only if that worked. Both
    // steps share the error text, and the first failure skips the second step, so the reply names
    // the step that failed.
    if (!state::SpuSection::stream(side->spuRecord(), bytes, error) ||
        !psx::host::write_file(place->path(), bytes.data(), bytes.size(), error)) {
        call.reply(std::format("spu REFUSED: {}", error));
        return;
    }
    // These figures come from the sound service's last field and not from the bytes just saved;
    // they tell whether there was sound around the time of the save.
    const host::FieldMix& mix = side->spuField().lastField;
    call.reply(std::format("spu -> {} bytes={} samples={} nonzero={} peak={}", given, bytes.size(), mix.frames,
                           mix.nonZero, mix.peak));
}

void xaDump(const DebugCommands::Call& call) {
    const std::optional<std::uint32_t> channel = call.line.intArg(1);
    const std::optional<std::uint32_t> lba = call.line.intArg(2);
    // The path is word 3, so a line needs four words. Channel and lba are read as decimal numbers
    // and have no default.
    if (!channel || !lba || call.line.size() < 4) {
        call.reply("usage: xadump <channel> <lba> <path> [seconds]");
        return;
    }
    const std::string_view given = call.line.token(3);
    const std::optional<ScratchPlace> place = writable_file(call.reply, "xadump", given);
    if (!place) return;
    CaptureCommandHost* side = sideOf(call);
    if (side == nullptr) return;
    cd::Disc& disc = side->disc();
    if (!disc.isOpen()) {
        call.reply("xadump: no disc is open");
        return;
    }
    // Without a length, or with one of 0, the clip runs three seconds; 1000 is cut to 600. The
    // budget counts frames, so three seconds make 132300.
    const std::uint32_t seconds = std::min(call.line.intArg(4).value_or(kXaDefaultSeconds), kXaMaxSeconds);
    const std::uint64_t budget = std::uint64_t{seconds == 0 ? kXaDefaultSeconds : seconds} * kWavRate;

    // A stream of its own, so the game's CD audio goes on where it was.
    auto stream = std::make_unique<cd::XaStream>();
    stream->disc = &disc;
    stream->cdc = &side->cdController();
    // The total is multiplied in 64 bits. Sectors count from 0, so the last one is the total less
    // one: 8 frames per hunk and 1000 hunks end at 7999.
    const std::uint64_t sectors = std::uint64_t{disc.framesPerHunk} * disc.hunkCount;
    stream->playClip(static_cast<std::uint8_t>(*channel), clampedCount(*lba), clampedCount(sectors - 1), false);
    const std::vector<std::int16_t> frames = pullClip(*stream, budget);
    // The vector holds left and right samples in turn, so half its size is the number of frames.
    const auto frameCount = static_cast<std::uint32_t>(frames.size() / 2);

    // The file is opened only after the whole clip has been pulled, so no disc reading happens
    // between opening and closing it.
    psx::host::WavWriter writer;
    writer.open(place->path(), kWavRate);
    if (writer.file != nullptr) {
        writer.writeFrames(frames.data(), frameCount);
        call.reply(std::format("xadump -> {} ({} frames @ {} Hz)", given, frameCount, kWavRate));
    } else {
        call.reply(std::format("xadump: cannot open {}", given));
    }
    writer.close();
}

}  // namespace psx::debug::commands
