#include <gtest/gtest.h>

#include "machine/game_hardware.hpp"
#include "machine_fakes.hpp"

namespace {

using psx::InvalidationSource;

std::unique_ptr<psx::GpuPort> makeFakeGpu(psx::Core&) { return std::make_unique<psx::testing::FakeGpu>(); }

class IoBus : public ::testing::Test {
protected:
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware(nullptr, makeFakeGpu);
    psx::Core& core = hw->core;
    psx::testing::FakeGpu& gpu = static_cast<psx::testing::FakeGpu&>(*core.gpu());
    psx::testing::FakeSpu spu;
    psx::testing::FakeCd cd;

    void SetUp() override {
        hw->spu = &spu;
        hw->cd = &cd;
    }
};

TEST_F(IoBus, GpuPortsReachTheGpuDevice) {
    core.write32(0x1F801810, 0xE1000000, InvalidationSource::Cpu);
    core.write32(0xBF801814, 0x08000001, InvalidationSource::Cpu);
    EXPECT_EQ(gpu.gp0, (std::vector<std::uint32_t>{0xE1000000}));
    EXPECT_EQ(gpu.startLines.size(), 1u);
    ASSERT_EQ(gpu.gp1.size(), 1u);
    EXPECT_EQ(gpu.gp1[0].first, 0x08000001u);
    EXPECT_EQ(core.read32(0x1F801814), gpu.stat);
    EXPECT_EQ(core.read32(0x1F801810), 0xCAFEu);
}

TEST_F(IoBus, SpuRegistersAndTheTransferAddress) {
    EXPECT_EQ(core.read16(0x1F801DAE), 0u);
    EXPECT_EQ(core.read16(0x1F801C08), 0x5008u);
    core.write16(0x1F801DA6, 0x1010, InvalidationSource::Cpu);
    EXPECT_EQ(core.dma.spuTransferAddress, 0x8080u);
    ASSERT_EQ(spu.writes.size(), 1u);
    EXPECT_EQ(spu.writes[0], std::make_pair(0x1A6u, std::uint16_t{0x1010}));
}

TEST_F(IoBus, CdPortsTakeTheLowTwoAddressBits) {
    cd.nextRead = 0x18;
    EXPECT_EQ(core.read8(0x1F801801), 0x18u);
    core.write8(0x1F801803, 0x1F, InvalidationSource::Cpu);
    ASSERT_EQ(cd.writes.size(), 1u);
    EXPECT_EQ(cd.writes[0], std::make_pair(3u, std::uint8_t{0x1F}));
}

TEST_F(IoBus, UnmappedIoReadsZeroAndDropsWrites) {
    vantor::log::set_channels("io");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(core.read32(0x1F801100), 0u);  // root counter 0 is not modelled
    core.write32(0x1F801100, 5, InvalidationSource::Cpu);
    std::string out = ::testing::internal::GetCapturedStderr();
    vantor::log::set_channels("");
    EXPECT_NE(out.find("read32 @ 0x1F801100 -> 0 (ra=00000000 pc=00000000)"), std::string::npos) << out;
    EXPECT_NE(out.find("write32 @ 0x1F801100 = 0x00000005"), std::string::npos) << out;
}

}  // namespace
