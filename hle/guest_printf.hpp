#pragma once
// The kernel's formatted print. The format comes from guest memory, so every conversion is
// parsed and formatted here; nothing of it ever reaches the host's printf.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace psx {
class Core;
}

namespace psx::hle {

inline constexpr std::size_t kPrintfOutputLimit = 1023;

// One conversion's text between the '%' and the conversion character, with that character.
// None when the text holds anything but flags, a width, a precision and a length modifier.
std::optional<std::string> formatConversion(std::string_view modifiers, char conversion, std::uint32_t argument);

// The guest format at formatAddress, arguments taken in order from nextArgument; %s arguments
// are guest string addresses. At most kPrintfOutputLimit characters.
std::string formatGuestPrintf(Core& core, std::uint32_t formatAddress, const std::function<std::uint32_t()>& nextArgument);

}  // namespace psx::hle
