/*
 * Checks the field list that stateFields builds over an SPU record: its length, order, unique
 * keys, and the size and kind of sampled entries. A second test reads a voice's address back
 * through an entry's data pointer. Both look entries up by exact key text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "devices/spu/state_fields.hpp"
#include "spu_fixture.hpp"

namespace psx::spu::test {
namespace {

using SpuStateFields = SpuTest;

// The result points into the caller's vector, so that vector must outlive it; nullptr means no
// entry has the key.
const StateFieldEntry* find(const std::vector<StateFieldEntry>& fields, std::string_view key) {
    for (const auto& f : fields)
        if (f.key == key) return &f;
    return nullptr;
}

TEST_F(SpuStateFields, ListsEveryFieldOnceWithItsSize) {
    const auto fields = stateFields(spu());
    // Stops here on a wrong count, before the fixed indexes below could run past the end.
    ASSERT_EQ(fields.size(), 896u);
    std::set<std::string> keys;
    for (const auto& f : fields) EXPECT_TRUE(keys.insert(f.key).second) << f.key;
    EXPECT_EQ(fields[0].key, "&Voices[0].DecodeBuffer[0]");
    EXPECT_EQ(fields[0].size, 64u);
    // Index 36 starts voice 1, so voice 0 takes entries 0 to 35.
    EXPECT_EQ(fields[36].key, "&Voices[1].DecodeBuffer[0]");
    EXPECT_EQ(fields.back().key, "SPURAM");
    EXPECT_EQ(fields.back().size, 524288u);

    struct Expect {
        const char* key;
        std::uint32_t size;
        StateFieldKind kind;
    };
    // Size is the total in bytes: ReverbVol is two 32-bit values, regs.Regs 256 halfwords.
    const Expect expected[] = {
        {"Voices[23].Pitch", 2, StateFieldKind::Integer},
        {"((spu_cur->Voices)[23].Sweep[1]).Divider", 4, StateFieldKind::Integer},
        {"Voices[5].IgnoreSampLA", 1, StateFieldKind::Bool},
        {"Voices[5].ADSR.SustainLevel", 4, StateFieldKind::Integer},
        {"((spu_cur->GlobalSweep)[1]).Current", 2, StateFieldKind::Integer},
        {"ReverbVol", 8, StateFieldKind::Array32},
        {"regs.Regs", 512, StateFieldKind::Array16},
        {"&RDSB[0][0]", 512, StateFieldKind::Array16},
        {"&RUSB[0][0]", 256, StateFieldKind::Array16},
        {"IRQAsserted", 1, StateFieldKind::Bool},
        {"clock_divider", 4, StateFieldKind::Integer},
    };
    for (const Expect& e : expected) {
        const StateFieldEntry* f = find(fields, e.key);
        ASSERT_NE(f, nullptr) << e.key;
        EXPECT_EQ(f->size, e.size) << e.key;
        EXPECT_EQ(f->kind, e.kind) << e.key;
    }
    // The count of frames waiting in MixBuffer must stay out of the list.
    EXPECT_EQ(find(fields, "MixCount"), nullptr);
}

TEST_F(SpuStateFields, EntriesPointIntoTheRecord) {
    // Needs more than 16 bits, so a halfword could not hold it.
    spu().Voices[9].CurAddr = 0x12345;
    const auto fields = stateFields(spu());
    const StateFieldEntry* f = find(fields, "Voices[9].CurAddr");
    ASSERT_NE(f, nullptr);
    std::uint32_t value = 0;
    std::memcpy(&value, f->data, sizeof value);
    EXPECT_EQ(value, 0x12345u);
}

}  // namespace
}  // namespace psx::spu::test
