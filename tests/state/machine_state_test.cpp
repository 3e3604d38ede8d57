// Whole machines of the synthetic title: a state saved while it runs, loaded into a fresh Game,
// runs on like the original; a file that any section refuses, or one damaged anywhere in its
// sections, leaves the machine as it was, byte for byte; a file of the version before the check
// value still loads; the title's own state is staged with the rest; a state named at boot is
// loaded.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <format>
#include <functional>
#include <initializer_list>
#include <utility>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/game.hpp"
#include "app/machine_state.hpp"
#include "app/state_sections.hpp"
#include "devices/spu/state.hpp"
#include "gpu/gpu_device.hpp"
#include "present/presenter/frame_presenter.hpp"
#include "titles/runtime/in_between_replay.hpp"
#include "present/record/record_tap.hpp"
#include "present/render/canvas_window.hpp"
#include "state/device_sections.hpp"
#include "state/host_packets.hpp"
#include "state/image.hpp"
#include "state/native_state_port.hpp"
#include "support/file_helpers.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/support_title/synthetic_session.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using psx::state::applyImage;
using psx::state::buildImage;

constexpr std::uint32_t kBudget = 100000;

// What two machines that run alike must agree on.
struct Observed {
    Bytes ram;
    std::array<std::uint32_t, psx::kRegisterCount> regs{};
    std::array<std::uint32_t, 16> cop0{};
    std::vector<std::uint16_t> vram;
    Bytes gpuState;  // every register of the GPU and its timing, VRAM included
    std::vector<std::uint16_t> soundRam;
    Bytes spuState;  // the SPU's section: its voices, envelopes and sound RAM and its field run
    std::uint32_t mixHash = 0;
    std::uint64_t fields = 0;
    bool operator==(const Observed&) const = default;
};

psx::gpu::GpuDevice& deviceOf(psx::Game& game) { return dynamic_cast<psx::gpu::GpuDevice&>(*game.core.gpu()); }
psx::present::RecordTap& tapOf(psx::Game& game) {
    return dynamic_cast<psx::present::RecordTap&>(*deviceOf(game).recordTap());
}
Bytes presenterState(psx::Game& game) {
    Bytes out;
    game.presentation->framePresenter()->saveState(out);
    return out;
}

Bytes payloadOf(const Bytes& image, std::string_view name);

const psx::state::SectionEntry& row(std::string_view name) {
    const auto table = psx::state::sectionTable();
    return *std::ranges::find(table, name, &psx::state::SectionEntry::name);
}

Observed observe(psx::Game& game) {
    Observed o;
    o.ram.assign(game.core.ram.begin(), game.core.ram.end());
    o.regs = game.core.regs;
    o.cop0 = game.core.cop0;
    psx::gpu::GpuDevice& gpu = deviceOf(game);
    o.vram.assign(gpu.vram().begin(), gpu.vram().end());
    o.gpuState = gpu.saveState();
    const psx::spu::Spu& spu = *game.spuClock.spu;
    o.soundRam.assign(std::begin(spu.SPURAM), std::end(spu.SPURAM));
    std::string error;
    EXPECT_TRUE(row("vuvoru.spu").save(game, o.spuState, error)) << error;
    o.mixHash = game.spuField.lastField.hash;
    o.fields = game.timing.fieldsElapsed();
    return o;
}

struct MachineStateTest : testing::Test {
    // Loads and saves take the main thread for seconds under the sanitizers, with no frame shown.
    knob_test::RuntimeKnob watchdogOff{"TANDREL_WATCHDOG", "0"};
    synthetic::SessionRig rig{kBudget};
    psx::Game* game = nullptr;

    void SetUp() override {
        ASSERT_TRUE(rig.ready()) << rig.probed.reason;
        boot();
    }
    void boot() {
        bool booted = false;
        const std::string log = machine_test::captureLog("", [&] { booted = rig.session->boot(); });
        ASSERT_TRUE(booted) << log;
        game = rig.session->game();
    }
    void run(std::uint32_t steps) {
        machine_test::captureLog("", [&] {
            for (std::uint32_t i = 0; i < steps; ++i) {
                rig.session->step();
                mixTrail = mixTrail * 0x100000001B3ull ^ game->spuField.lastField.hash;
                heard += game->spuField.lastField.nonZero;
            }
        });
    }
    // Beside the synthetic title's own voice, a noise voice on a slow envelope gives the SPU
    // more to carry across a state.
    void playNoise() {
        psx::host::SpuClock& spu = game->spuClock;
        for (auto [offset, value] : std::initializer_list<std::pair<std::uint32_t, std::uint16_t>>{
                 {0x000, 0x3FFF}, {0x002, 0x3FFF}, {0x004, 0x1000}, {0x006, 0x0200}, {0x008, 0x3A0F},
                 {0x00A, 0x0000}, {0x180, 0x3FFF}, {0x182, 0x3FFF}, {0x194, 0x0001}, {0x1AA, 0xC000 | 0x0A00},
                 {0x188, 0x0001}})
            spu.writeRegister(offset, value);
    }
    // One card frame filled and the card file replaced with it.
    void moveCardOn(std::uint32_t frame, std::uint8_t fill) {
        std::array<std::uint8_t, 128> bytes{};
        bytes.fill(fill);
        ASSERT_TRUE(game->card.writeFrame(frame, bytes));
        ASSERT_TRUE(game->card.flush());
    }
    // A state saved, then the machine and the player's card moved on past it: a load that changed
    // any of either would show. Gives the state, the machine's image after and the card file after.
    void saveThenMoveOn(Bytes& saved, Bytes& after, Bytes& cardAfter) {
        run(30);
        saved = image();
        run(30);
        ASSERT_NO_FATAL_FAILURE(moveCardOn(1023, 0x5A));
        std::string error;
        const auto card = psx::host::read_file(game->card.path(), psx::state::kLargestStateFile, error);
        ASSERT_TRUE(card) << error;
        cardAfter = *card;
        after = image();
        ASSERT_NE(payloadOf(after, "card"), payloadOf(saved, "card"));
    }
    std::uint64_t mixTrail = 0;
    std::int64_t heard = 0;
    // Runs `before` fields, with a noise voice keyed on 20 fields before their end, saves, and
    // runs `after` more with the trail of their SPU output taken afresh.
    Bytes saveAndRunOn(std::uint32_t before, std::uint32_t after) {
        run(before - 20);
        playNoise();
        run(20);
        Bytes saved = image();
        mixTrail = 0;
        heard = 0;
        run(after);
        return saved;
    }
    // A fresh Game with the state loaded, its trail of SPU output not begun.
    void loadIntoAFreshGame(const Bytes& saved, std::uint32_t fields) {
        rig.restart();
        boot();
        std::string error;
        std::optional<psx::state::ApplyReport> report;
        const std::string log = machine_test::captureLog("", [&] { report = psx::state::applyImage(*game, saved, error); });
        ASSERT_TRUE(report) << error;
        EXPECT_EQ(report->sections.size(), 15u);
        EXPECT_EQ(report->invalidationRanges, 2u);
        EXPECT_EQ(report->fields, fields) << "one field per product step";
        EXPECT_EQ(image(), saved) << "the loaded machine saves the file it was loaded from";
        mixTrail = 0;
    }
    void expectAlike(const Observed& resumed, const Observed& original, std::uint64_t originalTrail) const {
        EXPECT_EQ(mixTrail, originalTrail) << "every field's SPU output";
        EXPECT_TRUE(resumed.ram == original.ram);
        EXPECT_EQ(resumed.regs, original.regs);
        EXPECT_EQ(resumed.cop0, original.cop0);
        EXPECT_TRUE(resumed.vram == original.vram);
        EXPECT_TRUE(resumed.gpuState == original.gpuState);
        EXPECT_TRUE(resumed.soundRam == original.soundRam);
        EXPECT_TRUE(resumed.spuState == original.spuState);
        EXPECT_EQ(resumed.mixHash, original.mixHash);
        EXPECT_EQ(resumed.fields, original.fields);
    }
    Bytes image() {
        std::string error;
        auto bytes = buildImage(*game, error);
        EXPECT_TRUE(bytes) << error;
        return bytes.value_or(Bytes{});
    }
};

