// The first title's terrain end to end: the synthetic first-title executable in a shown window,
// booted by a product session through its real runtime with the terrain drawer native bound, at
// 60 fps, draws the synthetic terrain level every frame and sends it to the GPU. Every real frame
// the session commits holds the level's polygons exactly as the guest's ordering table links
// them, every picture the window's host GPU composes for a frame shows such a record, and the
// real frame's picture is pixel for pixel what the software GPU drew.
// The window needs a display server (tools/test starts Xvfb) and skips without one.

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <format>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "app/application.hpp"
#include "app/game.hpp"
#include "app/game_session.hpp"
#include "app/host.hpp"
#include "app/session_ports.hpp"
#include "gpu/gpu_device.hpp"
#include "gpu/record/frame_record.hpp"
#include "provision/exe_identity.hpp"
#include "provision/orvik_titles.hpp"
#include "support/log.hpp"
#include "tests/gpu_device_fixture.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/host/input_test_support.hpp"
#include "tests/host/window_display.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support/saved_env.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/support_title/orvik1_terrain_level.hpp"
#include "tests/support_title/orvik_machine.hpp"
#include "tests/support_title/patient_host.hpp"
#include "tests/support_title/session_knobs.hpp"
#include "titles/orvik1/draw/draw_facts.hpp"
#include "titles/orvik1/frame_driver.hpp"
#include "titles/render/replay/draw_section_replay.hpp"

namespace {

namespace level = synthetic::orvik1_terrain;
using psx::gpu::FrameRecord;

constexpr std::uint32_t kSteps = 600;  // the boot takes 437 without a press
constexpr std::uint32_t kTerrainFrames = 24;
constexpr std::uint32_t kFieldsAFrame = 2;  // the draw waits two fields: room for one in-between
constexpr std::uint32_t kWatched = 4;       // frames whose composed pictures are looked at

// The polygon packets of the table the last draw filled, in the order a DMA walk sends them: from
// the head the game's ordering-table routine answers (its first bucket with packets) to the end
// code.
std::vector<std::uint32_t> linkedPolygons(psx::Core& core) {
    const std::uint32_t table = core.read32(orvik1::facts::kOrderingTableBase);
    std::uint32_t p = 0;
    for (std::uint32_t bucket = 0; bucket < level::kBuckets && p == 0; ++bucket)
        p = core.read32(table + 8 * bucket + 4);
    std::vector<std::uint32_t> polygons;
    for (std::uint32_t guard = 0; p != 0 && guard < 100000; ++guard) {
        const std::uint32_t tag = core.read32(p);
        const std::uint32_t command = core.read32(p + 4) >> 24;
        if ((tag >> 24) != 0 && command >= 0x30 && command < 0x40) polygons.push_back(p & 0x1FFFFF);
        p = (tag & 0xFFFFFF) == 0xFFFFFF ? 0 : 0x80000000 | (tag & 0xFFFFFF);
    }
    return polygons;
}

std::vector<std::uint32_t> recordedPolygons(const FrameRecord& record) {
    std::vector<std::uint32_t> nodes;
    for (const psx::gpu::RecordEntry& entry : record.entries)
        if (const psx::gpu::RecordPrimitive* primitive = entry.primitive()) nodes.push_back(primitive->nodeAddress & 0x1FFFFF);
    return nodes;
}

// What a polygon packet draws: its node and command, and per vertex the screen position with its
// sub-pixel part and depth, the colour and the texture coordinates.
struct DrawnPacket {
    std::uint32_t node = 0;
    std::uint32_t command = 0;
    std::int32_t clut = -1;
    std::array<std::array<std::int32_t, 7>, 4> vertices{};
    std::array<std::array<float, 3>, 4> precise{};
    bool operator==(const DrawnPacket&) const = default;
};

std::vector<DrawnPacket> packetsOf(const FrameRecord& record) {
    std::vector<DrawnPacket> packets;
    for (const psx::gpu::RecordEntry& entry : record.entries) {
        const psx::gpu::RecordPrimitive* p = entry.primitive();
        if (p == nullptr) continue;
        DrawnPacket& d = packets.emplace_back(DrawnPacket{.node = p->nodeAddress, .command = p->command, .clut = p->clutIndex});
        for (std::size_t v = 0; v < p->vertexCount && v < 4; ++v) {
            const psx::gpu::RecordVertex& x = p->vertices[v];
            d.vertices[v] = {x.x, x.y, x.r, x.g, x.b, x.u, x.v};
            d.precise[v] = {x.subX, x.subY, x.depth};
        }
    }
    return packets;
}

// The first packet in which the two differ, as text; empty when they agree.
std::string firstDifference(const std::vector<DrawnPacket>& a, const std::vector<DrawnPacket>& b) {
    if (a.size() != b.size()) return std::format("{} packets against {}", a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i]))
            return std::format("packet {} at 0x{:08X} (command 0x{:02X}) against 0x{:08X} (command 0x{:02X})", i,
                               a[i].node, a[i].command, b[i].node, b[i].command);
    return "";
}

