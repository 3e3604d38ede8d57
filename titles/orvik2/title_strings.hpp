#pragma once
// The second title draws the strings of its title screen with a routine of an overlay it loads
// from its disc. When the published overlay is the one expected, a native is bound over that
// routine: the routine still runs, and the packets of the strings it draws become glyphs of the
// outline font's third layer.

#include <optional>
#include <string>
#include <string_view>

namespace psx {
class Core;
}

namespace orvik2 {

// The published image's SHA-256 (64 lower-case hexadecimal characters) against the overlay's
// expected one. Any other image, or an expected digest this build does not know (empty), binds
// nothing; a refused binding is answered, not fatal.
std::optional<std::string> installTitleStrings(psx::Core& core, std::string_view digest,
                                               std::string_view expected);

void titleStringsNative(psx::Core& core);

}  // namespace orvik2