TEST_F(MachineStateTest, ASavedMachineLoadedIntoAFreshGameRunsOnLikeTheOriginal) {
    // Past 2^32 guest cycles, where the clock's 128-bit values no longer fit 64 bits of cycles.
    constexpr std::uint32_t kBefore = 7700;
    constexpr std::uint32_t kAfter = 120;
    const Bytes saved = saveAndRunOn(kBefore, kAfter);
    ASSERT_GT(game->timing.now(), std::uint64_t{1} << 32);
    const Observed original = observe(*game);
    const std::uint64_t originalTrail = mixTrail;
    ASSERT_GT(heard, 0) << "the SPU sounds on past the save";
    ASSERT_TRUE(std::ranges::any_of(original.vram, [](std::uint16_t p) { return p != 0; })) << "the title draws";
    // The title's sample and its trail of frames in sound RAM, which a fresh machine does not
    // have, and its voice still sounding.
    ASSERT_EQ(original.soundRam[synthetic::kSampleAddress / 2], 0x0402);
    const std::uint32_t lastFrame = game->core.read32(synthetic::kResults + synthetic::kFrames);
    ASSERT_GT(lastFrame, synthetic::kSoundTrailEntries + kAfter);
    const std::uint32_t oldest = lastFrame - synthetic::kSoundTrailEntries + 1;
    const std::uint32_t trail = (synthetic::kSoundTrailAddress + oldest % synthetic::kSoundTrailEntries * 8) / 2;
    ASSERT_EQ(original.soundRam[trail], oldest & 0xFFFF);
    ASSERT_EQ(original.soundRam[trail + 2], ~oldest & 0xFFFF);
    ASSERT_NE(game->spuClock.spu->Voices[synthetic::kSampleVoice].ADSR.EnvLevel, 0);

    ASSERT_NO_FATAL_FAILURE(loadIntoAFreshGame(saved, kBefore));
    run(kAfter);
    expectAlike(observe(*game), original, originalTrail);
}

// A field count that is no multiple of 25 fields, where the video timing's fraction of clocks
// a field repeats: every field's SPU window must come from the state, not from the fresh
// machine's own count of fields.
TEST_F(MachineStateTest, AMachineSavedAtAnyFieldRunsOnLikeTheOriginal) {
    constexpr std::uint32_t kBefore = 313;
    constexpr std::uint32_t kAfter = 120;
    const Bytes saved = saveAndRunOn(kBefore, kAfter);
    const Observed original = observe(*game);
    const std::uint64_t originalTrail = mixTrail;
    ASSERT_GT(heard, 0) << "the SPU sounds on past the save";

    ASSERT_NO_FATAL_FAILURE(loadIntoAFreshGame(saved, kBefore));
    run(kAfter);
    expectAlike(observe(*game), original, originalTrail);
}

// The image with one section's payload replaced.
Bytes withPayload(const Bytes& image, std::string_view name, const Bytes& payload) {
    std::string error;
    const auto parsed = psx::state::ImageReader::parse(image, error);
    EXPECT_TRUE(parsed) << error;
    psx::state::ImageWriter writer;
    for (const psx::state::ImageSection& section : parsed->sections) {
        const auto bytes = *parsed->find(section.name);
        if (section.name == name)
            writer.append(section.name, payload);
        else
            writer.append(section.name, bytes);
    }
    return writer.bytes;
}

Bytes payloadOf(const Bytes& image, std::string_view name) {
    std::string error;
    const auto parsed = psx::state::ImageReader::parse(image, error);
    const auto bytes = *parsed->find(name);
    return {bytes.begin(), bytes.end()};
}

// Where the parts of a gpu payload begin, found with the parts' own decoders.
struct GpuLayout {
    std::size_t stream = 0;  // the GPU state stream's length
    std::size_t timestamp = 0, packets = 0, tap = 0, windows = 0, presenter = 0;
};

GpuLayout gpuLayoutOf(const Bytes& payload) {
    GpuLayout at;
    psx::state::SectionReader in(payload);
    in.readU8();
    Bytes stream;
    in.readBlob(stream);
    at.stream = stream.size();
    at.timestamp = in.position;
    in.position += 9;
    at.packets = in.position;
    psx::HostPackets::Lists packets;
    std::string error;
    EXPECT_TRUE(psx::state::readHostPackets(in, packets, error)) << error;
    at.tap = in.position;
    psx::present::RecordTapState tap;
    EXPECT_TRUE(psx::present::RecordTap::loadState(in, tap, error)) << error;
    at.windows = in.position;
    EXPECT_TRUE(psx::present::readCanvasWindows(in));
    at.presenter = in.position;
    return at;
}

// The places of the texture-flip bytes of every chain run the gpu payload's frame records hold
// (the tap's record in progress and the presenter's), found with the record's own decoder: a
// record's chain runs are its last items, 84 bytes each, with the two flips last.
std::vector<std::size_t> runFlipPlaces(const Bytes& payload) {
    constexpr std::size_t kRunBytes = 84, kFlipsAt = 82;
    const GpuLayout at = gpuLayoutOf(payload);
    std::vector<std::size_t> places;
    std::string error;
    psx::state::SectionReader in(payload);
    const auto record = [&] {
        psx::present::FrameRecord r;
        EXPECT_TRUE(r.read(in, error)) << error;
        const std::size_t runs = in.position - kRunBytes * r.chainRuns.size();
        for (std::size_t i = 0; i < r.chainRuns.size(); ++i)
            for (std::size_t flip = 0; flip < 2; ++flip) places.push_back(runs + kRunBytes * i + kFlipsAt + flip);
    };
    in.position = at.tap + 16;
    if (in.readU8() != 0) record();
    in.position = at.presenter;
    const std::uint8_t held = in.readU8();
    for (std::uint8_t i = 0; i < held; ++i) {
        in.position += 10;
        record();
    }
    if (in.readU8() == 0) record();
    return places;
}

