#pragma once
// The two halves of a state section's payload: appending little-endian values to a byte vector,
// and reading them back through a bounded reader. A read past the end consumes what is left and
// drops the reader's ok flag, which then stays down and makes every later read return zero, so
// a loader may read a whole layout and look at the flag once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace psx::state {

void putU16(std::vector<std::uint8_t>& out, std::uint16_t value);
void putU32(std::vector<std::uint8_t>& out, std::uint32_t value);
void putU64(std::vector<std::uint8_t>& out, std::uint64_t value);  // two u32, low word first
void putBool(std::vector<std::uint8_t>& out, bool value);          // one byte, 0 or 1
void putBlob(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes);  // u32 length, bytes

class SectionReader {
public:
    SectionReader(const std::uint8_t* data, std::uint64_t size) : data(data), size(size) {}
    explicit SectionReader(std::span<const std::uint8_t> bytes) : SectionReader(bytes.data(), bytes.size()) {}

    std::uint8_t readU8() { return static_cast<std::uint8_t>(readLittle(1)); }
    std::uint16_t readU16() { return static_cast<std::uint16_t>(readLittle(2)); }
    std::uint32_t readU32() { return static_cast<std::uint32_t>(readLittle(4)); }
    std::uint64_t readU64() { return readLittle(8); }
    // A u32 length and that many bytes into `bytes`; a length past the end leaves `bytes` as it
    // was and drops ok.
    bool readBlob(std::vector<std::uint8_t>& bytes);
    // The same blob where it lies, valid for as long as the reader's bytes are.
    bool viewBlob(std::span<const std::uint8_t>& bytes);
    // The payload's first byte names its layout; another value than `expected` is refused.
    bool expectLayout(std::string_view name, std::uint8_t expected, std::string& error);
    // The same for a section that still reads older layouts: the layout found, or nothing (with
    // the message) when it is outside [oldest, newest].
    std::optional<std::uint8_t> readLayout(std::string_view name, std::uint8_t oldest, std::uint8_t newest,
                                           std::string& error);
    // Whether everything read so far was there; bytes left over are not an error.
    bool finish(std::string_view name, std::string& error) const;

    std::uint64_t remaining() const { return size - position; }

    const std::uint8_t* data;
    std::uint64_t size;
    std::uint64_t position = 0;
    bool ok = true;

private:
    std::uint64_t readLittle(unsigned bytes);
};

}  // namespace psx::state
