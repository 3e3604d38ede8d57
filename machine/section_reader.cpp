/*
 * Encodes values as little-endian bytes at the end of a vector and decodes them through a bounded
 * cursor. The integer reads share readLittle, which moves position and lowers ok; the blob and
 * layout calls build on those, so a short read shows up later in finish. Nothing stored names a
 * value's type or width, so a loader must read in the order and widths that were written.
 */
#include "machine/section_reader.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "support/log.hpp"

namespace psx::state {

// readLittle copies stored bytes straight into an integer, which gives the right value only on a
// little-endian host.
static_assert(std::endian::native == std::endian::little);

namespace {

// One append per value rather than one per byte: a save writes tens of thousands of words.
template <class Word>
void putLittle(std::vector<std::uint8_t>& out, Word value) {
    std::uint8_t bytes[sizeof(Word)];
    // The lowest byte goes first: a 16-bit 0x1234 becomes 34 12.
    for (std::size_t i = 0; i < sizeof(Word); ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    out.insert(out.end(), bytes, bytes + sizeof(Word));
}

}  // namespace

void putU16(std::vector<std::uint8_t>& out, std::uint16_t value) { putLittle(out, value); }

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) { putLittle(out, value); }

void putU64(std::vector<std::uint8_t>& out, std::uint64_t value) { putLittle(out, value); }

void putBool(std::vector<std::uint8_t>& out, bool value) { out.push_back(value ? 1 : 0); }

void putBlob(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    putU32(out, static_cast<std::uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

std::uint64_t SectionReader::readLittle(unsigned bytes) {
    if (!ok) return 0;
    if (remaining() >= bytes) {
        // The host is little-endian, as the stored values are.
        std::uint64_t value = 0;
        // Filling the low bytes of a zeroed word zero-extends narrower reads.
        std::memcpy(&value, data + position, bytes);
        position += bytes;
        return value;
    }
    // A short read still returns the bytes it found: four wanted with AA BB left gives 0x0000BBAA,
    // the position at the end and ok down.
    const auto available = static_cast<unsigned>(std::min<std::uint64_t>(bytes, remaining()));
    std::uint64_t value = 0;
    for (unsigned i = 0; i < available; ++i) value |= std::uint64_t{data[position + i]} << (8 * i);
    position += available;
    if (available < bytes) ok = false;
    return value;
}

bool SectionReader::readBlob(std::vector<std::uint8_t>& bytes) {
    std::span<const std::uint8_t> blob;
    if (!viewBlob(blob)) return false;
    bytes.assign(blob.begin(), blob.end());
    return true;
}

bool SectionReader::viewBlob(std::span<const std::uint8_t>& bytes) {
    const std::uint32_t length = readU32();
    // A length cut short holds only part of its bytes, so ok is tested before the length is used.
    if (!ok) return false;
    if (length > remaining()) {
        ok = false;
        return false;
    }
    bytes = std::span<const std::uint8_t>(data + position, length);
    position += length;
    return true;
}

bool SectionReader::expectLayout(std::string_view name, std::uint8_t expected, std::string& error) {
    return readLayout(name, expected, expected, error).has_value();
}

std::optional<std::uint8_t> SectionReader::readLayout(std::string_view name, std::uint8_t oldest,
                                                      std::uint8_t newest, std::string& error) {
    const std::uint8_t found = readU8();
    // A layout outside the range leaves ok up, so finish would not report it; the caller must act
    // on the empty result.
    if (ok && found >= oldest && found <= newest) return found;
    error = oldest == newest ? vantor::log::safe_format("{} section layout {}, this build writes {}", name,
                                                        unsigned{found}, unsigned{newest})
                             : vantor::log::safe_format("{} section layout {}, this build reads {} to {}", name,
                                                        unsigned{found}, unsigned{oldest}, unsigned{newest});
    return std::nullopt;
}

bool SectionReader::finish(std::string_view name, std::string& error) const {
    if (ok) return true;
    error = vantor::log::safe_format("the {} section is {} bytes and did not decode ({} consumed)", name, size,
                                     position);
    return false;
}

}  // namespace psx::state
