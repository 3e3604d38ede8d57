#pragma once
// The "PSXSTATE" image: a header ("PSXSTATE", u32 version, u32 section count and, from version 2
// on, the u32 CRC-32C of every section byte) and the sections back to back, each a 32-byte
// NUL-padded name, a u32 payload length and the payload. All little-endian. The writer keeps a
// complete image after every append; the reader checks a whole image, its check value included,
// before it lists any of it. Version 1 images, which carry no check value, are still read.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace psx::state {

inline constexpr std::uint32_t kImageVersion = 2;
inline constexpr std::uint32_t kUncheckedImageVersion = 1;
inline constexpr std::uint32_t kMaxImageSections = 64;
inline constexpr std::size_t kImageHeaderSize = 20;
inline constexpr std::size_t kUncheckedImageHeaderSize = 16;
inline constexpr std::size_t kImageDigestOffset = 16;
inline constexpr std::size_t kSectionHeaderSize = 36;
inline constexpr std::size_t kSectionNameField = 32;

// The machine's sections in the order they are built; loading runs it backwards.
inline constexpr std::array<std::string_view, 15> kMachineSectionNames{
    "cpu", "ram", "images", "scratchpad", "gte", "gpu", "vuvoru.spu", "vuvoru.mdec",
    "cdc", "timing", "dma", "hle", "sio", "card", "cd"};
inline constexpr std::string_view kTitleSectionName = "title";

class ImageWriter {
public:
    // False refuses the section (empty or longer than 31 characters, a name already there, a
    // payload of 4 GiB or more) and leaves the image as it was.
    bool append(std::string_view name, std::span<const std::uint8_t> payload);

    std::vector<std::uint8_t> bytes;
    std::vector<std::string> names;
    std::uint32_t digest = 0;  // the CRC-32C of the sections so far
};

struct ImageSection {
    std::string name;
    std::uint32_t offset = 0;  // where the payload starts within the image
    std::uint32_t length = 0;
};

struct ParsedImage {
    std::optional<std::span<const std::uint8_t>> find(std::string_view name) const;

    std::span<const std::uint8_t> bytes;  // the reader's caller's, which outlive the parsed image
    std::vector<ImageSection> sections;
    std::vector<std::string> names;
    std::uint32_t version = kImageVersion;  // 1 for an image without a check value
};

class ImageReader {
public:
    // Reads the caller's bytes in place, so a load copies no image: they must outlive what it
    // gives. The message names the first fault. Sections that do not give the image's check value
    // are refused whole, however well they are formed.
    static std::optional<ParsedImage> parse(std::span<const std::uint8_t> bytes, std::string& error);
    // A temporary would be gone before its sections are read.
    static std::optional<ParsedImage> parse(std::vector<std::uint8_t>&& bytes, std::string& error) = delete;
};

}  // namespace psx::state
