/*
 * Builds one machine, wires its parts together and takes them apart again. The constructor makes
 * the presenter, powers the core, points the hardware ports at the Game's own devices and ends
 * with setUp, which connects overlay, commands, settings, CD devices and the title's session and
 * driver. Many of these links are plain pointers into the Game, so the destructor withdraws them
 * before the members go. The present sink depends on the renderer: with a GPU device it draws,
 * without one it is headless.
 */
#include "app/game.hpp"

#include <cstdlib>

#include "app/host_ports.hpp"
#include "app/machine_render_scale.hpp"
#include "app/plain_gpu_dma.hpp"
#include "app/watchdog.hpp"
#include "config/render_path.hpp"
#include "debug/override_diff/override_differential.hpp"
#include "devices/gte/gte.hpp"
#include "devices/mdec/mdec.hpp"
#include "hle/cd/disc_file_reader.hpp"
#include "hle/override_registry.hpp"
#include "host/input/host_input.hpp"
#include "host/input/pad.hpp"
#include "host/window/device_renderer.hpp"
#include "machine/executor/executor.hpp"
#include "present/record/record_tap.hpp"
#include "present/sink/present_sink.hpp"
#include "support/log.hpp"
#include "app/host_field_clock.hpp"
#include "titles/runtime/frame_driver.hpp"
#include "titles/runtime/game_runtime.hpp"
#include "titles/runtime/sound_test.hpp"

