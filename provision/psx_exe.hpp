#pragma once
// PS-X EXE images: every program the machine runs arrives as one, the title's boot executable and
// any executable the game loads through the BIOS. The 2048-byte header is checked before anything
// is written, so a refused image leaves the machine as it was.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hle/bios_services.hpp"
#include "machine/code_images.hpp"

namespace psx {
class Core;
}

namespace psx::host {

inline constexpr std::size_t kPsxExeHeaderBytes = 0x800;

// The checked facts of one header.
struct PsxExeHeader {
    std::uint32_t entry = 0;
    std::uint32_t gp = 0;
    std::uint32_t textAddress = 0;
    std::uint32_t textSize = 0;
    std::uint32_t stackBase = 0;    // 0: the header names no stack
    std::uint32_t stackOffset = 0;
    std::uint32_t stackTop = 0;     // stackBase + stackOffset; 0 without a stack
    std::uint32_t textStart = 0;    // physical
    std::uint32_t textEnd = 0;      // physical, exclusive
};

struct ParsedExe {
    std::optional<PsxExeHeader> header;  // present exactly when every check passed
    std::string refusal;                 // empty on success
};

struct LoadedExe {
    std::optional<ImageIdentity> image;  // the published code image; present exactly on success
    PsxExeHeader header;                 // all zero on failure
    std::string refusal;                 // empty on success
};

// Checks only; reads nothing outside the span.
ParsedExe parse_psx_exe(std::span<const std::uint8_t> bytes);

// Parses, copies the text into main RAM, publishes it as a code image named `imageName`, sets pc
// and gp and, when the header names one, sp and fp.
LoadedExe load_psx_exe(Core& core, std::span<const std::uint8_t> bytes, std::string_view imageName);

// load_psx_exe, then what a freshly started program expects: the default stack when the header
// names none, and the sentinel return address.
LoadedExe boot_psx_exe(Core& core, std::span<const std::uint8_t> bytes, std::string_view imageName);

// The BIOS LoadExec's view of boot_psx_exe, for the machine's BIOS services to answer with.
hle::ExecutableBoot boot_for_load_exec(Core& core, std::span<const std::uint8_t> bytes, std::string_view imageName);

}  // namespace psx::host
