#include "titles/orvik2/title_strings.hpp"

#include <atomic>
#include <format>

#include "hle/guest_dispatch.hpp"
#include "hle/override_registry.hpp"
#include "machine/core.hpp"
#include "support/log.hpp"
#include "titles/orvik/render/guest_writer.hpp"
#include "titles/orvik/session.hpp"
#include "titles/orvik2/draw_facts.hpp"

namespace orvik2 {

namespace {

constexpr std::size_t kDigestCharacters = 64;

// Once per process: every machine of the title asks on every image it publishes.
void noteDigestUnknown() {
    static std::atomic<bool> noted = false;
    if (noted.exchange(true)) return;
    vantor::log::logf(vantor::log::kInfo, "boot",
                      "the SHA-256 of Orvik 2's title-strings overlay is not known to this build: its strings are "
                      "drawn as the game draws them");
}

}  // namespace

std::optional<std::string> installTitleStrings(psx::Core& core, std::string_view digest, std::string_view expected) {
    if (expected.empty()) {
        noteDigestUnknown();
        return std::nullopt;
    }
    if (digest.size() != kDigestCharacters || digest != expected) return std::nullopt;
    const orvik::NativeEntry& native = facts::kTitleStrings.native;
    if (psx::hle::tryInstallOverride(core, native.entry, std::string(native.name), titleStringsNative,
                                     psx::hle::NativeReturn::Void)
            .installed)
        return std::nullopt;
    return std::format("cannot install '{}' at 0x{:08X}", native.name, native.entry);
}

void titleStringsNative(psx::Core& core) {
    const orvik::GuestWriter writer(core);
    const std::uint32_t strings = core.regs[psx::kRegA2];
    const std::uint32_t cursor = writer.readWord(facts::kDrawLayout.cursorCell);
    if (!psx::hle::callOriginalGuest(core, facts::kTitleStrings.native.entry)) return;
    if (strings >= facts::kTitleStrings.firstGlyphString && strings <= facts::kTitleStrings.lastGlyphString)
        orvik::Session::of(core).packetLayers.addGlyphPacket(cursor + facts::kTitleStrings.packetOffset,
                                                             facts::kTitleStrings.glyphLayer);
}

}  // namespace orvik2
