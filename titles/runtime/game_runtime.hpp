#pragma once
// The one interface through which the host side (session boot, Game set-up, frame loop, run end)
// talks to a title. A runtime exists once per title for the whole process and serves any number
// of machines, so it keeps no per-machine state: what belongs to one machine lives in the title
// session state and the frame driver it makes for each Game.
//
// Only the operations the host side, the presenter and the selector call so far are here; the
// pad service's and the debug tools' questions join them as those parts are built.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "config/title_setting.hpp"
#include "provision/psx_exe.hpp"

namespace psx {
class Core;
struct Game;
}  // namespace psx

namespace psx::host {
struct PaceResult;
}

namespace psx::state {
class NativeStatePort;
}

namespace psx::present {
class CropUiLayers;
class InBetweenReplay;
struct FrameRecord;
struct RecordEntry;
}  // namespace psx::present

namespace psx::game {

class FrameDriver;
class OutlineGlyphs;
class SoundTestPlayer;
class TitleDebugMenu;
struct OutlineFont;

// A machine's per-title state, kept by its Game for the Game's whole life.
class TitleSessionState {
public:
    virtual ~TitleSessionState() = default;
};

// One texture source of the title's logo, for the selector's logo read from the title screen:
// a textured primitive on this texture page (and, when matchClut is set, with this CLUT) is a
// piece of the logo.
struct PickerLogoRegion {
    std::int32_t pageX = 0;  // VRAM pixels, a multiple of 64
    std::int32_t pageY = 0;  // 0 or 256
    std::int32_t clutX = 0;  // a multiple of 16
    std::int32_t clutY = 0;
    bool matchClut = false;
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
    // The title's debug menu, or null when it declares none.
    virtual TitleDebugMenu* debugMenu();
    // The controller ports the title reads.
    virtual std::uint32_t padPortCount() const;
    // The key of a pad recording's phases, or -1 when the title keys none.
    virtual std::int64_t inputPhase(Core& core) const;
    // Two 4-byte pad reports and whether port 2 is connected, for the title's own pad buffers;
    // a title that reads its pads through the serial port alone takes nothing.
    virtual void deliverPads(Core& core, std::span<const std::uint8_t, 9> report);

    // The presenter's questions about a committed frame and its pictures.
    // True marks the frame as a cut: no in-between is drawn across it.
    virtual bool pairsFrames(Core& core, const present::FrameRecord& record, std::uint32_t fields);
    // The title's pacing of a picture of a commit (the fields the frame spanned, the pictures
    // of the commit); none leaves it to the Game's frame pacer.
    virtual std::optional<host::PaceResult> paceFrame(Core& core, std::array<std::uint32_t, 2> fields);
    // The frame driver's in-between replay, or null.
    virtual present::InBetweenReplay* replayState(Core& core);
    // The title's state kept outside the machine, which a save state carries beside it; null
    // when the title keeps none.
    virtual state::NativeStatePort* nativeState(Core& core);
    // The key of the title screen that shows now; 0 when the title tells screens apart by none.
    virtual std::uint64_t screenKey(Core& core) const;
    // The widened picture's left and right insets with their limits; zero when not widened.
    virtual std::array<std::int32_t, 4> widescreenInsets(Core& core) const;
    // Marks the primitives that belong to the title's cropped UI layers.
    virtual void markUiPackets(Core& core, std::span<present::RecordEntry> entries) const;
    // The title's bitmap fonts that the outline text redraws, at most four; the span stays valid
    // for the whole frame. None: no text is outlined.
    virtual std::span<const OutlineFont> hudGlyphs(Core& core) const;
    // Which font of hudGlyphs, if any, a packet of the frame's text belongs to; null: none.
    virtual const OutlineGlyphs* outlineGlyphs(Core& core) const;

    // The selector's questions.
    // The texture sources of the title's logo; none means the selector never reads a logo.
    virtual std::span<const PickerLogoRegion> pickerLogoRegions() const;
    // True while the title's own title screen shows (and with it the logo).
    virtual bool atTitleScreen(Core& core) const;
};

}  // namespace psx::game
