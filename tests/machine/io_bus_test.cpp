/*
 * Checks how core loads and stores in the I/O range are routed to devices. With a game machine
 * attached, GPU, SPU and CD accesses end in fakes whose recorded writes and canned answers are
 * compared, and an address without a device is seen in the "io" log. The last test powers on a
 * bare Core with no game and shows that the same kind of access then reads zero and changes
 * neither the GPU nor the DMA state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <format>

#include "machine/game_hardware.hpp"
#include "machine_fakes.hpp"

namespace {

using psx::InvalidationSource;

std::unique_ptr<psx::GpuPort> makeFakeGpu(psx::Core&) { return std::make_unique<psx::testing::FakeGpu>(); }

class IoBus : public ::testing::Test {
protected:
    // The GPU is built by the factory while the machine is made, so the cast in gpu below needs
    // this member initialised first. The SPU and CD fakes are plain members and are attached in
    // SetUp.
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
    // The 0xBF80xxxx alias reaches the same port as 0x1F80xxxx.
    core.write32(0xBF801814, 0x08000001, InvalidationSource::Cpu);
    EXPECT_EQ(gpu.gp0, (std::vector<std::uint32_t>{0xE1000000}));
    EXPECT_EQ(gpu.startLines.size(), 1u);
    ASSERT_EQ(gpu.gp1.size(), 1u);
    EXPECT_EQ(gpu.gp1[0].first, 0x08000001u);
    EXPECT_EQ(core.read32(0x1F801814), gpu.stat);
    EXPECT_EQ(core.read32(0x1F801810), 0xCAFEu);
}

TEST_F(IoBus, SpuRegistersAndTheTransferAddress) {
    // FakeSpu would answer 0x51AE for this offset, so the zero shows that this register is not
    // read from the device.
    EXPECT_EQ(core.read16(0x1F801DAE), 0u);
    EXPECT_EQ(core.read16(0x1F801C08), 0x5008u);
    core.write16(0x1F801DA6, 0x1010, InvalidationSource::Cpu);
    // The register counts in units of 8 bytes: 0x1010 * 8 = 0x8080. The write is still passed on
    // to the SPU, at offset 0x1DA6 - 0x1C00 = 0x1A6.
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
    // The channel has to be on before the accesses, and is switched off again so later tests run
    // quietly.
    vantor::log::set_channels("io");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(core.read32(0x1F801100), 0u);  // root counter 0 is not modelled
    core.write32(0x1F801100, 5, InvalidationSource::Cpu);
    std::string out = ::testing::internal::GetCapturedStderr();
    vantor::log::set_channels("");
    EXPECT_NE(out.find("read32 @ 0x1F801100 -> 0 (ra=00000000 pc=00000000)"), std::string::npos) << out;
    EXPECT_NE(out.find("write32 @ 0x1F801100 = 0x00000005"), std::string::npos) << out;
}

TEST(IoBusWithoutGame, EveryRegisterReadsZeroAndDropsWrites) {
    auto core = std::make_unique<psx::Core>();
    // A null game leaves the core without the machine that owns the devices; only the GPU from the
    // factory exists.
    core->powerOn(nullptr, makeFakeGpu);
    ASSERT_EQ(core->game, nullptr);
    const auto& gpu = static_cast<psx::testing::FakeGpu&>(*core->gpu());
    const psx::DmaState dmaBefore = core->dma;
    const std::uint32_t registers[] = {
        0x1F801040, 0x1F801044, 0x1F80104A, 0x1F801070, 0x1F801074,  // pad port, interrupt controller
        0x1F801080, 0x1F801088, 0x1F8010A8, 0x1F8010B8, 0x1F8010C8,  // DMA channels 0, 2, 3, 4
        0x1F8010E0, 0x1F8010E8, 0x1F8010F0, 0x1F8010F4,              // DMA channel 6, DPCR, DICR
        0x1F801110, 0x1F801120, 0x1F801124, 0x1F801128,              // root counters 1 and 2
        0x1F801800, 0x1F801801, 0x1F801803, 0x1F801810, 0x1F801814,  // CD controller, GPU
        0x1F801820, 0x1F801824, 0x1F801C00, 0x1F801DA6, 0x1F801DAE,  // MDEC, SPU
    };
    for (const std::uint32_t address : registers) {
        SCOPED_TRACE(std::format("0x{:08X}", address));
        core->write8(address, 0xFF, InvalidationSource::Cpu);
        core->write16(address, 0xFFFF, InvalidationSource::Cpu);
        // The start bit is included so that a store to a CHCR address would begin a transfer if it
        // got through.
        core->write32(address, psx::kChcrStart | 0xFFFF, InvalidationSource::Cpu);
        EXPECT_EQ(core->read8(address), 0u);
        EXPECT_EQ(core->read16(address), 0u);
        // Or-ing in 0xA0000000 turns 0x1F801040 into 0xBF801040, so the uncached alias is covered
        // as well.
        EXPECT_EQ(core->read32(0xA0000000 | address), 0u);
    }
    EXPECT_TRUE(gpu.gp0.empty());
    EXPECT_TRUE(gpu.gp1.empty());
    // The DMA registers live in the Core, but their transfers need the machine: not reached.
    EXPECT_EQ(std::memcmp(core->dma.channels.data(), dmaBefore.channels.data(), sizeof dmaBefore.channels), 0);
    EXPECT_EQ(core->dma.dpcr, 0x07654321u);
    EXPECT_EQ(core->dma.dicr, 0u);
    EXPECT_EQ(core->dma.spuTransferAddress, 0u);
    EXPECT_EQ(core->dma.mdec.inputOwed, 0u);
    EXPECT_EQ(core->pendingWork, 0u);
}

}  // namespace
