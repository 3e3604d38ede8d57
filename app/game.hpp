#pragma once
// One emulated machine and what the host keeps per machine: a session makes one on the heap when
// it boots and destroys it at its end. Every part of the program reaches it from the Core through
// the Core's back pointer.
//
// The frame presenter sits behind a narrow interface (session_ports.hpp); the owner journal and
// the bug reports join here as they are built, in the order the Game's construction gives them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "app/debug/game_capture_commands.hpp"
#include "app/debug/game_config_commands.hpp"
#include "app/debug/game_debug_turn.hpp"
#include "app/debug/game_input_commands.hpp"
#include "app/debug/game_session_commands.hpp"
#include "app/game_bios_services.hpp"
#include "app/game_menu_machine.hpp"
#include "app/game_outline_text.hpp"
#include "app/game_pad_machine.hpp"
#include "app/repl.hpp"
#include "app/session_ports.hpp"
#include "app/title_card_record.hpp"
#include "config/launch_config.hpp"
#include "config/video_settings.hpp"
#include "debug/commands/debug_commands.hpp"
#include "debug/dbg_server.hpp"
#include "devices/cd/cd_controller.hpp"
#include "devices/cd/cd_controller_port.hpp"
#include "devices/cd/cd_xa_stream.hpp"
#include "devices/cd/disc.hpp"
#include "devices/mdec/device.hpp"
#include "hle/bios_hle.hpp"
#include "hle/cd/cd_machine.hpp"
#include "hle/platform_services.hpp"
#include "host/audio/spu_clock.hpp"
#include "host/audio/spu_field_service.hpp"
#include "host/capture/snap_schedule.hpp"
#include "host/card/card_image.hpp"
#include "host/input/input_listener.hpp"
#include "host/input/pad_service.hpp"
#include "host/pacing/frame_pacer.hpp"
#include "host/pacing/host_clock.hpp"
#include "host/pacing/monotonic_clock.hpp"
#include "host/pacing/present_clock.hpp"
#include "machine/game_hardware.hpp"
#include "machine/gpu_dma.hpp"
#include "machine/perf/perf_phases.hpp"
#include "present/sink/canvas_state.hpp"
#include "provision/title_identity.hpp"
#include "titles/runtime/packet_attribution.hpp"
#include "titles/runtime/title_machine.hpp"
#include "ui/overlay_host.hpp"

namespace psx::mdec {
struct Mdec;
}
namespace psx::game {
class FrameDriver;
class GameRuntime;
class TitleSessionState;
}  // namespace psx::game

namespace psx::host {
class HostFieldClock;
class HostInput;
class Renderer;
}  // namespace psx::host

namespace psx {

// A machine's own MDEC record goes with it, also when its construction fails part-way (the SPU
// clock owns the SPU record the same way).
struct FreeMdecRecord {
    void operator()(mdec::Mdec* record) const;
};

// The CD side and the title face come first: behind the multi-megabyte GameHardware their vtable
// offsets would exceed what the sanitizers' type checks accept.
struct Game final : hle::CdMachine, game::TitleMachine, GameHardware {
    Game(game::GameRuntime& runtime, host::Renderer& renderer, host::HostInput& controllers,
         const host::LaunchConfig& launch);
    ~Game() override;

    // The frame driver; aborts when the runtime installed none.
    game::FrameDriver& frameDriver();

    // The title code's face of this machine.
    Core& machineCore() override { return core; }
    hle::PlatformServices& platformServices() override { return platform; }
    hle::CdMachine& cdMachine() override { return *this; }
    std::unique_ptr<game::FieldClock> makeFieldClock(std::string label, std::uint32_t counterAddress,
                                                     std::uint32_t rootAddress,
                                                     orvik::FieldObserver* observer) override;
    void endRun() override { runEnded = 1; }
    host::PerfPhases& perfPhases() override { return perf; }
    game::PacketAttribution& packetAttribution() override { return *attribution; }
    game::FrameDriver* frameDriverOrNull() override { return driver.get(); }
    const config::VideoSettings& videoSettings() const override { return video; }
    game::ProjectionLatch& projectionLatch() override { return projection; }
    // What the record composition of the next picture reads of the machine.
    present::CompositionInputs compositionInputs();
    // The record path's canvases a machine state carries: the present sink's, or without a
    // window a loaded set that waits.
    present::CanvasState& canvases();

