// The field-list stream on its own: a section either loads whole or changes nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "machine/field_stream.hpp"
#include "tests/support_state/damaged_streams.hpp"

namespace {

using psx::state::FieldKind;
using psx::state::FieldStreamView;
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

// One field of each kind, each holding something other than zero.
struct Mixed {
    std::uint64_t wide = 0;
    std::uint8_t flag = 0;
    std::array<std::uint16_t, 5> halves{};
    std::array<std::uint32_t, 3> words{};
    std::array<std::uint8_t, 7> bytes{};

    bool operator==(const Mixed&) const = default;
};

std::vector<StateField> fieldsOf(Mixed& m) {
    return {{&m.wide, 8, FieldKind::Integer, "wide"},
            {&m.flag, 1, FieldKind::Bool, "flag"},
            {m.halves.data(), sizeof m.halves, FieldKind::Array16, "halves"},
            {m.words.data(), sizeof m.words, FieldKind::Array32, "words"},
            {m.bytes.data(), sizeof m.bytes, FieldKind::Bytes, "bytes"}};
}

// Cut at every length, with and without the section's size following the cut, and every length
// byte changed: a load either is refused and changes nothing, or gives each field the value the
// stream saved or leaves it as it was; never part of a field, never a value from elsewhere.
TEST(FieldListStream, EveryDamagedCopyIsRefusedWholeOrLoadsWholeFields) {
    Mixed saved{0x1122334455667788, 1, {1, 2, 3, 4, 5}, {6, 7, 8}, {9, 10, 11, 12, 13, 14, 15}};
    MemoryFieldStream out;
    ASSERT_NE(out.section(StreamDirection::Save, fieldsOf(saved), "MIXED"), 0);
    const std::vector<std::uint8_t> good = out.takeBytes();
    const Mixed old{0xA5A5A5A5A5A5A5A5, 0, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, {0xDD, 0xDD, 0xDD}, {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}};

    std::size_t refused = 0;
    state_test::forEachDamage(good, [&](const state_test::Damage& d) {
        // A stream read in place decides every copy as the stream that holds its bytes does.
        Mixed viewed = old;
        const int viewLoaded = FieldStreamView(d.bytes).section(StreamDirection::Load, fieldsOf(viewed), "MIXED");
        Mixed m = old;
        MemoryFieldStream stream(d.bytes);
        const int loaded = stream.section(StreamDirection::Load, fieldsOf(m), "MIXED");
        EXPECT_EQ(viewLoaded, loaded) << d.what;
        EXPECT_EQ(viewed, m) << d.what;
        if (loaded == 0) {
            ++refused;
            EXPECT_EQ(m, old) << d.what;
            return;
        }
        EXPECT_TRUE(m.wide == old.wide || m.wide == saved.wide) << d.what;
        EXPECT_TRUE(m.flag == old.flag || m.flag == saved.flag) << d.what;
        EXPECT_TRUE(m.halves == old.halves || m.halves == saved.halves) << d.what;
        EXPECT_TRUE(m.words == old.words || m.words == saved.words) << d.what;
        EXPECT_TRUE(m.bytes == old.bytes || m.bytes == saved.bytes) << d.what;
    });
    EXPECT_GT(refused, good.size()) << "nearly every cut is refused";

    Mixed m = old;
    MemoryFieldStream stream(good);
    ASSERT_NE(stream.section(StreamDirection::Load, fieldsOf(m), "MIXED"), 0);
    EXPECT_EQ(m, saved);
    Mixed viewed = old;
    FieldStreamView view(good);
    ASSERT_NE(view.section(StreamDirection::Load, fieldsOf(viewed), "MIXED"), 0);
    EXPECT_EQ(viewed, saved);
    EXPECT_EQ(view.section(StreamDirection::Save, fieldsOf(viewed), "MIXED"), 0) << "a view is never written";
}

// Entries find their fields by key and size wherever they lie: in the fields' order, with a few
// out of place, or in another order altogether; an entry no field takes is skipped. A key may
// name two fields of different sizes.
TEST(FieldListStream, EntriesFindTheirFieldsInAnyOrder) {
    constexpr std::size_t kCount = 24;
    struct Case {
        const char* name;
        std::vector<std::size_t> order;  // the fields the saved stream lists, in its order
    };
    std::vector<std::size_t> inOrder(kCount), reversed(kCount), twoSwapped(kCount);
    for (std::size_t i = 0; i < kCount; ++i) inOrder[i] = twoSwapped[i] = i, reversed[i] = kCount - 1 - i;
    std::swap(twoSwapped[3], twoSwapped[17]);
    const std::vector<std::size_t> oneMissing(inOrder.begin() + 1, inOrder.end());
    const std::array<std::string, kCount> keys = [] {
        std::array<std::string, kCount> made;
        for (std::size_t i = 0; i < kCount; ++i) made[i] = "field" + std::to_string(i);
        made[kCount - 1] = made[kCount - 2];  // the last two share a key, at 4 and 2 bytes
        return made;
    }();
    const auto sizeOf = [&](std::size_t i) { return i == kCount - 1 ? 2u : 4u; };
    for (const Case& c : {Case{"in order", inOrder}, Case{"reversed", reversed}, Case{"two swapped", twoSwapped},
                          Case{"one missing", oneMissing}}) {
        std::array<std::uint32_t, kCount> source{}, loaded{};
        std::vector<StateField> saving;
        for (std::size_t i : c.order) {
            source[i] = 0x1000 + static_cast<std::uint32_t>(i);
            saving.push_back({&source[i], sizeOf(i), FieldKind::Integer, keys[i]});
        }
        // An entry of a key no field has, and of a known key at a size no field has.
        std::uint32_t stray = 0xDEAD;
        saving.insert(saving.begin() + 2, {&stray, 4, FieldKind::Integer, "stray"});
        saving.insert(saving.begin() + 5, {&stray, 1, FieldKind::Integer, keys[0]});
        MemoryFieldStream stream;
        ASSERT_NE(stream.section(StreamDirection::Save, saving, "REC"), 0);
        std::vector<StateField> loading;
        for (std::size_t i = 0; i < kCount; ++i) loading.push_back({&loaded[i], sizeOf(i), FieldKind::Integer, keys[i]});
        FieldStreamView view(stream.bytes());
        ASSERT_NE(view.section(StreamDirection::Load, loading, "REC"), 0) << c.name;
        for (std::size_t i = 0; i < kCount; ++i) {
            const bool listed = std::find(c.order.begin(), c.order.end(), i) != c.order.end();
            EXPECT_EQ(loaded[i], listed ? 0x1000 + i : 0) << c.name << ", field " << i;
        }
    }
}

}  // namespace
