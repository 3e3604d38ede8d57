#pragma once
// PS-X EXE images made by the tests, well-formed or hostile: the 2048-byte header ("PS-X EXE",
// entry at 0x10, gp 0x14, text address 0x18, text size 0x1C, stack base 0x30, stack offset 0x34,
// every other byte zero) followed by the payload. Written from the format alone, so that the loader
// is checked against the file layout and not against itself.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace psx::testing {

inline constexpr std::size_t kExeHeaderBytes = 0x800;

struct ExeLayout {
    std::uint32_t entry = 0;
    std::uint32_t gp = 0;
    std::uint32_t textAddress = 0;
    std::uint32_t stackBase = 0;  // 0: the header names no stack
    std::uint32_t stackOffset = 0;
    // The header's text size; none writes the payload's length.
    std::optional<std::uint32_t> textSize = std::nullopt;
    // The payload is the text padded with zeros to whole 2048-byte sectors, as executables on a
    // disc are; false writes the text bytes alone.
    bool padToSectors = true;
};

std::vector<std::uint8_t> makePsxExe(const ExeLayout& layout, std::span<const std::uint8_t> text);
// The words little-endian, as the guest reads them.
std::vector<std::uint8_t> makePsxExe(const ExeLayout& layout, std::span<const std::uint32_t> text);

// Overwrites the little-endian word at a header offset, for headers no layout describes.
void putWord(std::vector<std::uint8_t>& image, std::size_t offset, std::uint32_t value);

}  // namespace psx::testing
