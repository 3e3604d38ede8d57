/*
 * Runs a guest program from the host, one drawn frame per step, under switches that a test sets on
 * the runtime. The constructor records guest addresses, install hands them to the platform, and
 * makeFrameDriver builds the driver that does the stepping. Each step writes the test's settings
 * into guest RAM, runs the guest until its frame count moves, lets the replay take its pass and
 * then delivers the presenting field. Host and guest meet in guest RAM: the words from kResults
 * on, the pad buffers and the motion table. The driver refers back to the runtime, which must
 * outlive it.
 */
#include "tests/support_title/synthetic_runtime.hpp"

#include <array>
#include <format>
#include <string>
#include <string_view>

#include "app/game.hpp"
#include "config/video_settings.hpp"
#include "hle/override_registry.hpp"
#include "hle/platform_services.hpp"
#include "machine/executor/executor.hpp"
#include "support/log.hpp"
#include "tests/support_title/synthetic_program.hpp"

namespace synthetic {

namespace {

// One emulated second: far more than a frame of the program takes.
constexpr psx::GuestBudget kFrameBudget{.cycles = 33'868'800, .hostDispatches = 33'868'800};
constexpr psx::host::FieldSite kFrameEnd{.name = "synthetic-frame", .present = true, .pace = true};
// A field the program waits out before its next frame; the frame's present counts it.
constexpr psx::host::FieldSite kFrameWait{.name = "synthetic-wait", .present = false, .pace = false};
// More fields than any frame of a test waits: a program that waits longer has gone astray.
constexpr std::uint32_t kWaitBound = 64;
// The VSync layout, the driver's field clock and the debug readout all use this one address, so
// they agree on the field count.
constexpr std::uint32_t kCounter = kResults + kFieldCounter;

constexpr std::array<std::string_view, 2> kGreetings = {"hello", "good evening"};

psx::game::TitleDebugMenu makeDebugMenu() {
    psx::game::TitleDebugMenu menu;
    menu.readouts.push_back({.label = "Field", .value = [](psx::Core& core) {
                                 return std::format("{}", core.read32(kCounter));
                             }});
    menu.verbs.push_back(
        {.name = "say",
         .help = "Say a greeting",
         .parameters = {{.name = "greeting",
                         .kind = psx::game::DebugParameterKind::Name,
                         .names = {.count = [](psx::Core&) { return static_cast<int>(kGreetings.size()); },
                                   .name = [](psx::Core&, int i) {
                                       // The bound comes from the count callback over the same
                                       // array; an index outside it throws.
                                       return std::string(kGreetings.at(static_cast<std::size_t>(i)));
                                   }}}},
         .menu = true,
         .handler = [](psx::Core&, std::span<const psx::game::DebugArgument> arguments, std::string& reply) {
             // Needs the one declared parameter to be present: the first argument is read without
             // a check.
             reply = std::format("said {}", arguments[0].text);
         }});
    // The zeros are positions in menu.verbs and menu.readouts, so an entry pushed ahead of the
    // present ones would shift what this section shows.
    menu.sections.push_back({.name = "Synthetic", .verbs = {0}, .readouts = {0}});
    menu.aboutLines.push_back("The synthetic test title");
    return menu;
}

using psx::game::FieldKind;

constexpr psx::game::MotionField kRowFields[] = {
    {.offset = kRowX, .kind = static_cast<std::uint8_t>(FieldKind::Int32)},
    {.offset = kRowY, .kind = static_cast<std::uint8_t>(FieldKind::Int32)},
    {.offset = kRowAngle, .kind = static_cast<std::uint8_t>(FieldKind::Angle12Low)},
};
// The full mask compares all 32 bits of the model word.
constexpr psx::game::MotionIdentity kRowIdentity[] = {{.offset = kRowModel, .mask = 0xFFFFFFFF}};
// Rows lie kRowBytes apart from kMotionTable, at most kMaxTriangles of them. The stop range starts
// at 1, so an end mark of zero lets the walk go on.
const psx::game::MotionRecordKind kMotionKinds[] = {{
    .name = "triangles",
    .base = kMotionTable,
    .fields = kRowFields,
    .rule = nullptr,
    .identity = kRowIdentity,
    .viaPointer = 0,
    .stride = kRowBytes,
    .count = kMaxTriangles,
    .stop = {.offset = kRowEnd, .low = 1, .high = 0xFF, .enabled = 1},
    .accept = {},
    .liveness = nullptr,
    .incarnation = nullptr,
}};

}  // namespace

std::span<const psx::game::MotionRecordKind> motionKinds() { return kMotionKinds; }

std::optional<std::string> DrawSection::refusalReason(psx::Core&, std::uint32_t) const { return std::nullopt; }

// A zero state needs nothing extra and counts as success without a call; otherwise the result is
// that of the layout call on the logo packet.
bool DrawSection::drawCase(psx::Core&, psx::game::GuestRedraw& redraw, std::uint32_t titleScreen) {
    return titleScreen == 0 || stepLayoutCall(redraw, kLogoPacket);
}

psx::host::LogoImage titleScreenLogo() {
    // Widens five bits to eight so that both ends of the range are reached: 31 gives 248 + 7 =
    // 255, 16 gives 128 + 4 = 132, and 0 stays 0. The mask drops the bits of the neighbouring
    // channels.
    const auto widen = [](std::uint32_t five) { return static_cast<std::uint8_t>((five & 31) * 8 + (five & 31) / 4); };
    const std::array<std::uint8_t, 4> drawn = {widen(kLogoTexel), widen(kLogoTexel >> 5), widen(kLogoTexel >> 10), 255};
    psx::host::LogoImage logo{.width = kLogoSize, .height = kLogoSize, .pixels = {}};
    for (std::int32_t y = 0; y < kLogoSize; ++y)
        for (std::int32_t x = 0; x < kLogoSize; ++x) {
            // The empty array is four zeros, so a texel that was not drawn is fully transparent.
            const std::array<std::uint8_t, 4> pixel = logoTexelDrawn(x, y) ? drawn : std::array<std::uint8_t, 4>{};
            logo.pixels.insert(logo.pixels.end(), pixel.begin(), pixel.end());
        }
    return logo;
}

Runtime::Runtime() : debugMenu_(makeDebugMenu()), vsync_{.vsyncAddress = kVSync, .counterAddress = kCounter} {
    cd_.searchFileEntry = kCdSearchFile;
    cd_.readEntry = kCdRead;
    cd_.readSyncEntry = kCdReadSync;
}

namespace {

// Links the packet (a0) of a1 words in front of the list that entry a2 of the table being drawn
// holds.
void linkPrimitive(psx::Core& core) {
    const std::uint32_t packet = core.regs[psx::kRegA0];
    const std::uint32_t words = core.regs[psx::kRegA1];
    // The table base is read anew on each call, since the program may have moved to another table.
    // Entries are words: index 3 lies 12 bytes in.
    const std::uint32_t entry = core.read32(kResults + kTableBase) + (core.regs[psx::kRegA2] << 2);
    // The old head must be read before the entry is overwritten, or the rest of the list would be
    // lost.
    const std::uint32_t head = core.read32(entry);
    // The low 24 bits link to the old head and the top byte holds the length: 7 words in front of
    // 0x00101234 give 0x07101234.
    core.write32(packet, (head & 0x00FFFFFF) | (words << 24), psx::InvalidationSource::MappedStore);
    // The entry keeps its own top byte and takes the low 24 bits of the packet's address, so
    // 0x80102000 is stored as 0x102000.
    core.write32(entry, (head & 0xFF000000) | (packet & 0x00FFFFFF), psx::InvalidationSource::MappedStore);
}

}  // namespace

// The machine must be a psx::Game, as the cast is unchecked. nativeAddPrim is read here alone, so
// a test has to set it before install.
void Runtime::install(psx::game::TitleMachine& machine) {
    psx::Game& game = static_cast<psx::Game&>(machine);
    psx::hle::registerVSyncBoundary(vsync_, game.platform);
    cd_.install(game, game.platform.hardware);
    if (nativeAddPrim) psx::hle::installOverride(game.core, kAddPrim, "add_prim", linkPrimitive,
                                                 psx::hle::NativeReturn::Void);
}

// Bytes 0 to 3 go to the first buffer and 4 to 7 to the second; the ninth is not passed on.
void Runtime::deliverPads(psx::Core& core, std::span<const std::uint8_t, 9> report) {
    for (std::uint32_t i = 0; i < 4; ++i) {
        core.write8(kPadBuffer1 + i, report[i], psx::InvalidationSource::MappedStore);
        core.write8(kPadBuffer2 + i, report[4 + i], psx::InvalidationSource::MappedStore);
    }
}

psx::host::LoadedExe Runtime::admitExecutable(psx::Core& core, std::span<const std::uint8_t> executable) {
    if (refuseAdmission) return {.image = std::nullopt, .header = {}, .refusal = "the test refuses it"};
    return GameRuntime::admitExecutable(core, executable);
}

std::unique_ptr<psx::game::FrameDriver> Runtime::makeFrameDriver(psx::game::TitleMachine& machine) {
    psx::Game& game = static_cast<psx::Game&>(machine);
    return std::make_unique<FrameDriver>(game, *this);
}

namespace {

// Null when the core has no machine, the machine has no driver yet, or the driver is of another
// type; callers must check.
FrameDriver* frameDriverOf(psx::Core& core) {
    psx::game::TitleMachine* machine = psx::game::TitleMachine::of(core);
    return machine != nullptr ? dynamic_cast<FrameDriver*>(machine->frameDriverOrNull()) : nullptr;
}

}  // namespace

psx::game::InBetweenReplay* Runtime::replayState(psx::Core& core) {
    if (replay != nullptr) return replay;
    FrameDriver* driver = frameDriverOf(core);
    return driver != nullptr ? &driver->replay() : nullptr;
}

// Tells the driver's own replay, even when a test has put another in its place; without a driver
// it does nothing.
void Runtime::runEnded(psx::Core& core) {
    if (FrameDriver* driver = frameDriverOf(core)) driver->replay().reportRunEnd();
}

// replay_ is given a pointer to section_, so section_ must stay declared before it: built first
// and destroyed last.
FrameDriver::FrameDriver(psx::Game& game, const Runtime& runtime)
    : game_(game),
      runtime_(runtime),
      fields_(game, "Synthetic", kCounter, 0),
      replay_({.section = &section_, .kinds = motionKinds(), .sources = {}, .clutCycleSource = nullptr,
               .classifier = nullptr},
              game.videoSettings().fps60, game.perfPhases()) {
    fields_.publish();
    fields_.arm();
}

// The hook runs after the clock has delivered the field, so a test sees the state that field left.
void FrameDriver::deliverField(const psx::host::FieldSite& site) {
    fields_.deliverField(site);
    if (runtime_.afterField) runtime_.afterField(game_);
}

void FrameDriver::replayPass(psx::Core& core) {
    if (section_.whyRefused(core)) {
        // Forgetting the state as well makes the next accepted frame start a new history.
        replay_.reset();
        replayedState_.reset();
        return;
    }
    const std::uint32_t state = section_.gameState(core);
    // An empty replayedState_ differs from every state, so the first pass resets too.
    if (replayedState_ != state) replay_.reset();
    replayedState_ = state;
    replay_.replayInterval(core);
}

void FrameDriver::step(psx::Core& core, std::uint32_t frame) {
    const auto script = [&](std::uint32_t offset, std::uint32_t value) {
        core.write32(kResults + offset, value, psx::InvalidationSource::MappedStore);
    };
    // Written before the guest runs, so a change a test makes between steps holds from the next
    // step on.
    script(kTitleScreen, runtime_.titleScreen ? 1 : 0);
    script(kFrameFields, runtime_.frameFields);
    script(kAngleStep, runtime_.angleStep);
    script(kTriangleCount, runtime_.triangles);
    // Every VSync call stops the run; the one after a new frame was drawn ends the step with the
    // field that presents it, the others are the fields the program waits out.
    const std::uint32_t framesBefore = core.read32(kResults + kFrames);
    // If the frame count moves on the third run, two waiting fields have gone out and the
    // presenting one makes three.
    for (std::uint32_t waits = 0;; ++waits) {
        // The admitted executable left its entry in pc; later runs resume after the VSync call.
        const std::uint32_t pc = setUpRan_ ? resumePc_ : core.regs[psx::kRegPc];
        const psx::ExecutionResult result = core.executor().runFrom(pc, kFrameBudget);
        if (result.kind != psx::ExitKind::FrameBoundary) {
            vantor::log::logf(vantor::log::kError, "synthetic", "frame {} stopped at 0x{:08X} ({}): {}", frame,
                              result.pc, psx::exitKindName(result.kind), result.text);
            game_.runEnded = 1;
            break;
        }
        // Set at the first VSync stop, whether or not a frame was drawn by then.
        resumePc_ = result.pc;
        setUpRan_ = true;
        if (core.read32(kResults + kFrames) != framesBefore) {
            replayPass(core);
            break;
        }
        // Passes 0 to 63 deliver 64 waiting fields; a 65th stop without a drawn frame ends the
        // run.
        if (waits == kWaitBound) {
            vantor::log::logf(vantor::log::kError, "synthetic", "frame {} waited {} fields without drawing", frame,
                              waits);
            game_.runEnded = 1;
            break;
        }
        deliverField(kFrameWait);
    }
    deliverField(kFrameEnd);
    // Runs after failed frames too, with runEnded already set.
    if (runtime_.afterStep) runtime_.afterStep(game_, frame);
}

}  // namespace synthetic