// The gpu payload as layout 10 wrote it: the same, but for chain runs without their flips.
Bytes asGpuLayout10(Bytes payload) {
    const std::vector<std::size_t> places = runFlipPlaces(payload);
    for (auto place = places.rbegin(); place != places.rend(); ++place)
        payload.erase(payload.begin() + static_cast<std::ptrdiff_t>(*place));
    payload[0] = 10;
    return payload;
}

// The payload with this host-packet stream in place of its own empty one.
Bytes withPackets(const Bytes& payload, const GpuLayout& at, const Bytes& stream) {
    Bytes out(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(at.packets));
    out.insert(out.end(), stream.begin(), stream.end());
    out.insert(out.end(), payload.begin() + static_cast<std::ptrdiff_t>(at.tap), payload.end());
    return out;
}

// A stream of one insert of one word after node 0x1010 of table 0x1000, with its side byte.
Bytes oneInsertOnSide(std::uint8_t side) {
    Bytes out;
    for (const std::uint32_t v : {1u, 0x1000u, 0x1010u, 0u, 1u, 0u}) psx::state::putU32(out, v);
    out.push_back(side);
    out.push_back(0);
    for (const std::uint32_t v : {0u, 1u, 0x01000000u}) psx::state::putU32(out, v);
    out.push_back(0);
    psx::state::putU32(out, 0);
    return out;
}

// The payload with these windows in place of its own.
Bytes withWindows(const Bytes& payload, const std::vector<psx::present::CanvasWindow>& windows) {
    const GpuLayout at = gpuLayoutOf(payload);
    Bytes out(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(at.windows));
    psx::present::writeCanvasWindows(out, windows);
    out.insert(out.end(), payload.begin() + static_cast<std::ptrdiff_t>(at.presenter), payload.end());
    return out;
}

struct Damage {
    const char* section;
    Bytes (*damage)(Bytes);
    const char* message;  // {} is the damaged payload's size
};

Bytes cutOne(Bytes b) {
    b.pop_back();
    return b;
}
Bytes word(Bytes b, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return b;
}

TEST_F(MachineStateTest, AFileThatAnySectionRefusesLeavesTheMachineAsItWas) {
    run(30);
    const Bytes saved = image();
    run(30);  // the machine has moved on: a load that stored anything would show
    const Bytes before = image();
    ASSERT_NE(before, saved);

    const std::vector<Damage> cases{
        {"cpu", cutOne, "the cpu section is {} bytes and did not decode ({} consumed)"},
        {"cpu", [](Bytes b) { b[0] = 3; return b; }, "cpu section layout 3, this build writes 4"},
        {"ram", cutOne, "the ram section is {} bytes; 2097152 were needed"},
        {"images", cutOne, "the images section is {} bytes and did not decode ({} consumed)"},
        {"images", [](Bytes b) { return word(b, 1, 4097); }, "images: 4097 residencies is past any machine's"},
        {"scratchpad", cutOne, "the scratchpad section is {} bytes; 1024 were needed"},
        {"gte", cutOne, "the gte section is {} bytes and did not decode ({} consumed)"},
        {"gte", [](Bytes b) { return word(b, 0, 255); }, "the gte section is {} bytes and did not decode (4 consumed)"},
        {"timing", cutOne, "the timing section is {} bytes and did not decode ({} consumed)"},
        {"timing", [](Bytes b) { b.resize(60); return b; },
         "the timing section is {} bytes and did not decode (47 consumed)"},
        {"timing", [](Bytes b) { std::fill_n(b.begin() + 99, 16, 0); return b; },
         "the timing section: timing record carries a zero display-phase denominator, which would divide by zero on "
         "the next pacing call"},
        {"dma", cutOne, "the dma section is {} bytes and did not decode ({} consumed)"},
        {"dma", [](Bytes b) { b[0] = 9; return b; }, "dma section layout 9, this build writes 8"},
        {"hle", cutOne, "the hle section is {} bytes and did not decode ({} consumed)"},
        {"hle", [](Bytes b) { return word(b, b.size() - 8, 5); },
         "the hle section carries 5 installed device control blocks, outside 0..4"},
        {"sio", cutOne, "the sio section is {} bytes and did not decode ({} consumed)"},
        {"sio", [](Bytes b) { return word(b, 11, 4); }, "the sio section carries exchange position 4, outside -1..3"},
    };
    for (const Damage& c : cases) {
        const Bytes payload = c.damage(payloadOf(saved, c.section));
        const Bytes file = withPayload(saved, c.section, payload);
        std::string error;
        EXPECT_FALSE(applyImage(*game, file, error)) << c.section;
        const std::size_t size = payload.size();
        EXPECT_EQ(error, std::vformat(c.message, std::make_format_args(size, size)))
            << c.section;
        EXPECT_EQ(image(), before) << c.section << ": " << error;
    }
    // A missing section is named before anything is staged, and the first in table order wins.
    std::string error;
    psx::state::ImageWriter lacking;
    lacking.append("cpu", payloadOf(saved, "cpu"));
    EXPECT_FALSE(applyImage(*game, lacking.bytes, error));
    EXPECT_EQ(error, "the file carries 1 sections and none of them is 'ram', which this machine needs");
    EXPECT_EQ(image(), before);
}

// Where a run of bytes first lies in a payload; the run must be there.
std::size_t placeOf(const Bytes& payload, std::span<const std::uint8_t> run) {
    const auto found = std::ranges::search(payload, run);
    EXPECT_FALSE(found.empty()) << "a run of " << run.size() << " bytes";
    return static_cast<std::size_t>(found.begin() - payload.begin());
}

std::span<const std::uint8_t> bytesOf(std::span<const std::uint16_t> halfwords) {
    return {reinterpret_cast<const std::uint8_t*>(halfwords.data()), halfwords.size_bytes()};
}

