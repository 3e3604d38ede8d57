// VRAM captures of a machine: a rectangle as a 15-bit picture, the whole VRAM as raw halfwords
// (reported as failed when the file could not take all of it), one row of halfwords.

#include "present/sink/vram_capture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gpu/gpu_device.hpp"
#include "machine/core.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/present/sink/png_reading.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using machine_test::captureLog;
using machine_test::countOf;

// A halfword of its own for every VRAM position, both bytes varying, the mask bit on some.
std::uint16_t patternAt(std::uint32_t x, std::uint32_t y) { return static_cast<std::uint16_t>(x * 37 + y * 1031 + 5); }

class VramCapture : public testing::Test {
protected:
    void SetUp() override {
        auto device = std::make_unique<psx::gpu::GpuDevice>();
        gpu_ = device.get();
        core_->gpuDevice = std::move(device);
        std::vector<std::uint16_t> pixels;
        for (std::uint32_t y = 0; y < 512; ++y)
            for (std::uint32_t x = 0; x < 1024; ++x) pixels.push_back(patternAt(x, y));
        gpu_->loadImage(0, 0, 1024, 512, pixels, 0);
    }

    std::unique_ptr<psx::Core> core_ = std::make_unique<psx::Core>();
    psx::gpu::GpuDevice* gpu_ = nullptr;
    ScratchDir dir_{"vram-capture"};
};

std::uint8_t expand5(std::uint16_t word, int shift) {
    const int level = (word >> shift) & 31;
    return static_cast<std::uint8_t>(level << 3 | level >> 2);
}

TEST_F(VramCapture, ARectangleIsA15BitPictureThatWrapsRoundVram) {
    const fs::path path = dir_ / "corner.ppm";
    const psx::host::DisplayGeometry area{.x = 1020, .y = 510, .width = 8, .height = 4};
    const std::string log = captureLog("", [&] { EXPECT_TRUE(psx::debug::vramImage(*core_, path, area)); });
    EXPECT_EQ(countOf(log, "[gpu_vram] wrote " + path.string() + " (8x4 @ 1020,510)\n"), 1u) << log;
    const std::vector<std::uint8_t> file = png_test::readAll(path);
    const std::string header = "P6\n8 4\n255\n";
    ASSERT_EQ(file.size(), header.size() + 8 * 4 * 3);
    for (std::uint32_t row = 0; row < 4; ++row) {
        for (std::uint32_t column = 0; column < 8; ++column) {
            const std::uint16_t word = patternAt((1020 + column) % 1024, (510 + row) % 512);
            const std::size_t at = header.size() + (row * 8 + column) * 3;
            EXPECT_EQ(file[at], expand5(word, 0)) << column << "," << row;
            EXPECT_EQ(file[at + 1], expand5(word, 5)) << column << "," << row;
            EXPECT_EQ(file[at + 2], expand5(word, 10)) << column << "," << row;
        }
    }

    ScratchDir::put(dir_ / "file", "in the way");
    const fs::path blocked = dir_ / "file" / "corner.ppm";
    const std::string refused = captureLog("", [&] { EXPECT_FALSE(psx::debug::vramImage(*core_, blocked, area)); });
    EXPECT_EQ(countOf(refused, "[gpu_vram:error] nothing captured for " + blocked.string() + "\n"), 1u) << refused;
}

TEST_F(VramCapture, TheWholeVramIsWrittenRawRowByRowLittleEndian) {
    const fs::path path = dir_ / "vram.bin";
    const std::string log = captureLog("", [&] { EXPECT_TRUE(psx::debug::vramRaw(*core_, path)); });
    EXPECT_EQ(countOf(log, "[gpu_vram] wrote raw " + path.string() + " (1024x512 u16)\n"), 1u) << log;
    const std::vector<std::uint8_t> file = png_test::readAll(path);
    ASSERT_EQ(file.size(), 1024u * 512 * 2);
    std::size_t wrong = 0;
    for (std::uint32_t y = 0; y < 512; ++y) {
        for (std::uint32_t x = 0; x < 1024; ++x) {
            const std::size_t at = (std::size_t{y} * 1024 + x) * 2;
            if ((file[at] | file[at + 1] << 8) != patternAt(x, y) && wrong++ < 3) ADD_FAILURE() << x << "," << y;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// A raw capture is reported written only when all of VRAM reached the file: a full device
// takes part of it or none.
TEST_F(VramCapture, ARawCaptureThatDidNotReachTheFileWholeIsAFailure) {
    const struct {
        const char* what;
        std::string path;
        std::string line;
    } rows[] = {
        {"a missing directory", (dir_ / "missing" / "vram.bin").string(),
         "[gpu_vram:error] could not open " + (dir_ / "missing" / "vram.bin").string() + ", nothing written\n"},
        {"a full device", "/dev/full", "[gpu_vram:error] short write to /dev/full: "},
    };
    for (const auto& row : rows) {
        const std::string log = captureLog("", [&] { EXPECT_FALSE(psx::debug::vramRaw(*core_, row.path)) << row.what; });
        EXPECT_EQ(countOf(log, row.line), 1u) << row.what << ": " << log;
        EXPECT_EQ(countOf(log, "\n"), 1u) << row.what << ": one line: " << log;
        EXPECT_EQ(countOf(log, "wrote raw"), 0u) << row.what << ": " << log;
    }
    EXPECT_FALSE(fs::exists(dir_ / "missing")) << "the raw capture makes no directories";
}

TEST_F(VramCapture, ARowReadWrapsToTheRowStartAndTakesThePositionModuloVram) {
    const struct {
        const char* what;
        std::uint32_t x;
        std::uint32_t y;
        std::size_t count;
        std::uint32_t row;
        std::vector<std::uint32_t> columns;
    } rows[] = {
        {"past the right edge", 1020, 7, 8, 7, {1020, 1021, 1022, 1023, 0, 1, 2, 3}},
        {"a row below VRAM", 3, 513, 2, 1, {3, 4}},
        {"a column past VRAM", 1029, 0, 1, 0, {5}},
        {"nothing asked", 10, 10, 0, 10, {}},
    };
    for (const auto& row : rows) {
        std::vector<std::uint16_t> out(row.count, 0xDEAD);
        const std::uint64_t position = std::uint64_t{row.y} << 32 | row.x;
        EXPECT_EQ(psx::debug::readVramRow(*core_, position, out), row.count) << row.what;
        std::vector<std::uint16_t> expected;
        for (const std::uint32_t column : row.columns) expected.push_back(patternAt(column, row.row));
        EXPECT_EQ(out, expected) << row.what;
    }
}

TEST(VramCaptureWithoutGpu, AMachineWithoutAGpuDeviceCapturesNothing) {
    ScratchDir dir("vram-capture");
    const auto core = std::make_unique<psx::Core>();
    std::vector<std::uint16_t> out(4);
    const std::string log = captureLog("", [&] {
        EXPECT_FALSE(psx::debug::vramImage(*core, dir / "a.ppm", {.x = 0, .y = 0, .width = 4, .height = 4}));
        EXPECT_FALSE(psx::debug::vramRaw(*core, dir / "a.bin"));
        EXPECT_EQ(psx::debug::readVramRow(*core, 0, out), 0u);
    });
    EXPECT_EQ(countOf(log, "[gpu_vram:error] "), 2u) << log;
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
