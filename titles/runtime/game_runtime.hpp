#pragma once
// The one interface through which the host side (session boot, Game set-up, frame loop, run end)
// talks to a title. A runtime exists once per title for the whole process and serves any number
// of machines, so it keeps no per-machine state: what belongs to one machine lives in the title
// session state and the frame driver it makes for each Game.
//
// Only the operations the host side calls so far are here; the presenter's, the pad service's,
// the selector's and the debug tools' questions join them as those parts are built.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "app/title_setting.hpp"
#include "provision/psx_exe.hpp"

namespace psx {
class Core;
struct Game;
}  // namespace psx

namespace psx::present {
class CropUiLayers;
}

namespace psx::game {

class FrameDriver;
class SoundTestPlayer;

// A machine's per-title state, kept by its Game for the Game's whole life.
class TitleSessionState {
public:
    virtual ~TitleSessionState() = default;
};

// The title's memory card: its card image path and the name the bug report gives its user data,
// each null when the title names none.
struct CardRecord {
    const char* imagePath = nullptr;
    const char* userDataName = nullptr;
};

class GameRuntime {
public:
    GameRuntime() = default;
    virtual ~GameRuntime() = default;
    GameRuntime(const GameRuntime&) = delete;
    GameRuntime& operator=(const GameRuntime&) = delete;

    // Loads and primes the boot executable under the label "boot executable".
    virtual host::LoadedExe admitExecutable(Core& core, std::span<const std::uint8_t> executable);
    // Starts the guest: the last step of a session's boot before the first frame.
    virtual void boot(Core& core);
    // Registers the title's hardware services, platform services and native routines.
    virtual void install(Game& game) = 0;
    virtual std::unique_ptr<TitleSessionState> makeSession(Game& game);
    // A Game without a frame driver aborts at its first frame step.
    virtual std::unique_ptr<FrameDriver> makeFrameDriver(Game& game);
    // 60 fps in-between frames are refused for a title that declares none.
    virtual bool declaresInterpolation() const;
    // The title's UI packet layers, or null; the session records at boot whether there are any.
    virtual const present::CropUiLayers* cropUiLayers(Core& core) const;
    // The end of a product run.
    virtual void runEnded(Core& core);
    // The title's sound-test player, or null.
    virtual SoundTestPlayer* soundTest(Core& core);
    // Null: the machine's default card path applies.
    virtual const CardRecord* memoryCardPath(Game& game) const;
    virtual std::span<const TitleSetting> settings() const;
    // The controller ports the title reads.
    virtual std::uint32_t padPortCount() const;
    // The key of a pad recording's phases, or -1 when the title keys none.
    virtual std::int64_t inputPhase(Core& core) const;
    // Two 4-byte pad reports and whether port 2 is connected, for the title's own pad buffers;
    // a title that reads its pads through the serial port alone takes nothing.
    virtual void deliverPads(Core& core, std::span<const std::uint8_t, 9> report);
};

}  // namespace psx::game