// A file damaged anywhere in its sections loads no part of itself: the sections' check value
// refuses it before a section decodes, whatever the section would make of the damage.
TEST_F(MachineStateTest, AFileDamagedInAnySectionsDataIsRefusedAndChangesNothing) {
    run(30);
    const Bytes saved = image();
    const std::vector<std::uint16_t> vram(deviceOf(*game).vram().begin(), deviceOf(*game).vram().end());
    const psx::spu::Spu& spu = *game->spuClock.spu;
    const std::vector<std::uint16_t> sample(spu.SPURAM + synthetic::kSampleAddress / 2,
                                            spu.SPURAM + (synthetic::kSampleAddress + synthetic::kSampleBytes) / 2);
    run(30);
    const Bytes before = image();
    ASSERT_NE(before, saved);

    std::string error;
    const auto parsed = psx::state::ImageReader::parse(saved, error);
    ASSERT_TRUE(parsed) << error;
    ASSERT_EQ(parsed->sections.size(), 15u);
    // The first, middle and last byte of every payload, and the data the title gave the machine:
    // the BIOS heap in RAM, the drawn picture and the logo in VRAM, the sample in sound RAM and
    // the save on the card.
    std::vector<std::pair<std::string, std::size_t>> flips;
    for (const psx::state::ImageSection& section : parsed->sections)
        for (const std::size_t at : {std::size_t{0}, std::size_t{section.length / 2}, std::size_t{section.length} - 1})
            flips.emplace_back(section.name, at);
    const std::size_t heap = synthetic::kHeapBase & 0x1FFFFF;
    flips.insert(flips.end(), {{"ram", heap + 8}, {"ram", heap + synthetic::kHeapBytes - 1}});
    const Bytes gpu = payloadOf(saved, "gpu");
    const std::span<const std::uint16_t> picture(vram.data() + 100 * 1024, 320);
    const std::span<const std::uint16_t> logo(vram.data() + synthetic::kLogoPageX, synthetic::kLogoSize);
    flips.insert(flips.end(),
                 {{"gpu", placeOf(gpu, bytesOf(picture)) + 161}, {"gpu", placeOf(gpu, bytesOf(logo)) + 3}});
    flips.emplace_back("vuvoru.spu", placeOf(payloadOf(saved, "vuvoru.spu"), bytesOf(sample)) + 20);
    const std::span<const std::uint8_t> cardSave = std::span(game->core.ram).subspan(synthetic::kTextAddress & 0x1FFFFF,
                                                                                      synthetic::kSaveBytes);
    flips.emplace_back("card", placeOf(payloadOf(saved, "card"), cardSave) + 64);

    for (std::size_t i = 0; i < flips.size(); ++i) {
        const auto& [name, at] = flips[i];
        const psx::state::ImageSection& section =
            *std::ranges::find(parsed->sections, name, &psx::state::ImageSection::name);
        ASSERT_LT(at, section.length) << name;
        Bytes file = saved;
        file[section.offset + at] ^= static_cast<std::uint8_t>(1u << (i % 8));
        EXPECT_FALSE(applyImage(*game, file, error)) << name << " byte " << at;
        EXPECT_TRUE(error.starts_with("the image is damaged: its sections give the check value ")) << error;
        EXPECT_EQ(image(), before) << name << " byte " << at;
    }
}

// An image of the version without a check value, as that build wrote it: the same sections
// behind a 16-byte header.
TEST_F(MachineStateTest, AFileOfTheVersionBeforeTheCheckValueStillLoads) {
    run(30);
    const Bytes saved = image();
    run(30);
    ASSERT_NE(image(), saved);
    Bytes old(saved.begin(), saved.begin() + 16);
    old[8] = 1;
    old.insert(old.end(), saved.begin() + 20, saved.end());
    std::string error;
    std::optional<psx::state::ApplyReport> report;
    machine_test::captureLog("", [&] { report = applyImage(*game, old, error); });
    ASSERT_TRUE(report) << error;
    EXPECT_EQ(report->sections.size(), 15u);
    EXPECT_EQ(report->imageSize, old.size());
    EXPECT_EQ(image(), saved) << "the machine the old file held, saved in the current version";
}

// A state whose gpu section is of layout 10, written before chain runs kept their texture flips,
// still loads: the machine is the one the state held, its chain runs with both flips clear.
TEST_F(MachineStateTest, AGpuSectionOfLayout10StillLoadsWithTheRunFlipsClear) {
    run(30);
    Bytes saved = image();
    const Bytes gpu = payloadOf(saved, "gpu");
    const std::vector<std::size_t> flips = runFlipPlaces(gpu);
    ASSERT_FALSE(flips.empty()) << "the saved records hold chain runs";
    Bytes flipped = gpu;
    flipped[flips[0]] = 1;  // a flip layout 10 cannot carry
    const Bytes old = withPayload(saved, "gpu", asGpuLayout10(flipped));
    Bytes expected = gpu;
    for (const std::size_t place : flips) expected[place] = 0;
    saved = withPayload(saved, "gpu", expected);
    run(30);
    ASSERT_NE(image(), saved);
    std::string error;
    std::optional<psx::state::ApplyReport> report;
    machine_test::captureLog("", [&] { report = applyImage(*game, old, error); });
    ASSERT_TRUE(report) << error;
    EXPECT_EQ(image(), saved);
}

const psx::state::SectionEntry& gpuRow() { return row("gpu"); }

// The gpu row alone carries the GPU, the record tap's frame in progress, the presenter's records
// and the canvas windows into a fresh machine, which then saves the payload it was given.
TEST_F(MachineStateTest, TheGpuSectionAloneCarriesTheGpuIntoAFreshMachine) {
    run(40);
    // Host packets of a table the title never walks, so they are still held when it saves.
    psx::Core& core = game->core;
    const std::vector<psx::Gp0Companion> companions(2, psx::Gp0Companion{.x = 3.5f, .present = true});
    core.hostPackets.insertAfter(core, 0x80190000, 0x80190010, std::vector<std::uint32_t>{0x01000000, 0x01000001},
                                 companions, 0x80012000);
    core.hostPackets.replace(core, 0x80190000, 0x80190020, std::vector<std::uint32_t>{0x01000002});
    core.hostPackets.move(core, 0x80190000, 0x80190020, 4);
    const psx::HostPackets::Lists packets = core.hostPackets.lists();
    std::string error;
    Bytes payload;
    ASSERT_TRUE(gpuRow().save(*game, payload, error)) << error;
    // Without a window the loaded windows wait for a renderer, and are what the machine saves.
    const psx::present::CanvasWindow whole{0, 0, 1024, 512, 0x123456789ABCDEF0ull, 0x0000000200000001ull};
    payload = withWindows(payload, {whole});
    const Bytes gpuState = deviceOf(*game).saveState();
    const psx::gpu::RunTimestamp timestamp = deviceOf(*game).runTimestamp();
    const psx::present::FrameRecord record = tapOf(*game).record();
    const std::uint64_t nextSequence = tapOf(*game).nextSequence();
    const Bytes presenter = presenterState(*game);
    ASSERT_TRUE(timestamp.valid);

    rig.restart();
    boot();
    ASSERT_NE(deviceOf(*game).saveState(), gpuState);
    ASSERT_TRUE(game->core.hostPackets.lists().inserts.empty());
    ASSERT_NE(presenterState(*game), presenter);
    psx::state::SectionReader in(payload);
    const auto staged = gpuRow().stage(*game, in, error);
    ASSERT_TRUE(staged) << error;
    EXPECT_NE(deviceOf(*game).saveState(), gpuState) << "staging changes nothing";
    staged->apply(*game);
    EXPECT_TRUE(deviceOf(*game).saveState() == gpuState);
    EXPECT_EQ(deviceOf(*game).runTimestamp().value, timestamp.value);
    EXPECT_TRUE(deviceOf(*game).runTimestamp().valid);
    EXPECT_EQ(tapOf(*game).record(), record);
    EXPECT_EQ(tapOf(*game).nextSequence(), nextSequence);
    EXPECT_EQ(presenterState(*game), presenter);
    EXPECT_TRUE(game->core.hostPackets.lists() == packets);
    EXPECT_EQ(game->canvases().canvasWindows(), std::vector<psx::present::CanvasWindow>{whole});
    Bytes again;
    ASSERT_TRUE(gpuRow().save(*game, again, error)) << error;
    EXPECT_TRUE(again == payload);

    // Without a run timestamp the stored value is not taken, and the machine saves flag 0 and 0.
    const std::size_t at = gpuLayoutOf(payload).timestamp;
    Bytes untimed = payload;
    untimed[at] = 0;
    psx::state::SectionReader untimedIn(untimed);
    const auto staleStamp = gpuRow().stage(*game, untimedIn, error);
    ASSERT_TRUE(staleStamp) << error;
    staleStamp->apply(*game);
    EXPECT_FALSE(deviceOf(*game).runTimestamp().valid);
    again.clear();
    ASSERT_TRUE(gpuRow().save(*game, again, error)) << error;
    EXPECT_EQ(Bytes(again.begin() + static_cast<std::ptrdiff_t>(at), again.begin() + static_cast<std::ptrdiff_t>(at + 9)),
              Bytes(9, 0));
}

