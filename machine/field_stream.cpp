#include "machine/field_stream.hpp"

#include <algorithm>
#include <bit>
#include <bitset>
#include <cstring>
#include <numeric>
#include <optional>

#include "machine/section_reader.hpp"

namespace psx::state {

// Fields are copied as they lie in memory, which is their little-endian encoding here.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr std::size_t kNameField = 32;

std::uint32_t getU32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

bool nameMatches(const std::uint8_t* field, std::string_view name) {
    std::uint8_t wanted[kNameField] = {};
    std::memcpy(wanted, name.data(), std::min(name.size(), kNameField));
    return std::memcmp(field, wanted, kNameField) == 0;
}

// The body of the named section, or nothing when it is missing or truncated.
std::optional<std::span<const std::uint8_t>> findSection(std::span<const std::uint8_t> bytes,
                                                         std::string_view name) {
    std::size_t at = 0;
    while (bytes.size() - at >= kNameField + 4) {
        const std::uint8_t* header = bytes.data() + at;
        const std::uint32_t size = getU32(header + kNameField);
        const std::size_t body = at + kNameField + 4;
        if (size > bytes.size() - body) return std::nullopt;
        if (nameMatches(header, name)) return bytes.subspan(body, size);
        at = body + size;
    }
    return std::nullopt;
}

// Field indices by key; comparable with a key itself for the search.
struct KeyOrder {
    std::span<const StateField> fields;
    bool operator()(std::size_t a, std::size_t b) const { return fields[a].key < fields[b].key; }
    bool operator()(std::size_t a, std::string_view key) const { return fields[a].key < key; }
    bool operator()(std::string_view key, std::size_t b) const { return key < fields[b].key; }
};

// The first field with the key and size, found by a walk over the fields or by their key order
// (`byKey`, sorted on first use).
std::optional<std::size_t> takerOf(std::span<const StateField> fields, std::vector<std::size_t>& byKey, bool walk,
                                   std::string_view key, std::uint32_t size) {
    const auto takes = [&](std::size_t i) { return fields[i].size == size && fields[i].key == key; };
    if (walk) {
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (takes(i)) return i;
        return std::nullopt;
    }
    if (byKey.empty()) {
        byKey.resize(fields.size());
        std::iota(byKey.begin(), byKey.end(), std::size_t{0});
        std::stable_sort(byKey.begin(), byKey.end(), KeyOrder{fields});
    }
    const auto [first, last] = std::equal_range(byKey.begin(), byKey.end(), key, KeyOrder{fields});
    const auto taker = std::find_if(first, last, [&](std::size_t i) { return fields[i].size == size; });
    if (taker == last) return std::nullopt;
    return *taker;
}

void storeEntry(const StateField& field, const std::uint8_t* data) {
    std::memcpy(field.data, data, field.size);
    if (field.kind == FieldKind::Bool) {
        auto* flag = static_cast<std::uint8_t*>(field.data);
        *flag = *flag != 0 ? 1 : 0;
    }
}

int loadSection(std::span<const std::uint8_t> bytes, std::span<const StateField> fields, std::string_view name) {
    const auto body = findSection(bytes, name);
    if (!body) return 0;
    // The whole section is decoded before any field changes: a section that breaks off part
    // way leaves every field as it was.
    struct Match {
        const StateField* field;
        const std::uint8_t* data;
    };
    std::vector<Match> matches;
    matches.reserve(fields.size());
    // A record has hundreds of fields and its entries come in their order: each entry tries the
    // field after the last one taken, and only otherwise searches the fields by key. The first
    // few such entries (a damaged key, a field this build lacks) walk the fields; a stream with
    // more, laid out in another order, sorts them by key once.
    constexpr std::size_t kWalkedMisses = 8;
    std::size_t misses = 0;
    // The lengths of the fields' keys: an entry whose key has another length names none of them
    // and is skipped without a search. A stream read out of step (a damaged length) meets such
    // entries at almost every step, and a run of zero bytes is one empty-keyed entry per five.
    std::bitset<256> keyLengths;
    for (const StateField& field : fields)
        if (field.key.size() < keyLengths.size()) keyLengths.set(field.key.size());
    std::vector<std::size_t> byKey;
    std::size_t next = 0;
    std::size_t at = 0;
    while (at < body->size()) {
        const std::size_t keyLength = (*body)[at];
        if (body->size() - at < 1 + keyLength + 4) return 0;
        const std::string_view key(reinterpret_cast<const char*>(body->data() + at + 1), keyLength);
        const std::uint32_t size = getU32(body->data() + at + 1 + keyLength);
        const std::size_t dataAt = at + 1 + keyLength + 4;
        if (size > body->size() - dataAt) return 0;
        if (next < fields.size() && fields[next].key == key && fields[next].size == size) {
            matches.push_back({&fields[next++], body->data() + dataAt});
        } else if (keyLengths.test(keyLength)) {
            if (const std::optional<std::size_t> taker = takerOf(fields, byKey, misses++ < kWalkedMisses, key, size)) {
                matches.push_back({&fields[*taker], body->data() + dataAt});
                next = *taker + 1;
            }
        }
        at = dataAt + size;
    }
    for (const Match& match : matches) storeEntry(*match.field, match.data);
    return 1;
}

// The section appended to `out`, grown once to its whole size and filled in place.
int saveSection(std::vector<std::uint8_t>& out, std::span<const StateField> fields, std::string_view name) {
    if (name.size() > kNameField) return 0;
    std::size_t bodySize = 0;
    for (const StateField& field : fields) {
        if (field.key.size() > 255) return 0;
        bodySize += 1 + field.key.size() + 4 + field.size;
    }
    if (bodySize > 0xFFFFFFFF) return 0;

    const std::size_t nameAt = out.size();
    out.resize(nameAt + kNameField + 4 + bodySize);
    std::uint8_t* at = out.data() + nameAt;
    std::memset(at, 0, kNameField);
    std::memcpy(at, name.data(), name.size());
    at += kNameField;
    const auto putWord = [&at](std::uint32_t value) {
        std::memcpy(at, &value, 4);
        at += 4;
    };
    putWord(static_cast<std::uint32_t>(bodySize));
    for (const StateField& field : fields) {
        *at++ = static_cast<std::uint8_t>(field.key.size());
        std::memcpy(at, field.key.data(), field.key.size());
        at += field.key.size();
        putWord(field.size);
        std::memcpy(at, field.data, field.size);
        at += field.size;
    }
    return 1;
}

}  // namespace

int MemoryFieldStream::section(StreamDirection direction, std::span<const StateField> fields,
                               std::string_view name) {
    return direction == StreamDirection::Save ? saveSection(bytes_, fields, name) : loadSection(bytes_, fields, name);
}

int FieldStreamView::section(StreamDirection direction, std::span<const StateField> fields, std::string_view name) {
    return direction == StreamDirection::Load ? loadSection(bytes_, fields, name) : 0;
}

int FieldStreamAppender::section(StreamDirection direction, std::span<const StateField> fields,
                                 std::string_view name) {
    return direction == StreamDirection::Save ? saveSection(out_, fields, name) : 0;
}

}  // namespace psx::state
