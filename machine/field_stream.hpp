#pragma once
// A field-list stream: named sections of named entries, the encoding that machine states and
// the GPU devices' parked states share. Saving appends a section: a 32-byte name field, a u32
// size of what follows, then per field a u8 key length, the key, a u32 data size and the
// field's bytes, little-endian. Loading finds the section by name and copies every entry
// whose key names a field of the list and whose size equals the field's; other entries are
// skipped and fields without an entry keep their values. A section that does not decode to its
// end is refused before any field changes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace psx::state {

enum class FieldKind : std::uint8_t { Integer, Bool, Array16, Array32, Bytes };

struct StateField {
    void* data;
    std::uint32_t size;
    FieldKind kind;
    std::string_view key;  // at most 255 bytes
};

enum class StreamDirection : std::uint8_t { Save = 0, Load = 1 };

class FieldListStream {
public:
    virtual ~FieldListStream() = default;
    // Nonzero on success; a missing or truncated section answers 0 on load and changes no field.
    virtual int section(StreamDirection direction, std::span<const StateField> fields,
                        std::string_view name) = 0;
};

// A stream held in memory.
class MemoryFieldStream final : public FieldListStream {
public:
    MemoryFieldStream() = default;
    explicit MemoryFieldStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    int section(StreamDirection direction, std::span<const StateField> fields,
                std::string_view name) override;

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t> takeBytes() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

// A stream that saves onto the end of the caller's bytes, so that a section of megabytes is made
// where it will lie rather than in a buffer of its own and copied there. It cannot be loaded
// from (0).
class FieldStreamAppender final : public FieldListStream {
public:
    explicit FieldStreamAppender(std::vector<std::uint8_t>& out) : out_(out) {}

    int section(StreamDirection direction, std::span<const StateField> fields,
                std::string_view name) override;

private:
    std::vector<std::uint8_t>& out_;
};

// A stream read where it lies, so that a load copies none of its megabytes: the bytes must
// outlive it. It cannot be saved into (0).
class FieldStreamView final : public FieldListStream {
public:
    explicit FieldStreamView(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    int section(StreamDirection direction, std::span<const StateField> fields,
                std::string_view name) override;

private:
    std::span<const std::uint8_t> bytes_;
};

}  // namespace psx::state
