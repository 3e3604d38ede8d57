#pragma once
// The one interface through which the host side (session boot, Game set-up, frame loop, run end)
// talks to a title. A runtime exists once per title for the whole process and serves any number
// of machines, so it keeps no per-machine state: what belongs to one machine lives in the title
// session state and the frame driver it makes for each Game.
//
// The picker's logo capture stays with the picker, which owns the logo image; the runtime only
// names the logo's pieces and says when the title screen shows.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "config/title_setting.hpp"
#include "hle/cd/stock_cd_state.hpp"
#include "machine/code_images.hpp"
#include "titles/runtime/packet_pool.hpp"
#include "provision/psx_exe.hpp"

namespace psx {
class Core;
}

namespace psx::host {
struct PaceResult;
}

namespace psx::state {
class NativeStatePort;
}

namespace psx::gpu {
struct FrameRecord;
struct RecordEntry;
}  // namespace psx::gpu

namespace psx::game {

// The title's cropped UI layers; the session only asks whether a title has any.
class CropUiLayers;
class FrameDriver;
class GuestWidescreenProjection;
class InBetweenReplay;
class OutlineGlyphs;
class SoundTestPlayer;
class TitleDebugMenu;
struct OutlineFont;
class TitleMachine;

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

// Also the CD library's observer of landed reads and the code images' map of code modules.
class GameRuntime : public cd::StockReadObserver, public CodeModuleMap {
public:
    GameRuntime() = default;
    ~GameRuntime() override = default;
    GameRuntime(const GameRuntime&) = delete;
    GameRuntime& operator=(const GameRuntime&) = delete;

    // Loads and primes the boot executable under the label "boot executable".
    virtual host::LoadedExe admitExecutable(Core& core, std::span<const std::uint8_t> executable);
    // Starts the guest: the last step of a session's boot before the first frame. False: the
    // boot failed, with its reason logged, and nothing of the machine runs on.
    virtual bool boot(Core& core);
    // Registers the title's hardware services, platform services and native routines.
    virtual void install(TitleMachine& machine) = 0;
    // Made before the frame driver, which may look the session up while it is built.
    virtual std::unique_ptr<TitleSessionState> makeSession(TitleMachine& machine);
    // A Game without a frame driver aborts at its first frame step.
    virtual std::unique_ptr<FrameDriver> makeFrameDriver(TitleMachine& machine);
    // Two 4-byte pad reports and whether port 2 is connected, for the title's own pad buffers;
    // a title that reads its pads through the serial port alone takes nothing.
    virtual void deliverPads(Core& core, std::span<const std::uint8_t, 9> report);
    // The controller ports the title reads.
    virtual std::uint32_t padPortCount() const;
    // A served CdRead whose bytes have landed in guest RAM.
    void stockCdReadLanded(Core& core, const cd::StockRead& read) override;
    // The packed range of the code module a landed range completes; 0: none.
    std::uint64_t codeModuleAt(std::uint64_t landedRange) const override;
    // The guest packet buffers the ordering-table attribution watches; none when the title
    // declares none.
    virtual std::optional<PacketPool> packetPool(Core& core);
    // 60 fps in-between frames are refused for a title that declares none.
    virtual bool declaresInterpolation() const;
    // The frame driver's in-between replay, or null.
    virtual InBetweenReplay* replayState(Core& core);
    // The presenter's questions about a committed frame and its pictures.
    // True marks the frame as a cut: no in-between is drawn across it.
    virtual bool pairsFrames(Core& core, const gpu::FrameRecord& record, std::uint32_t fields);
    // The title's pacing of a picture of a commit (the fields the frame spanned, the pictures
    // of the commit); none leaves it to the Game's frame pacer.
    virtual std::optional<host::PaceResult> paceFrame(Core& core, std::array<std::uint32_t, 2> fields);
    // The visible height; 0 or less keeps the GPU's own.
    virtual std::int32_t displayHeight() const;
    // The title's guest widescreen projection, or null.
    virtual GuestWidescreenProjection* widescreenProjection();
    // The title's UI packet layers, or null; the session records at boot whether there are any.
    virtual const CropUiLayers* cropUiLayers(Core& core) const;
    // The title's bitmap fonts that the outline text redraws, at most four; the span stays valid
    // for the whole frame. None: no text is outlined.
    virtual std::span<const OutlineFont> hudGlyphs(Core& core) const;
    // Which font of hudGlyphs, if any, a packet of the frame's text belongs to; null: none.
    virtual const OutlineGlyphs* outlineGlyphs(Core& core) const;
    // The selector's questions.
    // True while the title's own title screen shows (and with it the logo).
    virtual bool atTitleScreen(Core& core) const;
    // The texture sources of the title's logo; none means the selector never reads a logo.
    virtual std::span<const PickerLogoRegion> pickerLogoRegions() const;
    // Whether the title still runs its boot sequence, for the present sink.
    virtual bool bootSequenceRunning(TitleMachine& machine) const;
    // The title's debug menu; null when it declares no verbs.
    virtual TitleDebugMenu* debugMenu() = 0;
    // The title's sound-test player, or null.
    virtual SoundTestPlayer* soundTest(Core& core);
    // The key of a pad recording's phases, or -1 when the title keys none.
    virtual std::int64_t inputPhase(Core& core) const;
    // The title's state kept outside the machine, which a save state carries beside it; null
    // when the title keeps none.
    virtual state::NativeStatePort* nativeState(Core& core);
    // The end of a product run.
    virtual void runEnded(Core& core);
    // Null: the machine's default card path applies.
    virtual const CardRecord* memoryCardPath(TitleMachine& machine) const;
    virtual std::span<const TitleSetting> settings() const;

    // The presenter's further questions.
    // The key of the title screen that shows now; 0 when the title tells screens apart by none.
    virtual std::uint64_t screenKey(Core& core) const;
    // The last picture's left and right insets with their drawable parts, within the limits of
    // the title's projection; zero when not widened.
    virtual std::array<std::int32_t, 4> widescreenInsets(Core& core) const;
    // Marks the primitives of the title's cropped UI layers while the last picture's crop window
    // is valid.
    virtual void markUiPackets(Core& core, std::span<gpu::RecordEntry> entries) const;
};

}  // namespace psx::game