    host::LaunchConfig launch;
    host::Renderer* renderer;
    cd::Disc discImage;
    cd::Cdc controller;
    cd::XaStream stream;
    cd::CdcPort cdPort{controller};
    host::GameBiosServices biosServices{core};
    hle::BiosHle biosHle{core, &biosServices};
    host::HostInput* controllers;
    // The overlay over this machine's picture: the host input's listener while the machine is
    // set up, brought up and drawn by the present sink; its menu reads the machine through the face.
    ui::OverlayHost overlay;
    host::GameMenuMachine menuMachine{*this};
    host::GamePadMachine padMachine{*this};
    std::unique_ptr<host::PadService> pad;
    // The frame-stepping console runs the same commands as the debug server.
    host::Repl console;
    std::unique_ptr<host::Presentation> presentation;
    // With a GPU device the machine redraws its title's bitmap text from outline fonts: the atlas
    // renders their fields on a worker of its own, which the Game's teardown stops.
    present::OutlineFontAtlas::Owner outlineAtlas;
    host::GameOutlineText outlineText{*this};
    std::unique_ptr<GpuDmaServices> gpuDma;
    host::SpuFieldService spuField;
    hle::PlatformServices platform;
    // The memory-card service: the card file the title names, its BIOS call counters.
    host::CardImage card{[this] { return host::title_card_path(*this); }};
    config::VideoSettings video;
    // The widescreen state of the last presented picture.
    game::ProjectionLatch projection;
    std::uint8_t cropUiLayers = 0;
    std::uint8_t runEnded = 0;
    std::uint8_t panel = 0;
    // The title selector started this session, so a return to it can be asked for.
    std::uint8_t fromSelector = 0;
    std::uint8_t returnToSelector = 0;
    // The menu's quit: the session ends with its quit result at its next end check.
    std::uint8_t quitRequested = 0;
    DbgServer debugServer;
    debug::DebugCommands commands;
    // The command families' views of this Game, which its set-up hands to the commands.
    host::GameSessionCommands sessionCommands{*this};
    host::GameInputCommands inputCommands{*this};
    host::GameConfigCommands configCommands{*this};
    host::GameCaptureCommands captureCommands{*this};
    host::GameDebugTurn debugTurn{*this};
    // The guest RAM snapshots the settings schedule, served by the debug turn.
    debug::SnapSchedule snaps;
    host::PerfPhases perf;
    // The ordering-table attribution the frame drivers tell of each logic frame; the debug tool
    // that fills it is not built, so nothing listens yet.
    std::unique_ptr<game::PacketAttribution> attribution = std::make_unique<game::NoPacketAttribution>();
    // The picture's way to the window and the guest's pace on the host: the present clock shows
    // what the presenter built at the deadline the pacer planned; the host clock gives the
    // executor its turns at every display field.
    // With a GPU device the sink draws every picture; without one it counts them.
    std::unique_ptr<host::PresentSinkFace> presentSink{makePresentSink()};
    present::WaitingCanvases waitingCanvases;
    host::PresentClock presentClock{core, *presentSink, host::steadyClock(), perf.cadence()};
    host::FramePacer pacer{host::steadyClock(), presentClock, perf.cadence(), launch.nopace};
    host::HostClock hostTurns{core, biosHle};
    // Each machine keeps its own SPU and MDEC record; the device models work on the current one.
    host::SpuClock spuClock;
    std::unique_ptr<mdec::Mdec, FreeMdecRecord> mdecState;
    bool mdecPoweredOn = false;
    mdec::MdecDevice mdecPort;
    game::GameRuntime* runtime;
    std::string_view familyName;
    const host::TitleIdentity* title = nullptr;
    std::filesystem::path executablePath;
    host::HostFieldClock* fieldOwner = nullptr;
    std::unique_ptr<game::TitleSessionState> session;
    std::unique_ptr<game::FrameDriver> driver;
    std::uint8_t prepared = 0;

private:
    std::unique_ptr<host::PresentSinkFace> makePresentSink();
    void setUp();
};

}  // namespace psx
