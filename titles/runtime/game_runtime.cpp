/*
 * Supplies the answers of a title that declares nothing, so a runtime overrides only the hooks it
 * needs. Most answers are null, empty, false or zero, which callers read as "not provided".
 * Loading the executable does real work, and the two widescreen hooks at the end forward to shared
 * functions. Installation and the debug menu have no default here, so a concrete runtime must
 * supply them.
 */
#include "titles/runtime/game_runtime.hpp"

#include "host/pacing/frame_pacer.hpp"
#include "titles/runtime/frame_driver.hpp"
#include "titles/runtime/outline_font.hpp"
#include "titles/runtime/widescreen_projection.hpp"

namespace psx::game {

host::LoadedExe GameRuntime::admitExecutable(Core& core, std::span<const std::uint8_t> executable) {
    return host::boot_psx_exe(core, executable, "boot executable");
}

// Succeeds without touching the machine; false would report a failed boot.
bool GameRuntime::boot(Core&) { return true; }

std::unique_ptr<TitleSessionState> GameRuntime::makeSession(TitleMachine&) { return nullptr; }

std::unique_ptr<FrameDriver> GameRuntime::makeFrameDriver(TitleMachine&) { return nullptr; }

bool GameRuntime::declaresInterpolation() const { return false; }

const CropUiLayers* GameRuntime::cropUiLayers(Core&) const { return nullptr; }

void GameRuntime::runEnded(Core&) {}

SoundTestPlayer* GameRuntime::soundTest(Core&) { return nullptr; }

const CardRecord* GameRuntime::memoryCardPath(TitleMachine&) const { return nullptr; }

std::span<const TitleSetting> GameRuntime::settings() const { return {}; }

std::uint32_t GameRuntime::padPortCount() const { return 1; }

void GameRuntime::stockCdReadLanded(Core&, const cd::StockRead&) {}

std::uint64_t GameRuntime::codeModuleAt(std::uint64_t) const { return 0; }

std::optional<PacketPool> GameRuntime::packetPool(Core&) { return std::nullopt; }

std::int32_t GameRuntime::displayHeight() const { return 0; }

GuestWidescreenProjection* GameRuntime::widescreenProjection() { return nullptr; }

bool GameRuntime::bootSequenceRunning(TitleMachine&) const { return false; }

// Negative rather than 0, which leaves 0 free as a phase key.
std::int64_t GameRuntime::inputPhase(Core&) const { return -1; }

void GameRuntime::deliverPads(Core&, std::span<const std::uint8_t, 9>) {}

// False means no cut, so this default never keeps an in-between from being drawn across a frame.
bool GameRuntime::pairsFrames(Core&, const gpu::FrameRecord&, std::uint32_t) { return false; }

// Even an empty optional needs the complete PaceResult, which the header only forward-declares.
std::optional<host::PaceResult> GameRuntime::paceFrame(Core&, std::array<std::uint32_t, 2>) { return std::nullopt; }

InBetweenReplay* GameRuntime::replayState(Core&) { return nullptr; }
state::NativeStatePort* GameRuntime::nativeState(Core&) { return nullptr; }

std::uint64_t GameRuntime::screenKey(Core&) const { return 0; }

// The qualifier selects the free function; an unqualified call would find this member and recurse
// without end.
std::array<std::int32_t, 4> GameRuntime::widescreenInsets(Core& core) const { return game::widescreenInsets(core); }

void GameRuntime::markUiPackets(Core& core, std::span<gpu::RecordEntry> entries) const {
    // Qualified for the same reason as the insets above.
    game::markUiPackets(core, entries);
}

std::span<const OutlineFont> GameRuntime::hudGlyphs(Core&) const { return {}; }

const OutlineGlyphs* GameRuntime::outlineGlyphs(Core&) const { return nullptr; }

std::span<const PickerLogoRegion> GameRuntime::pickerLogoRegions() const { return {}; }

bool GameRuntime::atTitleScreen(Core&) const { return false; }

}  // namespace psx::game
