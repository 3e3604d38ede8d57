// The field-list stream on its own: a section either loads whole or changes nothing.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/field_stream.hpp"

namespace {

using psx::state::FieldKind;
using psx::state::MemoryFieldStream;
using psx::state::StateField;
using psx::state::StreamDirection;

struct Record {
    std::uint32_t first = 0;
    std::uint8_t flag = 0;
    std::uint16_t last = 0;

    bool operator==(const Record&) const = default;
};

std::vector<StateField> fieldsOf(Record& r) {
    return {{&r.first, 4, FieldKind::Integer, "first"},
            {&r.flag, 1, FieldKind::Bool, "flag"},
            {&r.last, 2, FieldKind::Integer, "last"}};
}

std::vector<std::uint8_t> saved(Record r) {
    MemoryFieldStream stream;
    EXPECT_NE(stream.section(StreamDirection::Save, fieldsOf(r), "REC"), 0);
    return stream.takeBytes();
}

bool load(Record& r, std::vector<std::uint8_t> bytes) {
    MemoryFieldStream stream(std::move(bytes));
    return stream.section(StreamDirection::Load, fieldsOf(r), "REC") != 0;
}

// Section header: 32-byte name, u32 body size. Entries: "first" at 36 (data at 46), "flag" at
// 50 (data at 59), "last" at 60 (data at 69).
constexpr std::size_t kBodySize = 32;
constexpr std::size_t kLastSizeWord = 65;

TEST(FieldListStream, ARefusedSectionChangesNoField) {
    const std::vector<std::uint8_t> good = saved({0xA1B2C3D4, 1, 0x5566});
    ASSERT_EQ(good.size(), 71u);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Truncated: the body ends inside the last entry (the section header still claims it all,
    // so the header is shortened with it).
    std::vector<std::uint8_t> truncated(good.begin(), good.end() - 1);
    truncated[kBodySize] -= 1;
    cases.push_back({"truncated inside the last entry", truncated});
    // Corrupted: the last entry claims 1000 bytes.
    std::vector<std::uint8_t> corrupted = good;
    corrupted[kLastSizeWord] = 0xE8;
    corrupted[kLastSizeWord + 1] = 0x03;
    cases.push_back({"an entry claims more than the section holds", corrupted});
    // Corrupted: a key length that runs past the section.
    std::vector<std::uint8_t> key = good;
    key[60] = 200;
    cases.push_back({"a key runs past the section", key});

    for (const Case& c : cases) {
        Record r{7, 0, 9};
        EXPECT_FALSE(load(r, c.bytes)) << c.what;
        EXPECT_EQ(r, (Record{7, 0, 9})) << c.what;
    }

    Record r{7, 0, 9};
    ASSERT_TRUE(load(r, good));
    EXPECT_EQ(r, (Record{0xA1B2C3D4, 1, 0x5566}));
}

}  // namespace