// A refusal of the device sections, with its message made from the saved payload.
struct DeviceDamage {
    const char* section;
    std::function<Bytes(Bytes)> damage;
    std::string message;
};

Bytes u8At(Bytes b, std::size_t at, std::uint8_t value) {
    b.at(at) = value;
    return b;
}
Bytes cutTo(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

// Where the fields lie in the cdc and card payloads.
constexpr std::size_t kCdcParamCount = 25, kCdcDataSize = 2373, kCdcDataPos = 2377, kCdcParamsTaken = 2447,
                      kCdcOwed = 2456, kCdcHead = 2493, kCdcTail = 2497, kCdcReadPos = 2501, kCdcResponses = 2514,
                      kCdcResponseBytes = 25, kCdcResponseLength = 21;
constexpr std::size_t kCardCount = 131077, kCardDescriptors = 131081, kCardDescriptorBytes = 13,
                      kCardPatternLength = 131224;

TEST_F(MachineStateTest, AFileThatADeviceSectionRefusesLeavesTheMachineAndTheCardAsTheyWere) {
    Bytes saved, before, cardBefore;
    ASSERT_NO_FATAL_FAILURE(saveThenMoveOn(saved, before, cardBefore));
    psx::host::CardImage& card = game->card;
    std::string error;

    const GpuLayout gpu = gpuLayoutOf(payloadOf(saved, "gpu"));
    const std::string canvas = "gpu section: a record canvas's buffer or windows do not decode";
    const auto window = [](psx::present::CanvasWindow w) { return [w](Bytes b) { return withWindows(b, {w}); }; };
    const std::size_t spu = payloadOf(saved, "vuvoru.spu").size();
    const std::size_t mdec = payloadOf(saved, "vuvoru.mdec").size();
    const std::size_t cdc = payloadOf(saved, "cdc").size();
    const std::size_t cd = payloadOf(saved, "cd").size();
    const std::size_t cardSize = payloadOf(saved, "card").size();
    const auto descriptor = [](std::size_t slot, std::size_t field) {
        return kCardDescriptors + kCardDescriptorBytes * slot + field;
    };
    const auto response = [](std::size_t slot) { return kCdcResponses + kCdcResponseBytes * slot + kCdcResponseLength; };
    const std::string fieldRun = "vuvoru.spu section: the SPU's field run does not decode";
    // A host turn due later than one field after the saved clock would hold back every field.
    const std::uint64_t period = game->hostTurns.period;
    ASSERT_NE(period, 0u);
    const Bytes timing = payloadOf(saved, "timing");
    psx::state::SectionReader timingIn(timing);
    const auto savedTiming = psx::state::TimingSection::read(timingIn, error);
    ASSERT_TRUE(savedTiming) << error;
    const auto deadline = [](Bytes b, std::uint64_t value) {
        return word(word(b, b.size() - 8, static_cast<std::uint32_t>(value)), b.size() - 4,
                    static_cast<std::uint32_t>(value >> 32));
    };
    const std::uint64_t lateDeadline = savedTiming->clockCycles + period + 1;
    const std::vector<DeviceDamage> cases{
        {"gpu", [](Bytes b) { return u8At(b, 0, 9); }, "gpu section layout 9, this build reads 10 to 11"},
        {"gpu", [](Bytes b) { return u8At(b, 0, 12); }, "gpu section layout 12, this build reads 10 to 11"},
        {"gpu", [](Bytes b) { return u8At(b, runFlipPlaces(b).at(0), 2); },
         "frame record: a chain run's texture flip is neither 0 nor 1"},
        {"gpu", [](Bytes b) { return cutTo(b, 5); }, "the gpu section is 5 bytes and did not decode (5 consumed)"},
        {"gpu", [&](Bytes b) { return cutTo(b, gpu.timestamp + 5); },
         std::format("the gpu section is {} bytes and did not decode ({} consumed)", gpu.timestamp + 5, gpu.timestamp + 5)},
        {"gpu", [](Bytes b) { return u8At(b, 5, 'X'); },
         std::format("the GPU device did not accept its {}-byte state stream", gpu.stream)},
        {"gpu", [&](Bytes b) { return word(b, gpu.packets, 32769); },
         "host packets: more than the 32768 packets or replacements held"},
        {"gpu", [&](Bytes b) { return withPackets(b, gpu, oneInsertOnSide(2)); },
         "host packets: a packet at node 0x80001010 is sent on side 2; only 0 (before) and 1 (after) exist"},
        {"gpu", [&](Bytes b) { return cutTo(b, gpu.packets + 6); }, "host packets: the stream ends early"},
        {"gpu", [&](Bytes b) {
             std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(gpu.tap + 8), 8, b.begin() + static_cast<std::ptrdiff_t>(gpu.tap));
             return b;
         }, "record tap: its sequences do not decode"},
        {"gpu", [&](Bytes b) { return cutTo(b, gpu.tap + 16); },
         "record tap: the record in progress or its texture writes do not decode"},
        {"gpu", window({16, 0, 16, 240, 0, 0}), canvas},
        {"gpu", window({0, 0, 1025, 240, 0, 0}), canvas},
        {"gpu", window({0, 0, 320, 513, 0, 0}), canvas},
        {"gpu", window({0, 0, 320, 240, 0, 0x80000000}), canvas},
        {"gpu", [&](Bytes b) { return cutTo(withWindows(b, {{0, 0, 320, 240, 0, 0}}), gpu.windows + 10); }, canvas},
        {"gpu", [&](Bytes b) { return u8At(b, gpu.presenter, 3); }, "presenter: its drawing record count does not decode"},
        {"gpu", cutOne, "presenter: its undrawn writes do not decode"},
        {"vuvoru.spu", cutOne, fieldRun},
        {"vuvoru.spu", [](Bytes b) { return u8At(b, 0, 2); }, "vuvoru.spu section layout 2, this build writes 1"},
        {"vuvoru.spu", [](Bytes b) { return word(b, 1, 0xFFFFFF); },
         std::format("the vuvoru.spu section is {} bytes and did not decode (5 consumed)", spu)},
        {"vuvoru.spu", [](Bytes b) { return u8At(b, 5, 'X'); },
         std::format("Vuvoru SPU_StateAction could not read its section ({} bytes offered)", spu - 35)},
        {"vuvoru.spu", [](Bytes b) { return word(b, b.size() - 12, 0x80000000); }, fieldRun},
        {"vuvoru.spu", [](Bytes b) { return word(b, b.size() - 8, 0x80000000); }, fieldRun},
        // The remainder of an SPU advance is at most one sample period of 768 cycles.
        {"vuvoru.spu", [](Bytes b) { return word(b, b.size() - 4, 769); }, fieldRun},
        {"vuvoru.spu", [](Bytes b) { return word(b, b.size() - 4, 0x7FFFFFFF); }, fieldRun},
        {"vuvoru.mdec", [](Bytes) { return Bytes{}; }, "Vuvoru MDEC section is empty"},
        {"vuvoru.mdec", cutOne, std::format("Vuvoru MDEC_StateAction could not read its section ({} bytes offered)", mdec - 1)},
        {"vuvoru.mdec", [](Bytes b) { return u8At(b, 0, 'X'); },
         std::format("Vuvoru MDEC_StateAction could not read its section ({} bytes offered)", mdec)},
        {"timing", [&](Bytes b) { return deadline(b, lateDeadline); },
         std::format("the timing section carries a host-turn deadline {} cycles past its clock, more than one field "
                     "period ({})",
                     period + 1, period)},
        {"timing", [&](Bytes b) { return deadline(b, ~std::uint64_t{0}); },
         std::format("the timing section carries a host-turn deadline {} cycles past its clock, more than one field "
                     "period ({})",
                     ~std::uint64_t{0} - savedTiming->clockCycles, period)},
        {"cdc", cutOne, std::format("the cdc section is {} bytes and did not decode ({} consumed)", cdc - 1, cdc - 1)},
        {"cdc", [](Bytes b) { return u8At(b, 0, 7); }, "cdc section layout 7, this build writes 8"},
        // A data FIFO array of another size fails the reader there.
        {"cdc", [](Bytes b) { return word(b, 29, 2048); },
         std::format("the cdc section is {} bytes and did not decode (33 consumed)", cdc)},
        {"cdc", [](Bytes b) { return word(word(b, kCdcHead, 9), kCdcTail, 0); },
         "the cdc section carries queue cursors (9,0) outside the 0..7 ring"},
        {"cdc", [](Bytes b) { return word(word(b, kCdcHead, 0), kCdcTail, 8); },
         "the cdc section carries queue cursors (0,8) outside the 0..7 ring"},
        {"cdc", [](Bytes b) { return u8At(b, kCdcOwed, 5); }, "the cdc section owes 5 read completions; the model holds 4"},
        {"cdc", [](Bytes b) { return word(b, kCdcParamCount, 17); },
         "the cdc section carries parameter FIFO count 17, outside 0..16"},
        {"cdc", [](Bytes b) { return word(b, kCdcParamCount, 0xFFFFFFFF); },
         "the cdc section carries parameter FIFO count -1, outside 0..16"},
        {"cdc", [](Bytes b) { return u8At(b, kCdcParamsTaken, 17); },
         "the cdc section carries latched parameter count 17, outside 0..16"},
        {"cdc", [](Bytes b) { return word(b, kCdcDataSize, 2341); },
         "the cdc section carries data FIFO size 2341, outside 0..2340"},
        {"cdc", [](Bytes b) { return word(word(b, kCdcDataSize, 100), kCdcDataPos, 101); },
         "the cdc section carries data FIFO read position 101, outside 0..100"},
        {"cdc", [](Bytes b) { return word(b, kCdcReadPos, 17); },
         "the cdc section carries response read position 17, outside 0..16"},
        {"cdc", [&](Bytes b) { return word(b, response(3), 17); },
         "the cdc section carries response 3 length 17, outside 0..16"},
        {"cd", cutOne, std::format("the cd section is {} bytes and did not decode ({} consumed)", cd - 1, cd - 1)},
        {"cd", [](Bytes b) { return u8At(b, 0, 1); }, "cd section layout 1, this build writes 8"},
        {"cd", [](Bytes b) { return word(b, b.size() - 4, 1); },
         "the cd section claims a native stock read is IN PROGRESS; that is only true while the guest is inside the "
         "read call, and a state cannot be taken there"},
        {"card", [](Bytes b) { return u8At(b, 0, 9); }, "card section layout 9, this build writes 8"},
        {"card", [](Bytes b) { return word(b, 1, 131071); },
         "the card section carries 131071 bytes of card image; 131072 were needed"},
        {"card", [](Bytes b) { return cutTo(b, 1000); }, "the card section carries 0 bytes of card image; 131072 were needed"},
        {"card", [](Bytes b) { return word(b, kCardCount, 12); }, "the card section declares 12 descriptors; this build has 11"},
        {"card", [&](Bytes b) { return cutTo(b, descriptor(4, 6)); }, "the card section's descriptor table did not decode"},
        {"card", [&](Bytes b) { return word(u8At(b, descriptor(4, 0), 1), descriptor(4, 1), 16); },
         "the card section's descriptor 4 names directory frame 16, outside 1..15"},
        {"card", [&](Bytes b) { return word(u8At(b, descriptor(5, 0), 1), descriptor(5, 1), 0); },
         "the card section's descriptor 5 names directory frame 0, outside 1..15"},
        {"card", [](Bytes b) { return word(b, kCardPatternLength, 65); },
         "the card section's enumeration cursor names a 65-byte pattern; this build's slot is 64"},
        {"card", [](Bytes b) { return word(b, kCardPatternLength, 0); },
         "the card section's enumeration cursor names a 0-byte pattern; this build's slot is 64"},
        {"card", [](Bytes b) { return cutTo(b, kCardPatternLength + 4); },
         "the card section's enumeration pattern did not decode"},
        {"card", cutOne, "the card section did not decode to its end"},
        // Sections staged after the card: the card is still not written.
        {"cpu", [](Bytes b) { return u8At(b, 0, 3); }, "cpu section layout 3, this build writes 4"},
        {"ram", cutOne, "the ram section is 2097151 bytes; 2097152 were needed"},
    };
    ASSERT_EQ(cardSize, kCardPatternLength + 4 + payloadOf(saved, "card")[kCardPatternLength] + 4);
    for (const DeviceDamage& c : cases) {
        const Bytes file = withPayload(saved, c.section, c.damage(payloadOf(saved, c.section)));
        EXPECT_FALSE(applyImage(*game, file, error)) << c.message;
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(image(), before) << c.message;
        EXPECT_EQ(psx::host::read_file(card.path(), psx::state::kLargestStateFile, error), std::optional(cardBefore))
            << c.message;
        EXPECT_FALSE(std::filesystem::exists(card.path() + ".before-load")) << c.message;
    }
}

