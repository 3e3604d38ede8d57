#pragma once
// The memory card as a state section: the whole 128 KiB card image, the BIOS file services'
// eleven descriptors and their directory search. Reading checks everything, the open files'
// directory frames among it; the image reaches the card file only when the whole state is
// applied, so a refused state leaves the player's card as it was.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "machine/section_reader.hpp"

namespace psx::state {

struct CardSection {
    static constexpr std::uint32_t kImageBytes = 131072;
    static constexpr std::uint32_t kDescriptors = 11;
    static constexpr std::uint32_t kPatternSlot = 64;
    // Frame 0 is the card header; the directory frames of files are 1 to 15.
    static constexpr std::uint32_t kFirstDirectoryFrame = 1, kLastDirectoryFrame = 15;

    struct Descriptor {
        std::uint8_t inUse = 0;
        std::uint32_t frame = 0;
        std::uint32_t position = 0;
        std::uint32_t size = 0;
    };

    // kImageBytes: the saver's, or read where it lies in the payload, which must outlive the
    // section, so that staging a load copies none of it.
    std::span<const std::uint8_t> image;
    std::array<Descriptor, kDescriptors> descriptors{};
    std::array<char, kPatternSlot> pattern{};  // NUL-terminated, at most 63 characters
    std::uint32_t cursor = 0;

    void write(std::vector<std::uint8_t>& out) const;
    static std::optional<CardSection> read(SectionReader& in, std::string& error);
};

}  // namespace psx::state