std::size_t digestOf(psx::Core& core) {
    const std::string_view ram(reinterpret_cast<const char*>(core.ram.data()), core.ram.size());
    return std::hash<std::string_view>{}(ram);
}

class Title1TerrainSession : public window_test::WindowDisplayTest {
protected:
    void SetUp() override {
        WindowDisplayTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        input_test::drainEvents();
        ASSERT_TRUE(SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy")) << SDL_GetError();
        const psx::host::TitleIdentity& title = psx::host::orvik_titles()[0];
        const synthetic::orvik::Program& program = catalog.program(0);
        ASSERT_FALSE(program.executable.empty());
        const psx::testing::DiscFixture& disc = synthetic::orvik::firstTitleDisc();
        ASSERT_TRUE(disc.ok);
        env.set(title.discEnvVar, disc.chd.c_str());
        probed = {.title = &title,
                  .index = 0,
                  .path = psx::host::title_executable_path(title, catalog.assetDirectory()),
                  .bytes = program.executable,
                  .status = psx::host::ProbeStatus::Available,
                  .reason = {}};
        knobs.emplace(kSteps, card / "title1.mcr");
        startSession();
    }
    void startSession() {
        host = synthetic::make_patient_host(catalog, psx::host::LaunchConfig{.nopace = true, .repl = false, .package = {}});
        session = std::make_unique<psx::host::GameSession>(catalog, probed, true, false, host->context());
    }
    void endSession() {
        window_test::keep_libraries_loaded_since({});
        machine_test::captureLog("", [&] {
            session.reset();
            host.reset();
        });
        game = nullptr;
    }
    void TearDown() override {
        endSession();
        knobs.reset();
        SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
        WindowDisplayTest::TearDown();
    }

    // Boots, steps through the title's native boot, then writes the level and has every draw from
    // the next on draw it.
    void bootIntoTheLevel() {
        std::string log = machine_test::captureLog("", [&] {
            if (!session->boot()) return;
            game = session->game();
            std::string why;
            if (!synthetic::orvik::pointLoaderAtArchive(*game, why)) ADD_FAILURE() << why;
            auto& driver = dynamic_cast<orvik1::FrameDriver&>(game->frameDriver());
            for (std::uint32_t i = 0; i < 2000 && !driver.bootFinished(); ++i) session->step();
        });
        ASSERT_NE(game, nullptr) << log;
        ASSERT_TRUE(dynamic_cast<orvik1::FrameDriver&>(game->frameDriver()).bootFinished()) << log;
        psx::Core& core = game->core;
        sectors = level::writeLevel(core);
        core.poke32(synthetic::orvik::kDrawWaits, kFieldsAFrame);
        core.poke32(synthetic::orvik::kTerrainDraws, 1);
    }

    const knob_test::RuntimeKnob shown_{"TANDREL_SHOW_WINDOW", "1"};
    std::optional<knob_test::RuntimeKnob> fps60_{std::in_place, "fps60", "1"};
    synthetic::orvik::Catalog catalog;
    SavedEnv env;
    ScratchDir card{"title1-terrain-card"};
    psx::host::ProbedTitle probed;
    std::optional<synthetic::SessionKnobs> knobs;
    std::unique_ptr<psx::host::Host> host;
    std::unique_ptr<psx::host::GameSession> session;
    psx::Game* game = nullptr;
    level::Level sectors;
};

TEST_F(Title1TerrainSession, EveryFrameAndEveryPictureAt60FpsShowsTheLevelsPolygons) {
    ASSERT_NO_FATAL_FAILURE(bootIntoTheLevel());
    ASSERT_EQ(game->video.fps60, 1);
    psx::Core& core = game->core;
    const auto& presenter = dynamic_cast<const psx::host::PresenterPresentation&>(*game->presentation).presenter();

    // Per picture: "composed seq=<in-between> over current seq=<real frame> final=... drawn=...",
    // then the host GPU's picture against the software GPU's VRAM: "seq=... mismatched=<pixels>".
    const std::regex composed(R"(composed seq=(\d+) over current seq=(\d+))");
    const std::regex compared(R"(\] seq=\d+ composed=\w+ complete=true .* mismatched=(\d+))");
    std::uint32_t framesChecked = 0;
    std::uint32_t picturesChecked = 0;
    std::string log;
    for (std::uint32_t frame = 0; frame < kTerrainFrames && !HasFatalFailure(); ++frame) {
        SCOPED_TRACE(std::format("terrain frame {}", frame));
        ASSERT_EQ(session->result(), psx::host::SessionResult::Running) << log;
        const bool watched = frame >= kTerrainFrames - kWatched;
        const std::uint64_t picturesBefore = game->presentation->presentedPictures();
        log = machine_test::captureLog(watched ? "recordcheck" : "", [&] { session->step(); });
        if (core.read32(synthetic::orvik::kTerrainFrames) == 0) continue;  // a step may end before the first draw
        const FrameRecord* committed = presenter.held[2].frameRecord;
        ASSERT_NE(committed, nullptr);
        const std::vector<std::uint32_t> expected = linkedPolygons(core);
        ASSERT_GT(expected.size(), sectors.polygons) << "the splits draw more than the level holds\n"
                                                     << level::describe(sectors);
        ASSERT_EQ(recordedPolygons(*committed), expected) << level::describe(sectors) << log;
        ++framesChecked;
        if (framesChecked > 1)
            EXPECT_EQ(game->presentation->presentedPictures() - picturesBefore, kFieldsAFrame) << "a picture a field";
        if (!watched) continue;
        // Each picture composed for the frame shows a held record of the level.
        for (std::sregex_iterator it(log.begin(), log.end(), composed), end; it != end; ++it) {
            const std::uint64_t currentSeq = std::stoull((*it)[2]);
            const FrameRecord* shown = nullptr;
            for (const psx::present::HeldRecord& held : presenter.held)
                if (held.frameRecord != nullptr && held.frameRecord->sequence == currentSeq) shown = held.frameRecord;
            ASSERT_NE(shown, nullptr) << (*it)[0];
            EXPECT_EQ(recordedPolygons(*shown), expected) << (*it)[0];
            ++picturesChecked;
        }
        std::uint32_t comparisons = 0;
        for (std::sregex_iterator it(log.begin(), log.end(), compared), end; it != end; ++it, ++comparisons)
            EXPECT_EQ((*it)[1], "0") << "the window's picture differs from the software GPU's: " << (*it)[0];
        EXPECT_EQ(comparisons, kFieldsAFrame - 1) << "only the real frame's picture is the software GPU's\n" << log;
    }
    EXPECT_GE(framesChecked, kTerrainFrames - 1) << log;
    EXPECT_EQ(picturesChecked, kWatched * kFieldsAFrame) << log;
}

// Draws 2 fields apart leave room for one in-between a frame. The first title's draw section
// replays the level's draw into the buffer the next real frame draws into, and nothing moves yet:
// the in-between's record holds exactly the real frame's polygon packets, each drawn natively
// again, and the replays leave guest RAM as a run without in-betweens does.
TEST_F(Title1TerrainSession, EachFrameAt60FpsShowsOneInBetweenOfTheLevelAndLeavesRamAsARunWithout) {
    ASSERT_NO_FATAL_FAILURE(bootIntoTheLevel());
    ASSERT_EQ(game->video.fps60, 1);
    auto* replay = dynamic_cast<psx::game::DrawSectionReplay*>(
        dynamic_cast<orvik1::FrameDriver&>(game->frameDriver()).replayState());
    ASSERT_NE(replay, nullptr);
    const auto& presenter = dynamic_cast<const psx::host::PresenterPresentation&>(*game->presentation).presenter();
    auto* gpu = dynamic_cast<psx::gpu::GpuDevice*>(game->core.gpu());
    ASSERT_NE(gpu, nullptr);

    std::vector<std::size_t> withInBetweens;
    std::uint32_t inBetweens = 0;
    std::string log;
    for (std::uint32_t frame = 0; frame < kTerrainFrames && !HasFatalFailure(); ++frame) {
        SCOPED_TRACE(std::format("terrain frame {}", frame));
        const std::uint64_t shownBefore = replay->assembly().shown();
        log = machine_test::captureLog("", [&] { session->step(); });
        withInBetweens.push_back(digestOf(game->core));
        if (game->core.read32(synthetic::orvik::kTerrainFrames) < 3) continue;  // two captures of the level first
        const FrameRecord* to = presenter.held[2].frameRecord;
        const FrameRecord* from = presenter.held[1].frameRecord;
        ASSERT_NE(to, nullptr);
        ASSERT_NE(from, nullptr);
        EXPECT_EQ(replay->assembly().shown() - shownBefore, 1u) << "one in-between shown\n" << log;
        const FrameRecord* between = replay->inBetween(*to, *from, 1, gpu->vram());
        ASSERT_NE(between, nullptr) << log;
        const std::vector<DrawnPacket> real = packetsOf(*to);
        ASSERT_GT(real.size(), sectors.polygons) << level::describe(sectors);
        EXPECT_EQ(firstDifference(packetsOf(*between), real), "") << "the in-between redraws the frame's packets";
        ++inBetweens;
    }
    EXPECT_GE(inBetweens, kTerrainFrames - 3) << log;
    EXPECT_EQ(replay->counters().refusedBySection, 0u) << log;

    // The same steps without in-betweens, on a fresh Game and a card as blank as the first found.
    const std::uint32_t gameplaySteps = static_cast<std::uint32_t>(withInBetweens.size());
    endSession();
    fps60_.reset();
    std::filesystem::remove(card / "title1.mcr");
    startSession();
    ASSERT_NO_FATAL_FAILURE(bootIntoTheLevel());
    ASSERT_EQ(game->video.fps60, 0);
    for (std::uint32_t frame = 0; frame < gameplaySteps; ++frame) {
        machine_test::captureLog("", [&] { session->step(); });
        ASSERT_EQ(digestOf(game->core), withInBetweens[frame]) << "guest RAM differs after terrain frame " << frame;
    }
}

}  // namespace
