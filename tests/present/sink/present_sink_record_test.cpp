// Which path a build draws: the record path composes the presented record unless the display is
// in 24-bit colour, the machine is on the device path or there is no record; the GPU shot then
// writes the record picture, else the displayed VRAM area. Only a build that draws VRAM as it
// stands makes the sink's VRAM texture and its upload buffer.

#include <filesystem>
#include <memory>
#include <string>

#include "machine/core.hpp"
#include "present/record/record_tap.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/present/sink/sink_rig.hpp"

namespace {

namespace fs = std::filesystem;
using machine_test::captureLog;
using psx::present::CompositionInputs;
using psx::present::FrameRecord;
using psx::present::PresentedRecords;
using psx::present::SinkMachine;
using sink_test::Rgba;
using sink_test::SinkTest;
using sink_test::texel;

class RecordPathSinkTest : public SinkTest {
protected:
    void SetUp() override {
        SinkTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        core_ = std::make_unique<psx::Core>();
        auto device = std::make_unique<psx::gpu::GpuDevice>();
        device_ = device.get();
        device->attachRecordTap(std::make_unique<psx::present::RecordTap>());
        core_->gpuDevice = std::move(device);
        // The whole of VRAM as the drawing area, a 320 x 240 display at 0, 0.
        for (const std::uint32_t word : {0xE3000000u, 0xE4000000u | (511u << 10) | 1023u}) device_->writeGp0(word, {});
    }
    void TearDown() override {
        sink_.reset();
        core_.reset();
        SinkTest::TearDown();
    }

    // A frame that fills the displayed area with red, taken as the presenter takes it.
    void recordRedFrame() {
        for (const std::uint32_t word : {0x020000FFu, 0x00000000u, (240u << 16) | 320u}) device_->writeGp0(word, {});
        device_->takeRecord(record_);
        records_.current = &record_;
    }

    psx::present::PresentSink& makeRecordSink() {
        sink_ = std::make_unique<psx::present::PresentSink>(
            SinkMachine{.core = core_.get(),
                        .records = [this] { return records_; },
                        .compositionInputs = [] {
                            CompositionInputs inputs;
                            inputs.scale = 1;
                            return inputs;
                        }},
            *renderer, clock_);
        return *sink_;
    }

    std::unique_ptr<psx::Core> core_;
    psx::gpu::GpuDevice* device_ = nullptr;
    FrameRecord record_;
    PresentedRecords records_;
};

TEST_F(RecordPathSinkTest, TheShotFollowsThePathTheBuildDrew) {
    const struct {
        const char* what;
        std::uint8_t renderPath;
        bool rgb24;
        bool record;
        const char* shotLine;
        bool vram;  // the build drew VRAM as it stands, so it made the VRAM texture
    } rows[] = {
        {"record path", 0, false, true, "[shot] record picture -> ", false},
        {"device path", 1, false, true, "[gpu_shot] wrote ", true},
        {"24-bit display", 0, true, true, "[gpu_shot] wrote ", true},
        {"no record yet", 0, false, false, "[gpu_shot] wrote ", true},
    };
    const fs::path dir = fs::path(TANDREL_TEST_BINARY_DIR) / "sink_record_shot";
    fs::remove_all(dir);  // each shot makes the directory it needs
    for (const auto& row : rows) {
        records_ = {};
        core_->renderPath = row.renderPath;
        device_->writeGp1(row.rgb24 ? 0x08000011u : 0x08000001u, 0);
        if (row.record) recordRedFrame();
        auto& sink = makeRecordSink();
        sink.buildPresent({.x = 0, .y = 0, .width = 320, .height = 240}, {.fullHeight = 240, .offset = 0});
        EXPECT_EQ(sink.vramTexture() != nullptr, row.vram) << row.what;
        const std::string path = (dir / row.what / "shot.ppm").string();
        const std::string log = captureLog("", [&] { EXPECT_TRUE(sink.gpuShot(path)) << row.what; });
        EXPECT_NE(log.find(row.shotLine + path), std::string::npos) << row.what << ": " << log;
        EXPECT_TRUE(fs::exists(path)) << row.what;
        if (!row.rgb24) {
            const Rgba red{255, 0, 0, 255};
            EXPECT_EQ(texel(presentPixels(), 320, 160, 120), red) << row.what;
        }
    }
}

}  // namespace