TEST_F(MachineStateTest, ALoadedStateReplacesTheCardFileWhole) {
    run(30);
    const Bytes saved = image();
    psx::host::CardImage& card = game->card;
    ASSERT_NO_FATAL_FAILURE(moveCardOn(1000, 0xA5));
    std::string error;
    const auto moved = psx::host::read_file(card.path(), psx::state::kLargestStateFile, error);
    // A second name of the card file keeps the card it had: the load replaced the file rather than
    // writing into it.
    const std::string older = card.path() + ".older";
    std::filesystem::remove(older);
    std::filesystem::create_hard_link(card.path(), older);
    std::optional<psx::state::ApplyReport> report;
    machine_test::captureLog("", [&] { report = applyImage(*game, saved, error); });
    ASSERT_TRUE(report) << error;
    EXPECT_EQ(image(), saved);
    const Bytes statesCard = payloadOf(saved, "card");
    const auto now = psx::host::read_file(card.path(), psx::state::kLargestStateFile, error);
    ASSERT_TRUE(now) << error;
    EXPECT_TRUE(std::equal(now->begin(), now->begin() + 131072, statesCard.begin() + 5));
    EXPECT_EQ(psx::host::read_file(older, psx::state::kLargestStateFile, error), moved);
    EXPECT_FALSE(std::filesystem::exists(card.path() + ".tmp"));
    std::filesystem::remove(older);
}

