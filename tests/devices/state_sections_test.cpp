// The MDEC and SPU records go through the field-list stream whole, and what a load brings back
// is bounded before anything indexes with it.

#include <gtest/gtest.h>

#include <cstring>

#include "devices/mdec/mdec.hpp"
#include "devices/spu/spu.hpp"
#include "devices/spu/state_fields.hpp"
#include "machine/field_stream.hpp"

namespace {

TEST(MdecStateSection, RoundTripRestoresTheRecordAndBoundsPositions) {
    psx::mdec::Mdec* record = psx::mdec::allocState();
    psx::mdec::select(record);
    psx::mdec::power();
    psx::mdec::Mdec& m = psx::mdec::current();
    m.InFIFO.data[5] = 0xDEADBEEF;
    m.OutFIFO.write_pos = 9;
    m.QMatrix[1][63] = 77;
    m.IDCTMatrix[10] = -123;
    m.InCommand = true;
    m.RAMOffsetWWS = 3;
    psx::state::MemoryFieldStream saved;
    ASSERT_NE(psx::mdec::MDEC_StateAction(saved, false), 0);
    const psx::mdec::Mdec before = m;

    psx::mdec::power();
    psx::state::MemoryFieldStream loading(saved.takeBytes());
    ASSERT_NE(psx::mdec::MDEC_StateAction(loading, true), 0);
    EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);

    // A crafted state with positions past the rings comes back inside them.
    m.InFIFO.in_count = 40;
    m.InFIFO.read_pos = 35;
    m.PixelBufferCount32 = 50;
    psx::state::MemoryFieldStream crafted;
    ASSERT_NE(psx::mdec::MDEC_StateAction(crafted, false), 0);
    psx::state::MemoryFieldStream reading(crafted.takeBytes());
    ASSERT_NE(psx::mdec::MDEC_StateAction(reading, true), 0);
    EXPECT_EQ(m.InFIFO.in_count, 7u);
    EXPECT_EQ(m.InFIFO.read_pos, 3u);
    EXPECT_EQ(m.PixelBufferCount32, 1u);

    psx::mdec::select(nullptr);
    psx::mdec::freeState(record);
}

TEST(MdecStateSection, AMissingSectionFailsTheLoad) {
    psx::state::MemoryFieldStream empty;
    EXPECT_EQ(psx::mdec::MDEC_StateAction(empty, true), 0);
}

TEST(SpuStateSection, RoundTripRestoresTheRecordAndBoundsAddresses) {
    psx::spu::Spu* record = psx::spu::allocState();
    psx::spu::select(record);
    psx::spu::power();
    psx::spu::Spu& spu = *psx::spu::spu_cur;
    spu.Voices[3].CurAddr = 0x1234;
    spu.CWA = 0x1F0;
    spu.SPURAM[1000] = 0x5A5A;
    psx::state::MemoryFieldStream saved;
    ASSERT_TRUE(psx::spu::SPU_StateAction(saved, false));

    psx::spu::clear();
    psx::spu::power();
    psx::state::MemoryFieldStream loading(saved.takeBytes());
    ASSERT_TRUE(psx::spu::SPU_StateAction(loading, true));
    EXPECT_EQ(spu.Voices[3].CurAddr, 0x1234u);
    EXPECT_EQ(spu.CWA, 0x1F0u);
    EXPECT_EQ(spu.SPURAM[1000], 0x5A5A);

    spu.RWAddr = 0xFFFFFFFF;
    spu.clock_divider = 0;
    psx::state::MemoryFieldStream crafted;
    ASSERT_TRUE(psx::spu::SPU_StateAction(crafted, false));
    psx::state::MemoryFieldStream reading(crafted.takeBytes());
    ASSERT_TRUE(psx::spu::SPU_StateAction(reading, true));
    EXPECT_EQ(spu.RWAddr, 0x3FFFFu);
    EXPECT_EQ(spu.clock_divider, 768);

    psx::spu::select(nullptr);
    psx::spu::freeState(record);
}

}  // namespace
