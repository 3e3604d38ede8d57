/*
 * Builds and parses the container that carries the machine's state sections: a header with magic,
 * version, section count and check value, then each section's name, length and payload. The writer
 * patches the header on every append, so its bytes form a complete image after each one. The
 * parser walks the sections in order, validates each before stepping over it, and compares the
 * check value at the end. A parsed image holds views into the bytes it was given, so those bytes
 * must outlive it.
 */
#include "state/image.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "machine/section_reader.hpp"
#include "support/crc32c.hpp"
#include "support/log.hpp"

namespace psx::state {
namespace {

constexpr std::array<char, 8> kMagic{'P', 'S', 'X', 'S', 'T', 'A', 'T', 'E'};

// Assembles a little-endian word byte by byte, whatever the host's byte order or the alignment.
// The caller must already know that four bytes exist at that offset.
std::uint32_t wordAt(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

void putWordAt(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Parsing refuses any name not listed here, so a new section must be added to the name list before
// an image containing it can be loaded.
bool knownName(std::string_view name) {
    return name == kTitleSectionName ||
           std::find(kMachineSectionNames.begin(), kMachineSectionNames.end(), name) != kMachineSectionNames.end();
}

}  // namespace

bool ImageWriter::append(std::string_view name, std::span<const std::uint8_t> payload) {
    // The name must be shorter than its field, which leaves at least one zero byte after it. All
    // refusals come before the first change, so a failed append leaves the image as it was.
    if (name.empty() || name.size() >= kSectionNameField) return false;
    if (std::find(names.begin(), names.end(), name) != names.end()) return false;
    if (payload.size() > std::numeric_limits<std::uint32_t>::max()) return false;
    // The first append lays down the 20-byte header. The two zero words hold the places of the
    // section count and the check value, both filled in below.
    if (names.empty()) {
        bytes.assign(kMagic.begin(), kMagic.end());
        putU32(bytes, kImageVersion);
        putU32(bytes, 0);
        putU32(bytes, 0);
    }
    const std::size_t at = bytes.size();
    // Growing with zeros pads the name field, so only the name's own characters need copying.
    bytes.resize(at + kSectionNameField, 0);
    std::memcpy(bytes.data() + at, name.data(), name.size());
    putU32(bytes, static_cast<std::uint32_t>(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    names.emplace_back(name);
    putWordAt(bytes, 12, static_cast<std::uint32_t>(names.size()));
    // Continues the running check value over just the new section, from its name field to the end
    // of its payload. The header is left out, so patching the count does not disturb the value.
    digest = host::crc32c(digest, std::span<const std::uint8_t>(bytes).subspan(at));
    putWordAt(bytes, kImageDigestOffset, digest);
    return true;
}

// A section with an empty payload gives an empty span, which differs from the nullopt of a missing
// section.
std::optional<std::span<const std::uint8_t>> ParsedImage::find(std::string_view name) const {
    for (const ImageSection& section : sections)
        if (section.name == name) return bytes.subspan(section.offset, section.length);
    return std::nullopt;
}

std::optional<ParsedImage> ImageReader::parse(std::span<const std::uint8_t> bytes, std::string& error) {
    using vantor::log::safe_format;
    error.clear();
    // Only the shorter header is required at first, because the version that decides the real
    // header size lies inside it.
    if (bytes.size() < kUncheckedImageHeaderSize) {
        error = "shorter than the 16-byte header";
        return std::nullopt;
    }
    if (!std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) {
        error = "magic is not PSXSTATE";
        return std::nullopt;
    }
    const std::uint32_t version = wordAt(bytes, 8);
    if (version != kImageVersion && version != kUncheckedImageVersion) {
        error = safe_format("format version {}, this build writes 2 and reads 1 and 2", version);
        return std::nullopt;
    }
    // Version 1 has no check value: its sections start at byte 16 instead of 20, and the
    // comparison at the end is skipped.
    const bool checked = version == kImageVersion;
    const std::size_t headerSize = checked ? kImageHeaderSize : kUncheckedImageHeaderSize;
    if (bytes.size() < headerSize) {
        error = "shorter than the 20-byte header of format version 2";
        return std::nullopt;
    }
    const std::uint32_t count = wordAt(bytes, 12);
    if (count == 0 || count > kMaxImageSections) {
        error = safe_format("section count {} outside 1..64", count);
        return std::nullopt;
    }
    ParsedImage image;
    image.version = version;
    std::size_t at = headerSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The offset never passes the end of the bytes, since each length is checked against what
        // remains, so this subtraction cannot wrap.
        if (bytes.size() - at < kSectionHeaderSize) {
            error = safe_format("section {} of {} starts past the end of the image", i, count);
            return std::nullopt;
        }
        const auto* field = reinterpret_cast<const char*>(bytes.data() + at);
        // The bounded length stops at the end of the field, so a name with no zero byte does not
        // run into the length word.
        std::string name(field, strnlen(field, kSectionNameField));
        if (name.empty()) {
            error = safe_format("section {} has an empty name", i);
            return std::nullopt;
        }
        if (!knownName(name)) {
            error = safe_format("unknown section '{}'", name);
            return std::nullopt;
        }
        const std::uint32_t length = wordAt(bytes, at + kSectionNameField);
        const std::size_t remaining = bytes.size() - at - kSectionHeaderSize;
        if (length > remaining) {
            error = safe_format("section '{}' claims {} bytes but only {} remain", name, length, remaining);
            return std::nullopt;
        }
        // Lookup returns the first match, so a second section of the same name could never be
        // reached.
        if (std::find(image.names.begin(), image.names.end(), name) != image.names.end()) {
            error = safe_format("section '{}' appears twice", name);
            return std::nullopt;
        }
        // The name is copied here and moved on the next line; swapping the two would store an
        // empty name in the section.
        image.sections.push_back({name, static_cast<std::uint32_t>(at + kSectionHeaderSize), length});
        image.names.push_back(std::move(name));
        at += kSectionHeaderSize + length;
    }
    if (checked) {
        const std::uint32_t stored = wordAt(bytes, kImageDigestOffset);
        // The offset now stands just past the last section, so this covers the same bytes the
        // writer summed piece by piece, in one pass from zero.
        const std::uint32_t found =
            host::crc32c(0, bytes.subspan(headerSize, at - headerSize));
        if (found != stored) {
            error = safe_format(
                "the image is damaged: its sections give the check value {:08x}, its header says {:08x}", found,
                stored);
            return std::nullopt;
        }
    }
    image.bytes = bytes;
    return image;
}

}  // namespace psx::state