// Every save the player made on the card since the state was taken goes with a load: the card file
// the load replaces is kept beside it, one load back, and the load's line says where.
TEST_F(MachineStateTest, ALoadKeepsTheCardFileItReplaces) {
    run(30);
    const ScratchDir dir("card-kept");
    const std::string path = (dir / "one.state").string();
    std::string error;
    machine_test::captureLog("", [&] { ASSERT_TRUE(psx::state::saveFile(game->core, path, error)) << error; });
    const Bytes statesCard = payloadOf(image(), "card");
    psx::host::CardImage& card = game->card;
    const std::string kept = card.path() + ".before-load";
    const auto load = [&] {
        std::string log = machine_test::captureLog("state", [&] { ASSERT_TRUE(psx::state::loadFile(game->core, path, error)) << error; });
        return log;
    };
    const auto cardFile = [&] { return psx::host::read_file(card.path(), psx::state::kLargestStateFile, error).value_or(Bytes{}); };
    const auto holdsStatesCard = [&](const Bytes& file) {
        return file.size() == 131072 && std::equal(file.begin(), file.end(), statesCard.begin() + 5);
    };

    for (const std::uint8_t fill : {0xA5, 0x3C}) {
        SCOPED_TRACE(int(fill));
        ASSERT_NO_FATAL_FAILURE(moveCardOn(1000, fill));
        const Bytes played = cardFile();
        const std::string log = load();
        EXPECT_NE(log.find(std::format("loaded {}: ", path)), std::string::npos) << log;
        EXPECT_NE(log.find(" 2 invalidation ranges; the card file it replaced is kept as " + kept + "\n"),
                  std::string::npos)
            << log;
        EXPECT_TRUE(holdsStatesCard(cardFile()));
        EXPECT_EQ(psx::host::read_file(kept, psx::state::kLargestStateFile, error), played) << "the latest load's card, not an earlier one";
    }
    // A load that leaves the card as it is replaces nothing, and the card kept before stays.
    const auto keptBefore = psx::host::read_file(kept, psx::state::kLargestStateFile, error);
    const std::string log = load();
    EXPECT_NE(log.find(" 2 invalidation ranges\n"), std::string::npos) << log;
    EXPECT_EQ(psx::host::read_file(kept, psx::state::kLargestStateFile, error), keptBefore);
    std::filesystem::remove(kept);
}

