// The record renderer's own rules on a real device: which quads a draw takes, the depth and
// stencil protocols and their runs, the depth texture's life within a plan, the uploaded
// regions, copies, downloads and the targets' scale.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <vector>

#include "tests/present/plan_fixture.hpp"
#include "tests/present/render/record_gpu_support.hpp"

namespace record_gpu_test {
namespace {

using namespace psx::present;
using plan_test::copy;
using plan_test::fill;
using plan_test::Point;
using plan_test::recordOf;
using plan_test::rect;

class RecordRendererTest : public RecordGpuTest {
protected:
    void SetUp() override {
        RecordGpuTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        seed(Vram(psx::gpu::kVramPixels, 0), 1);
    }
    std::uint16_t pixel(const Vram& picture, int x, int y, int width = kVramWidth) {
        return picture[static_cast<std::size_t>(y * width + x)];
    }
};

// A later batch's quads start past quad 0 of the combined buffer: the copy reads what the fill
// wrote, so it waits for a second batch, and must draw the copy, not the fill again.
TEST_F(RecordRendererTest, ALaterBatchDrawsItsOwnQuads) {
    const FrameRecord record = recordOf(fill(0, 0, 16, 16, 0x1234), copy(4, 4, 100, 0, 8, 8));
    const RecordPlan& built = plan().buildRecord(record, 1, {}, {}, false, std::nullopt);
    ASSERT_EQ(built.batches().size(), 2u);
    ASSERT_EQ(built.batches()[1].targets[0].first, 1u);
    drawRecord(record, 1);
    const Vram picture = downloadMain();
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(pixel(picture, 0, 0), 0x1234);
    for (const auto& [x, y] : std::array<std::array<int, 2>, 3>{{{100, 0}, {107, 7}, {103, 4}}})
        EXPECT_EQ(pixel(picture, x, y), 0x1234) << x << "," << y;
    EXPECT_EQ(pixel(picture, 108, 0), 0) << "the copy is 8 pixels wide";
}

// An extra target's quads follow the main target's in the combined buffer.
TEST_F(RecordRendererTest, AnExtraTargetDrawsItsOwnQuads) {
    const RecordSection sections[] = {plan_test::wideSection(rect(64, 16, 576, 256), 32, 0, 0)};
    RecordTarget wide{.width = 576, .height = 240, .scale = 1, .originX = 32, .originY = 16};
    renderer_->createTargetTextures(wide);
    const FrameRecord record = recordOf(fill(0, 0, 8, 8, 0x0421), fill(200, 100, 4, 4, 0x7C1F));
    const RecordPlan& built = plan().buildRecord(record, 1, sections, {}, false, std::nullopt);
    ASSERT_EQ(built.quads(0).size(), 2u);
    ASSERT_EQ(built.quads(1).size(), 1u);
    RecordTarget* const extras[] = {&wide};
    submitPlan(built, false, extras);
    const Vram picture = download(wide.live, wide);
    ASSERT_EQ(picture.size(), 576u * 240u);
    EXPECT_EQ(pixel(picture, 200 - 32, 100 - 16, 576), 0x7C1F);
    EXPECT_EQ(pixel(picture, 203 - 32, 103 - 16, 576), 0x7C1F);
    renderer_->releaseTargetTextures(wide);
}

const DepthClass kClasses[] = {{.key = 0x100, .mode = 0, .bias = 1.0f},
                               {.key = 0x200, .mode = kDepthModeFront, .bias = 0.0f},
                               {.key = 0x300, .mode = kDepthModeGrouped, .bias = 1.0f}};

// A flat triangle at one depth, of one colour, by one drawing routine and in one group.
RecordPrimitive deep(std::initializer_list<Point> points, float depth, std::uint8_t red, std::uint32_t writer,
                     std::uint32_t group = 0) {
    RecordPrimitive p = plan_test::polygon(points);
    p.writerPc = writer;
    for (std::uint32_t i = 0; i < p.vertexCount; ++i) {
        p.vertices[i].depth = depth;
        p.vertices[i].extra[1] = group;
        p.vertices[i].r = red, p.vertices[i].g = 0, p.vertices[i].b = 0;
    }
    return p;
}

// The 15-bit pixel a flat untextured triangle of this red writes.
std::uint16_t redPixel(std::uint8_t red) { return static_cast<std::uint16_t>(red >> 3); }

TEST_F(RecordRendererTest, WithoutDepthBitsThereIsNoDepthTextureAndOneDrawPerPass) {
    const FrameRecord record = recordOf(deep({{0, 0}, {40, 0}, {0, 40}}, 100, 0xF8, 0x100),
                                        deep({{50, 0}, {90, 0}, {50, 40}}, 100, 0x80, 0x100));
    renderer_->resetCounters();
    drawRecord(record, 1);
    EXPECT_EQ(renderer_->mainTarget().depthStencil, nullptr);
    const RecordCounters& counters = renderer_->counters();
    EXPECT_EQ(counters.passes, 1u);
    EXPECT_EQ(counters.draws, 1u);
    EXPECT_EQ(counters.binds, 1u);
}

struct DepthCase {
    const char* name;
    std::vector<RecordPrimitive> primitives;
    std::uint16_t overlap;  // what the overlap of the first two holds afterwards
};

// Two overlapping triangles, the first near, the second far; the overlap lies at (10, 10).
TEST_F(RecordRendererTest, DepthProtocols) {
    // A triangle of another group between them, away from both, puts them in runs of their own.
    const auto nearFirst = [](std::uint32_t writer, std::uint32_t g0, std::uint32_t g1, bool between = false) {
        std::vector<RecordPrimitive> primitives{deep({{0, 0}, {40, 0}, {0, 40}}, 100, 0xF8, writer, g0)};
        if (between) primitives.push_back(deep({{300, 0}, {340, 0}, {300, 40}}, 100, 0x40, writer, 9));
        primitives.push_back(deep({{5, 5}, {45, 5}, {5, 45}}, 1000, 0x80, writer, g1));
        return primitives;
    };
    const DepthCase cases[] = {
        {"tested: the far one stays behind", nearFirst(0x100, 0, 0), redPixel(0xF8)},
        {"front: drawn and written unconditionally", nearFirst(0x200, 0, 0), redPixel(0x80)},
        {"grouped, one run: painter's order", nearFirst(0x300, 5, 5), redPixel(0x80)},
        {"grouped, one group in two runs: painter's order", nearFirst(0x300, 5, 5, true), redPixel(0x80)},
        {"grouped, two groups: the far one stays behind", nearFirst(0x300, 5, 6), redPixel(0xF8)},
        {"grouped, two groups in runs apart: the far one stays behind", nearFirst(0x300, 5, 6, true), redPixel(0xF8)},
    };
    for (const DepthCase& c : cases) {
        seed(Vram(psx::gpu::kVramPixels, 0), 1);
        FrameRecord record;
        for (const RecordPrimitive& p : c.primitives) record.entries.push_back(RecordEntry{p});
        submitPlan(plan().buildRecord(record, 1, {}, {}, false, std::span<const DepthClass>(kClasses)));
        EXPECT_NE(renderer_->mainTarget().depthStencil, nullptr) << c.name;
        const Vram picture = downloadMain();
        ASSERT_FALSE(picture.empty());
        EXPECT_EQ(pixel(picture, 10, 10), c.overlap) << c.name;
        EXPECT_EQ(pixel(picture, 2, 2), redPixel(0xF8)) << c.name;
        EXPECT_EQ(pixel(picture, 42, 6), redPixel(0x80)) << c.name;
    }
}

// Depth is cleared at a plan's first pass on a target and kept between its passes.
TEST_F(RecordRendererTest, DepthLivesForOnePlan) {
    const std::span<const DepthClass> classes(kClasses);
    const RecordPrimitive nearer = deep({{0, 0}, {40, 0}, {0, 40}}, 100, 0xF8, 0x100);
    const RecordPrimitive farther = deep({{5, 5}, {45, 5}, {5, 45}}, 1000, 0x80, 0x100);
    // The copy reads what the near triangle wrote, so the far one comes in a later batch.
    const FrameRecord split = recordOf(nearer, copy(0, 0, 600, 400, 4, 4), farther);
    const RecordPlan& built = plan().buildRecord(split, 1, {}, {}, false, classes);
    ASSERT_GE(built.batches().size(), 2u);
    renderer_->resetCounters();
    submitPlan(built);
    EXPECT_GE(renderer_->counters().passes, 2u);
    Vram picture = downloadMain();
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(pixel(picture, 10, 10), redPixel(0xF8)) << "a later pass of the plan keeps the depth";

    submitPlan(plan().buildRecord(recordOf(farther), 1, {}, {}, false, classes));
    picture = downloadMain();
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(pixel(picture, 10, 10), redPixel(0x80)) << "the next plan starts from cleared depth";
}

// Runs break where the depth bits or the group change; a grouped run takes four draws, a tested
// run two, a front run one.
TEST_F(RecordRendererTest, RunsFollowTheDepthBitsAndTheGroup) {
    const auto at = [](int column, std::uint32_t writer, std::uint32_t group) {
        return deep({{column, 0}, {column + 20, 0}, {column, 20}}, 100, 0x80, writer, group);
    };
    struct Row {
        const char* name;
        std::vector<RecordPrimitive> primitives;
        std::uint64_t draws;
    };
    const Row rows[] = {
        {"one group", {at(0, 0x300, 5), at(40, 0x300, 5)}, 4},
        {"two groups", {at(0, 0x300, 5), at(40, 0x300, 6)}, 8},
        {"tested then front", {at(0, 0x100, 0), at(40, 0x200, 0)}, 3},
        {"front then group", {at(0, 0x200, 0), at(40, 0x300, 5)}, 5},
    };
    for (const Row& row : rows) {
        FrameRecord record;
        for (const RecordPrimitive& p : row.primitives) record.entries.push_back(RecordEntry{p});
        const RecordPlan& built = plan().buildRecord(record, 1, {}, {}, false, std::span<const DepthClass>(kClasses));
        ASSERT_EQ(built.batches().size(), 1u) << row.name;
        renderer_->resetCounters();
        submitPlan(built);
        EXPECT_EQ(renderer_->counters().draws, row.draws) << row.name;
        EXPECT_EQ(renderer_->counters().passes, 1u) << row.name;
    }
}

// A flat triangle whose corners lie at their own depths, with a depth offset on each corner.
RecordPrimitive deepCorners(std::initializer_list<Point> points, std::initializer_list<float> depths,
                            std::uint8_t red, std::uint32_t writer, std::uint32_t group = 0, float offset = 0) {
    RecordPrimitive p = deep(points, 1, red, writer, group);
    std::uint32_t i = 0;
    for (const float depth : depths) p.vertices[i++].depth = depth;
    for (std::uint32_t k = 0; k < p.vertexCount; ++k) p.vertices[k].extra[0] = std::bit_cast<std::uint32_t>(offset);
    return p;
}

// Where a depth ends up at the two ends of its range, seen by a tested probe (less or equal
// passes) drawn after a triangle that writes its depth unconditionally. The near end: every z up
// to 1 is depth 0. The far end: where the interpolated 1/z is not positive, z counts as 1e6, far
// beyond 65536, so depth 1. The flat-topped sliver below is one row of [0, 10) whose corners
// (10, 0) and (0, 1) lie almost at infinity: at the centre of its pixel 9, (9.5, 0.5), past the
// slanted edge, 1/z interpolates to about -0.45; at the centre of pixel 0 to about 0.45.
TEST_F(RecordRendererTest, DepthAtTheEndsOfItsRange) {
    constexpr float kFar = 1e9f;
    struct Row {
        const char* name;
        RecordPrimitive front;
        float probe;  // the probe's z
        int x, y;     // where it is looked at
        bool drawn;
    };
    const auto flat = [](float z) { return deepCorners({{0, 0}, {40, 0}, {0, 40}}, {z, z, z}, 0xF8, 0x200); };
    const RecordPrimitive sliver = deepCorners({{0, 0}, {10, 0}, {0, 1}}, {1, kFar, kFar}, 0xF8, 0x200);
    const Row rows[] = {
        {"z = 1 lies at depth 0 as z below 1 does", flat(0.5f), 1.0f, 10, 10, true},
        {"z just above 1 lies behind depth 0", flat(0.5f), 1.01f, 10, 10, false},
        {"1/z below 0 lies at the far end", sliver, 60000.0f, 9, 0, true},
        {"1/z above 0 next to it lies near", sliver, 60000.0f, 0, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        seed(Vram(psx::gpu::kVramPixels, 0), 1);
        const RecordPrimitive probe = deepCorners({{0, 0}, {60, 0}, {0, 60}}, {row.probe, row.probe, row.probe}, 0x80, 0x100);
        submitPlan(plan().buildRecord(recordOf(row.front, probe), 1, {}, {}, false, std::span<const DepthClass>(kClasses)));
        const Vram picture = downloadMain();
        ASSERT_FALSE(picture.empty());
        EXPECT_EQ(pixel(picture, row.x, row.y), row.drawn ? redPixel(0x80) : redPixel(0xF8));
    }
}

// A depth group ends by clearing the mark of the pixels it drew. Left set, a later tested
// triangle would take a marked pixel where it lost the depth test for one it drew, write its
// own far depth there, and let a later group show through a nearer triangle. Here the group's
// depth offset keeps its own depth from being written over the nearer front triangle's, so the
// mark is all that it leaves behind at (10, 10).
TEST_F(RecordRendererTest, ADepthGroupClearsItsMarkForTheTrianglesAfterIt) {
    const std::span<const DepthClass> classes(kClasses);
    const RecordPrimitive front = deepCorners({{0, 0}, {40, 0}, {0, 40}}, {100, 100, 100}, 0x20, 0x200);
    const RecordPrimitive group = deepCorners({{0, 0}, {40, 0}, {0, 40}}, {50, 50, 50}, 0xF8, 0x300, 5, 100);
    const RecordPrimitive tested = deepCorners({{0, 0}, {40, 0}, {0, 40}}, {1000, 1000, 1000}, 0x40, 0x100, 0, 1000);
    const RecordPrimitive later = deepCorners({{0, 0}, {40, 0}, {0, 40}}, {500, 500, 500}, 0x80, 0x300, 6);
    const RecordPlan& built = plan().buildRecord(recordOf(front, group, tested, later), 1, {}, {}, false, classes);
    ASSERT_EQ(built.batches().size(), 1u);
    submitPlan(built);
    const Vram picture = downloadMain();
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(pixel(picture, 10, 10), redPixel(0xF8)) << "the group in front of the front triangle stays on top";
}

// Interlace skipping leaves the skipped field's lines to the main target's quads; a crop
// section draws every line of its scene layer (a fill) and of its UI layer (a UI rectangle).
TEST_F(RecordRendererTest, OnlyPlaneQuadsSkipTheInterlacedField) {
    const RecordSection crop = RecordSection::crop(rect(0, 0, 320, 240), 3, 4, 1);
    RecordTarget section{.width = crop.rect.x1 - crop.rect.x0,
                         .height = crop.rect.y1 - crop.rect.y0,
                         .scale = crop.sceneScale,
                         .originX = crop.rect.x0,
                         .originY = crop.rect.y0,
                         .uiScale = crop.uiScale,
                         .uiX = crop.uiX,
                         .uiY = crop.uiY};
    renderer_->createTargetTextures(section);
    DrawState skipEven = plan_test::wholeVram();
    skipEven.skipField = 0;
    RecordPrimitive ui = plan_test::rectangle(100, 100, 20, 10, skipEven);
    ui.uiLayer = true;
    ui.vertices[0].r = 0xF8, ui.vertices[0].g = 0, ui.vertices[0].b = 0;
    RecordFill scene = fill(40, 60, 30, 20, 0x03E0);
    scene.skipField = 0;
    const RecordSection sections[] = {crop};
    const RecordPlan& built = plan().buildRecord(recordOf(ui, scene), 1, sections, {}, false, std::nullopt);
    std::vector<PlanQuad> quads(built.quads(1).begin(), built.quads(1).end());
    ASSERT_EQ(quads.size(), 2u);
    RecordTarget* const extras[] = {&section};
    submitPlan(built, false, extras);

    const Vram main = downloadMain();
    ASSERT_FALSE(main.empty());
    for (int y = 100; y < 110; ++y) EXPECT_EQ(pixel(main, 105, y), y % 2 == 0 ? 0 : redPixel(0xF8)) << "row " << y;
    for (int y = 60; y < 80; ++y) EXPECT_EQ(pixel(main, 45, y), y % 2 == 0 ? 0 : 0x03E0) << "row " << y;

    const Vram cropped = download(section.live, section);
    const int width = section.width * section.scale;
    ASSERT_EQ(cropped.size(), static_cast<std::size_t>(width * section.height * section.scale));
    for (const PlanQuad& quad : quads) {
        SCOPED_TRACE(quad.mode == 2 ? "the UI rectangle" : "the scene fill");
        EXPECT_EQ(quad.mode, quad.op == 0 ? 2u : 1u);
        const std::uint16_t want = quad.mode == 2 ? redPixel(0xF8) : 0x03E0;
        std::size_t wrong = 0;
        for (int y = quad.y0; y < quad.y1; ++y)
            for (int x = quad.x0; x < quad.x1; ++x) wrong += pixel(cropped, x, y, width) != want ? 1 : 0;
        EXPECT_EQ(wrong, 0u);
        EXPECT_LT(quad.x0, quad.x1);
        EXPECT_LT(quad.y0 + 1, quad.y1);
    }
    renderer_->releaseTargetTextures(section);
}

// A GPU object the renderer cannot make ends the process as a refused run with the object's
// name. The device is gone, so every creation fails; each row reaches a different creation.
TEST_F(RecordRendererTest, AnObjectItCannotMakeEndsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Row {
        const char* name;
        void (*after)(RecordRenderer&, RecordPlan&);
        const char* message;
    };
    const Row rows[] = {
        {"a storage buffer", [](RecordRenderer& r, RecordPlan& p) {
             r.drawPlan(nullptr, p.buildRecord(recordOf(fill(0, 0, 8, 8), fill(16, 0, 8, 8)), 1, {}, {}, false, std::nullopt), false);
         }, "\\[render:error\\] record storage buffer failed: "},
        {"the upload mapping", [](RecordRenderer& r, RecordPlan& p) {
             r.drawPlan(nullptr, p.buildRecord(recordOf(fill(0, 0, 8, 8)), 1, {}, {}, false, std::nullopt), false);
         }, "\\[render:error\\] record upload map failed: "},
        {"a target texture", [](RecordRenderer& r, RecordPlan&) { r.ensureScale(2); },
         "\\[render:error\\] SDL_CreateGPUTexture failed: "},
        {"its pipelines", [](RecordRenderer& r, RecordPlan&) { RecordRenderer another(r.host()); },
         "\\[render:error\\] SDL_CreateGPUShader failed: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EXIT(
            {
                // The seed made storage for one quad, one op and a whole VRAM of pixels.
                window_test::render_log([&] { host_->release(); });
                row.after(*renderer_, plan());
            },
            testing::ExitedWithCode(2), row.message);
    }
}

RecordBackdrop backdrop() {
    return RecordBackdrop{.x = 0, .y = 0, .width = 320, .height = 240, .srcX = 512, .srcY = 0, .srcWidth = 320,
                          .srcHeight = 240, .texDepth = 2, .params = 9};
}

// The capture is taken before the batch it names, after the last batch when it names the batch
// count, and at once for a plan without batches; one of the same size keeps the texture. The
// section's native (0, 0) lies at (16, 0) of the captured rectangle, which starts 16 columns
// into the margin.
TEST_F(RecordRendererTest, ReadBackCapture) {
    const RecordSection sections[] = {plan_test::wideSection(rect(0, 0, 320, 240), 32, 16, 16)};
    RecordTarget wide{.width = 384, .height = 240, .scale = 1, .originX = -32, .originY = 0};
    renderer_->createTargetTextures(wide);
    RecordTarget* const extras[] = {&wide};
    const auto drawAndRead = [&](const FrameRecord& record) -> std::uint16_t {
        const RecordPlan& built = plan().buildRecord(record, 1, sections, {}, true, std::nullopt);
        EXPECT_TRUE(built.readBack().present);
        submitPlan(built, false, extras);
        const Vram texel = renderer_->downloadSource(
            {.texture = renderer_->readBackTexture(), .presented = rect(16, 0, 17, 1), .scale = 1});
        return texel.empty() ? 0 : texel[0];
    };
    const RecordPlan& between = plan().buildRecord(recordOf(fill(0, 0, 8, 8, 0x0101), backdrop(), fill(0, 0, 8, 8, 0x0202)),
                                                   1, sections, {}, true, std::nullopt);
    ASSERT_EQ(between.readBack().batch, 1u);
    EXPECT_EQ(drawAndRead(recordOf(fill(0, 0, 8, 8, 0x0101), backdrop(), fill(0, 0, 8, 8, 0x0202))), 0x0101);
    SDL_GPUTexture* const first = renderer_->readBackTexture();

    const RecordPlan& after = plan().buildRecord(recordOf(fill(0, 0, 8, 8, 0x0303), backdrop()), 1, sections, {},
                                                 true, std::nullopt);
    ASSERT_EQ(after.readBack().batch, after.batches().size());
    EXPECT_EQ(drawAndRead(recordOf(fill(0, 0, 8, 8, 0x0303), backdrop())), 0x0303);
    EXPECT_EQ(renderer_->readBackTexture(), first) << "the same size keeps the texture";

    submitPlan(plan().buildRecord(recordOf(fill(0, 0, 8, 8, 0x0404)), 1, sections, {}, false, std::nullopt), false,
               extras);
    const RecordPlan& alone = plan().buildRecord(recordOf(backdrop()), 1, sections, {}, true, std::nullopt);
    ASSERT_TRUE(alone.batches().empty());
    EXPECT_EQ(drawAndRead(recordOf(backdrop())), 0x0404);
    renderer_->releaseTargetTextures(wide);
}

// Quads 32 bytes each, one op of 160 bytes, and the two empty pools at 16 bytes each.
TEST_F(RecordRendererTest, EmptyRegionsUploadSixteenBytes) {
    const RecordPlan& built = plan().buildRecord(recordOf(fill(0, 0, 8, 8)), 1, {}, {}, false, std::nullopt);
    ASSERT_EQ(built.quads(0).size(), 1u);
    ASSERT_EQ(built.ops().size(), 1u);
    renderer_->resetCounters();
    submitPlan(built);
    EXPECT_EQ(renderer_->counters().uploadBytes, 32u + 160u + 16u + 16u);
}

TEST_F(RecordRendererTest, APlanWithoutBatchesRecordsNothing) {
    const RecordPlan& built = plan().buildRecord(FrameRecord{}, 1, {}, {}, false, std::nullopt);
    ASSERT_TRUE(built.batches().empty());
    renderer_->resetCounters();
    submitPlan(built);
    EXPECT_EQ(renderer_->counters(), RecordCounters{});
}

TEST_F(RecordRendererTest, CopyRegionCopiesScaledTexels) {
    Vram vram(psx::gpu::kVramPixels, 0);
    for (int i = 0; i < 8; ++i) vram[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(0x100 + i);
    seed(vram, 2);
    RecordTarget& main = renderer_->mainTarget();
    SDL_GPUCommandBuffer* commands = host_->acquireCommandBuffer();
    renderer_->resetCounters();
    renderer_->copyRegion(commands, main.live, 2, 0, 6, 1, main.previous, 10, 3, 2);
    renderer_->copyRegion(commands, main.live, 6, 0, 6, 1, main.previous, 0, 0, 2);  // empty: nothing
    ASSERT_TRUE(host_->submitAndWait(commands, "record test"));
    EXPECT_EQ(renderer_->counters().copies, 1u);
    EXPECT_EQ(renderer_->counters().copyPixels, 4u * 2u * 2u);
    const Vram copied = renderer_->downloadSource(
        {.texture = main.previous, .presented = rect(10, 3, 14, 4), .drawn = rect(10, 3, 14, 4), .scale = 2});
    EXPECT_EQ(copied, (Vram{0x102, 0x102, 0x103, 0x103, 0x104, 0x104, 0x105, 0x105,  //
                            0x102, 0x102, 0x103, 0x103, 0x104, 0x104, 0x105, 0x105}));
}

TEST_F(RecordRendererTest, DownloadOfNothingIsEmpty) {
    const RecordTarget& main = renderer_->mainTarget();
    EXPECT_TRUE(renderer_->downloadSource({.texture = nullptr, .presented = rect(0, 0, 4, 4)}).empty());
    EXPECT_TRUE(renderer_->downloadSource({.texture = main.live, .presented = rect(4, 0, 4, 4)}).empty());
    EXPECT_TRUE(renderer_->downloadSource({.texture = main.live, .presented = rect(0, 4, 4, 2)}).empty());
}

TEST_F(RecordRendererTest, EnsureScaleRebuildsOnlyOnAChange) {
    EXPECT_FALSE(renderer_->ensureScale(1));
    EXPECT_TRUE(renderer_->ensureScale(3));
    EXPECT_EQ(renderer_->scale(), 3);
    EXPECT_FALSE(renderer_->ensureScale(3));
    EXPECT_EQ(downloadMain().size(), 1024u * 3 * 512u * 3);
    renderer_->releaseTargets();
    EXPECT_EQ(renderer_->mainTarget().live, nullptr);
    EXPECT_TRUE(renderer_->ensureScale(3)) << "released targets are rebuilt";
}

}  // namespace
}  // namespace record_gpu_test