namespace psx {

namespace {

using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::logf;

}  // namespace

Game::Game(game::GameRuntime& titleRuntime, host::Renderer& hostRenderer, host::HostInput& hostControllers,
           const host::LaunchConfig& launchConfig)
    : launch(launchConfig),
      renderer(&hostRenderer),
      controllers(&hostControllers),
      pad(std::make_unique<host::Pad>(padMachine, *this, hostControllers)),
      console(commands, {&host::pause, &host::resume}),
      gpuDma(std::make_unique<host::PlainGpuDma>()),
      spuField(*this, spuClock, stream, [this] { return renderer->windowShown(); }),
      mdecState(mdec::allocState()),
      runtime(&titleRuntime) {
    // The presentation reads the sink, which is made after it.
    auto presenter = std::make_unique<host::PresenterPresentation>(presentClock, pacer, *presentSink, video.fps60);
    // Outline fonts need a GPU device; without one neither the atlas nor the presenter's outline
    // text is set.
    if (renderer->gpuRenderer() != nullptr) {
        present::OutlineFontAtlas::create(outlineAtlas, host::locate_overlay_font);
        presenter->presenter().outlineText = &outlineText;
    }
    presentation = std::move(presenter);
    // The core is powered before the ports are assigned and before setUp, which already writes
    // guest memory through it.
    core.powerOn(runtime, present::makeRecordedGpuDevice);
    core.titleMachine = this;
    core.gte = std::make_unique<Gte>(&core);
    disc = &discImage;
    cdc = &controller;
    xa = &stream;
    kernel = &biosHle;
    cd = &cdPort;
    spu = &spuClock;
    mdec = &mdecPort;
    bios = &biosHle;
    hostClock = &hostTurns;
    core.executor().setPresentClock(&presentClock);
    // The title is asked for its sound-test player on each call, so one that appears or goes away
    // takes effect at the next block. With no player the samples pass unchanged.
    spuField.filter = [this](std::int16_t* samples, std::int32_t frames) {
        if (game::SoundTestPlayer* player = runtime->soundTest(core)) player->process(samples, frames);
    };
    setUp();
}

std::unique_ptr<host::PresentSinkFace> Game::makePresentSink() {
    host::DeviceRenderer* device = renderer->gpuRenderer();
    if (device == nullptr) return std::make_unique<host::HeadlessPresentSink>(controllers, renderer);
    // This runs from a member initializer, before the constructor's body has made the
    // presentation. The records are therefore fetched through a callback when asked for; reading
    // the presentation here would follow a null pointer.
    present::SinkMachine machine{
        .core = &core,
        .records = [this] { return presentation->presentedRecords(); },
        .compositionInputs = [this] { return compositionInputs(); },
        .video = &video,
        .cropUiLayers = &cropUiLayers,
        .input = controllers,
        .cadence = &perf.cadence(),
        .overlay = &overlay,
    };
    return std::make_unique<present::PresentSink>(std::move(machine), *device, host::steadyClock());
}

present::CanvasState& Game::canvases() {
    if (auto* sink = dynamic_cast<present::PresentSink*>(presentSink.get())) return *sink;
    return waitingCanvases;
}

present::CompositionInputs Game::compositionInputs() {
    present::CompositionInputs inputs;
    inputs.scale = present::renderScale(core).scale;
    inputs.depth = video.depth != 0;
    inputs.performanceReport = perf.enabled();
    // Margin and crop are filled in only when the projection is widened or its crop window is
    // valid; otherwise the inputs keep their defaults.
    if (projection.widened()) inputs.margin = projection.displayInset;
    if (projection.cropWindowValid()) {
        inputs.cropNum = projection.cropNumerator;
        inputs.cropDen = projection.cropDenominator;
    }
    outlineText.fillInputs(inputs);
    return inputs;
}

void Game::setUp() {
    // The order matters in several places below: settings are in place before the video load,
    // devices are reset before they are linked, and the session exists before the frame driver is
    // made.
    bind();
    overlay.setMachine(&menuMachine);
    debugServer.commands = &commands;
    debugServer.host = &debugTurn;
    commands.session = &sessionCommands;
    commands.config = &configCommands;
    commands.capture = &captureCommands;
    // The host input keeps this pointer and outlives the Game, so the destructor has to remove the
    // listener.
    controllers->addListener(&overlay);
    commands.input = &inputCommands;
    // Guest code reaches the BIOS vectors and the hardware services through the override registry.
    hle::attachOverrideRegistry(core).setMachineServices(nullptr, &biosHle);
    debug::armOverrideDifferential(core);
    platform.attach(*this);
    core.dma.gpuServices = gpuDma.get();
    titleRuntime = runtime;
    core.codeImages().setCodeModuleMap(runtime);

    video.titleSettings = runtime->settings();
    video.load(runtime->declaresInterpolation());
    // The depth view is a way of drawing the frame record, which only the host GPU draws.
    video.depthAvailable = renderer->gpuRenderer() != nullptr;

    const config::RenderPath path = config::render_path(config::RenderPath::Record);
    core.renderPath = static_cast<std::uint8_t>(path);
    logf(kInfo, "render", "render path: {}", config::render_path_name(path));

    controller.reset();
    timing.attachTimeSource(&cdPort);
    stream.reset();
    biosHle.fileReader = hle::discFileReader(discImage);
    core.write32(0x80009010, 1, InvalidationSource::MappedStore);
    // The controller and the stream point at each other and share one disc image, so both read the
    // same disc.
    controller.disc = &discImage;
    controller.xa = &stream;
    stream.disc = &discImage;
    stream.cdc = &controller;

    session = runtime->makeSession(*this);
    // The core gets a bare pointer while the Game owns the session; the destructor clears it
    // before the session is freed.
    core.titleSession = session.get();
    driver = runtime->makeFrameDriver(*this);
}

// Members are destroyed after this body, so pointers held elsewhere are taken back here first: the
// executor's present clock, the input listener and the current device records.
Game::~Game() {
    core.executor().setPresentClock(nullptr);
    hostClock = nullptr;
    controllers->removeListener(&overlay);
    overlay.shutdown();
    if (auto* context = dynamic_cast<Gte*>(core.gte.get())) context->release();
    spuClock.release();
    // Another machine's record may be the current one, and then it stays selected. If it is this
    // machine's, the selection is cleared, because the record is freed with the members.
    if (&mdec::current() == mdecState.get()) mdec::select(nullptr);
    stream.deactivate();
    discImage.reportCacheStats("disc hunk cache at shutdown");
    card.stats.summary("at shutdown");
    // The driver goes before the session, the reverse of the order in which setUp made them.
    driver.reset();
    core.titleSession = nullptr;
    session.reset();
    present::OutlineFontAtlas::destroy(outlineAtlas);
    timing.attachTimeSource(nullptr);
    // Power goes off last, since the steps above still use the core.
    core.powerOff();
}

std::unique_ptr<game::FieldClock> Game::makeFieldClock(std::string label, std::uint32_t counterAddress,
                                                       std::uint32_t rootAddress, orvik::FieldObserver* observer) {
    return std::make_unique<host::HostFieldClock>(*this, std::move(label), counterAddress, rootAddress, observer);
}

void FreeMdecRecord::operator()(mdec::Mdec* record) const { mdec::freeState(record); }

game::FrameDriver& Game::frameDriver() {
    // setUp stores whatever the runtime returned, so a missing driver first shows up here, at its
    // first use.
    if (!driver) {
        logf(kError, "frame-loop", "the title runtime installed no FrameDriver");
        std::abort();
    }
    return *driver;
}

}  // namespace psx