// The state's card cannot be put in place: the load is refused, and the machine, the card and its
// file stay as they were.
TEST_F(MachineStateTest, AStateWhoseCardCannotBePutInPlaceIsRefused) {
    Bytes saved, before, cardBefore;
    ASSERT_NO_FATAL_FAILURE(saveThenMoveOn(saved, before, cardBefore));
    psx::host::CardImage& card = game->card;
    const std::string kept = card.path() + ".before-load";
    std::string error;
    const psx::input::CardSnapshot snapshotBefore = card.snapshot();
    const std::string refusal = "the state's memory card could not be put in place: the memory card " + card.path() +
                                " could not be kept as " + kept + ": ";
    const struct {
        const char* what;
        std::function<void()> put;  // what stands where the replaced card would be kept
        rlim_t writeLimit;          // 0: none
    } cases[] = {
        {"a directory where the replaced card would be kept", [&] { std::filesystem::create_directory(kept); }, 0},
        {"no room for a file the size of a card", [&] { ScratchDir::put(kept, "an earlier load's card"); }, 100000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(kept);
        c.put();
        const auto keptBefore = psx::host::read_file(kept, psx::state::kLargestStateFile, error);
        bool loaded = true;
        machine_test::captureLog("", [&] {
            std::optional<FileSizeLimit> limit;
            if (c.writeLimit != 0) limit.emplace(c.writeLimit);
            loaded = applyImage(*game, saved, error).has_value();
        });
        EXPECT_FALSE(loaded);
        EXPECT_TRUE(error.starts_with(refusal)) << error;
        EXPECT_EQ(psx::host::read_file(card.path(), psx::state::kLargestStateFile, error), std::optional(cardBefore));
        EXPECT_EQ(psx::host::read_file(kept, psx::state::kLargestStateFile, error), keptBefore);
        EXPECT_TRUE(card.snapshot().bytes == snapshotBefore.bytes);
        EXPECT_EQ(image(), before);
    }
    std::filesystem::remove_all(kept);
}

// A title's replay that counts how often it was told to forget its intervals.
class CountingReplay final : public psx::game::InBetweenReplay {
public:
    void noteRecord(psx::Core&, std::uint64_t, bool) override {}
    bool hasInBetweens(std::uint64_t) const override { return false; }
    bool matchesInterval(std::uint64_t, std::uint64_t, std::int32_t) const override { return false; }
    psx::present::FrameRecord* inBetween(const psx::present::FrameRecord&, const psx::present::FrameRecord&,
                                         std::int32_t, std::span<const std::uint16_t>) override {
        return nullptr;
    }
    void machineStateLoaded() override { ++resets; }
    std::optional<float> replayT() const override { return std::nullopt; }
    int resets = 0;
};

// A title port that records what the load did with it.
class RecordingPort final : public psx::state::NativeStatePort {
public:
    const char* name() const override { return "synthetic.driver"; }
    std::uint32_t version() const override { return 1; }
    bool save(Bytes& out, std::string&) override {
        psx::state::putU32(out, value);
        return true;
    }
    bool load(psx::state::SectionReader& in, std::uint32_t, std::string& error) override {
        staged = in.readU32();
        if (!in.ok || staged == 0xBAD) {
            error = "no driver state";
            return false;
        }
        return true;
    }
    void apply(psx::Core&) override { value = staged; }
    void restored(psx::Core&) override { ++restoredCalls; }

    std::uint32_t value = 7;
    std::uint32_t staged = 0;
    int restoredCalls = 0;
};

TEST_F(MachineStateTest, TheTitlesStateIsCheckedFirstAndAppliedOnlyWithTheWholeFile) {
    run(10);
    const Bytes machineOnly = image();
    RecordingPort port;
    rig.catalog.titleRuntime.nativePort = &port;
    CountingReplay replay;
    rig.catalog.titleRuntime.replay = &replay;
    const Bytes withTitle = image();
    ASSERT_EQ(withTitle.size(), machineOnly.size() + 36 + 9);
    const Bytes before = withTitle;
    const auto titled = [&](Bytes payload) { return withPayload(withTitle, "title", payload); };

    struct Case {
        const char* what;
        Bytes file;
        std::string message;
    };
    Bytes badCpu = withPayload(withTitle, "cpu", Bytes{3});
    const std::vector<Case> cases{
        {"no title section", machineOnly,
         "this title owns native state (section 'synthetic.driver' version 1) and this file carries no title section; "
         "loading it would desync on the first field"},
        {"envelope 2", titled({2, 1, 0, 0, 0, 9, 0, 0, 0}), "the title section envelope is 2, this build writes 1"},
        {"3 bytes", titled({1, 1, 0}), "the title section envelope is 1, this build writes 1"},
        {"version 2", titled({1, 2, 0, 0, 0, 9, 0, 0, 0}),
         "the file's title state is section 'synthetic.driver' version 2; this title writes version 1"},
        {"port refuses", titled({1, 1, 0, 0, 0, 0xAD, 0x0B, 0, 0}),
         "the title's native state refused to load: no driver state"},
        {"a machine section refuses after the title staged", badCpu, "cpu section layout 3, this build writes 4"},
        {"the gpu section refuses after the title staged", withPayload(withTitle, "gpu", Bytes{9}),
         "gpu section layout 9, this build reads 10 to 11"},
    };
    port.value = 9;  // the file holds 7
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(applyImage(*game, c.file, error)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
        EXPECT_EQ(port.value, 9u) << c.what;
        EXPECT_EQ(port.restoredCalls, 0) << c.what;
        EXPECT_EQ(replay.resets, 0) << c.what;
    }
    std::string error;
    ASSERT_TRUE(applyImage(*game, withTitle, error)) << error;
    EXPECT_EQ(port.value, 7u);
    EXPECT_EQ(port.restoredCalls, 1);
    EXPECT_EQ(replay.resets, 1) << "the replay forgets the intervals of the machine before the load";
    EXPECT_EQ(image(), before);
    rig.catalog.titleRuntime.replay = nullptr;

    rig.catalog.titleRuntime.nativePort = nullptr;
    EXPECT_FALSE(applyImage(*game, withTitle, error));
    EXPECT_EQ(error,
              "this file carries a title state section and this title declares none (GameRuntime::nativeState(Core &) "
              "returns null); loading it would resume a guest whose native owners are at their power-on values");
}

TEST_F(MachineStateTest, StateFilesAreWrittenWholeAndLoadedWithTheirLogLines) {
    run(10);
    const ScratchDir dir("state-files");
    const std::string path = (dir / "one.state").string();
    std::string error;
    std::string log = machine_test::captureLog("state", [&] { ASSERT_TRUE(psx::state::saveFile(game->core, path, error)) << error; });
    const Bytes saved = image();
    EXPECT_NE(log.find(std::format("saved {}: {} bytes, 15 sections, field 10", path, saved.size())), std::string::npos)
        << log;
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    // Saving over a file replaces it with a new one: a second name of the old file keeps the old
    // state, as a reader of it mid-write would.
    const std::string older = (dir / "older.state").string();
    std::filesystem::create_hard_link(path, older);
    run(5);
    machine_test::captureLog("", [&] { ASSERT_TRUE(psx::state::saveFile(game->core, path, error)) << error; });
    EXPECT_EQ(psx::host::read_file(older, psx::state::kLargestStateFile, error), saved);
    EXPECT_NE(psx::host::read_file(path, psx::state::kLargestStateFile, error), saved);
    log = machine_test::captureLog("state", [&] { ASSERT_TRUE(psx::state::loadFile(game->core, older, error)) << error; });
    EXPECT_NE(log.find(std::format("loaded {}: {} bytes, 15 sections, field 10, 2 invalidation ranges", older,
                                   saved.size())),
              std::string::npos)
        << log;
    EXPECT_EQ(image(), saved);
    EXPECT_FALSE(psx::state::saveFile(game->core, "", error));
    EXPECT_EQ(error, "no path given");
    EXPECT_FALSE(psx::state::loadFile(game->core, "", error));
    EXPECT_EQ(error, "no path given");
}

TEST_F(MachineStateTest, AStateNamedAtBootIsLoadedByTheFirstProductSession) {
    run(20);
    const ScratchDir dir("boot-state");
    const std::filesystem::path path = dir / "boot.state";
    std::string error;
    machine_test::captureLog("", [&] { ASSERT_TRUE(psx::state::saveFile(game->core, path.string(), error)) << error; });
    const Bytes saved = image();
    {
        const knob_test::RuntimeKnob knob("TANDREL_LOAD_STATE", path.string());
        rig.host->context().loadStatePending = 1;
        rig.restart();
        boot();
    }
    EXPECT_EQ(rig.host->context().loadStatePending, 0);
    EXPECT_EQ(image(), saved);
}

TEST_F(MachineStateTest, WithoutAStateNamedTheBootRunsFromItsStart) {
    rig.host->context().loadStatePending = 1;
    rig.restart();
    boot();
    EXPECT_EQ(rig.host->context().loadStatePending, 0);
    EXPECT_EQ(game->timing.fieldsElapsed(), 0u);
}

// The boot refuses and the application ends the process with 1; nothing of the machine runs on.
TEST_F(MachineStateTest, AStateAtBootThatCannotBeLoadedEndsTheProcessWithCode1) {
    const knob_test::RuntimeKnob knob("TANDREL_LOAD_STATE", "scratch/no-such.state");
    psx::host::ApplicationServices services;
    services.launch = psx::host::LaunchConfig{};
    services.makeHost = psx::host::make_headless_host;
    psx::host::Application app(rig.catalog, std::move(services));
    // The executable goes by its serial, as the application identifies it.
    const ScratchDir dir("boot-exe");
    const std::filesystem::path exe = dir / rig.catalog.title.identity.serial;
    std::string error;
    ASSERT_TRUE(psx::host::write_file(exe.string(), rig.probed.bytes.data(), rig.probed.bytes.size(), error)) << error;
    int code = -1;
    const std::string log = machine_test::captureLog("", [&] { code = app.bootExecutable(exe); });
    EXPECT_EQ(code, 1);
    EXPECT_NE(log.find("[boot:error] TANDREL_LOAD_STATE=scratch/no-such.state: "), std::string::npos) << log;
    EXPECT_EQ(log.find("could not be started"), std::string::npos) << log;
}

}  // namespace
