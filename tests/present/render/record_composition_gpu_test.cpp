// The record composition on a real GPU device (lavapipe under Xvfb in CI): records drawn in step
// with the software GPU, re-seeds, in-between pictures over the picture before the last
// increment, wide and crop sections, interlace merging, the picture shot and the state hooks.

#include <gtest/gtest.h>

#include <algorithm>
#include <format>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gpu/gpu_device.hpp"
#include "gpu/gpu_state.hpp"
#include "host/window/device_renderer.hpp"
#include "machine/core.hpp"
#include "machine/game_hardware.hpp"
#include "present/record/record_tap.hpp"
#include "present/render/record_composition.hpp"
#include "present/render/record_renderer.hpp"
#include "tests/gpu_device_fixture.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/present/render/record_gpu_support.hpp"
#include "tests/support/scratch_dir.hpp"

namespace psx::present {
namespace {

using Vram = std::vector<std::uint16_t>;

constexpr std::uint32_t kDrawAreaTopLeft = 0xE3000000;
// Row 511 goes in from bit 10 and column 1023 in the low bits, so together with the top left at 0
// the drawing area covers the whole VRAM.
constexpr std::uint32_t kDrawAreaBottomRight = 0xE4000000 | (511u << 10) | 1023u;
constexpr std::uint32_t kDrawOffsetZero = 0xE5000000;

// Words of a GP0 fill: colour 0xBBGGRR, position and size.
std::vector<std::uint32_t> fillWords(std::uint32_t colour, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                     std::uint32_t h) {
    // The vertical number goes in the upper half of a word: fillWords(0x3060F0, 32, 16, 64, 40)
    // gives 0x023060F0, 0x00100020, 0x00280040.
    return {0x02000000 | colour, y << 16 | x, h << 16 | w};
}

// Builds a record by hand, without the device: its fills do not reach the emulated VRAM, so tests
// that use it work out the expected picture with applyFill instead of reading the VRAM back.
FrameRecord fillRecord(std::uint64_t sequence, std::vector<RecordFill> fills) {
    FrameRecord record;
    record.sequence = sequence;
    for (const RecordFill& fill : fills) record.entries.push_back(RecordEntry{fill});
    return record;
}

CompositionInputs wide(std::int32_t margin) {
    CompositionInputs inputs;
    inputs.margin = margin;
    return inputs;
}

// The crop keeps numerator / denominator of the display's height: 3 and 4 leave 180 of 240 rows.
CompositionInputs cropped(std::int32_t scale, std::int32_t numerator, std::int32_t denominator) {
    CompositionInputs inputs;
    inputs.scale = scale;
    inputs.cropNum = numerator;
    inputs.cropDen = denominator;
    return inputs;
}

// The reference for hand-made fills. It writes whole rows whatever the fill's field is and does
// not wrap, so the rectangle has to lie inside the 1024 x 512 picture.
void applyFill(Vram& vram, const RecordFill& fill) {
    for (std::int32_t y = fill.y; y < fill.y + fill.height; ++y)
        for (std::int32_t x = fill.x; x < fill.x + fill.width; ++x)
            vram[static_cast<std::size_t>(y) * 1024 + static_cast<std::size_t>(x)] = fill.color;
}

// Joins a software GPU with a RecordTap to a RecordComposition that draws on the fixture's
// renderer. Words sent through frame() change the emulated VRAM and come back as a record;
// compose() presents that record, and the tests compare the downloaded textures with the VRAM.
class RecordCompositionTest : public window_test::GpuRendererTest {
protected:
    void SetUp() override {
        window_test::GpuRendererTest::SetUp();
        // The base fixture may skip the test or fail; the members then stay null, which is why
        // TearDown checks host_ before it uses it.
        if (IsSkipped() || HasFatalFailure()) return;
        host_ = GpuRendererTest::renderer.get();
        hardware_ = makeGameHardware(nullptr, gpu::makeGpuDevice);
        device_ = dynamic_cast<gpu::GpuDevice*>(hardware_->core.gpu());
        ASSERT_NE(device_, nullptr);
        // The tap has to be attached before the first word is written, since the tests' records
        // are what it collects from those words.
        device_->attachRecordTap(std::make_unique<RecordTap>());
        device_->vram();  // takes the turn
        gpu::GpuState& s = gpu::processState();
        // Fills the VRAM with a scattered pattern, so that a picture shifted by a row or column,
        // or not seeded at all, differs from it. The shift by 17 leaves 15 bits, so bit 15 is
        // clear everywhere. The pixels are written directly and pass no tap: the composition can
        // get them only by seeding from the VRAM.
        for (std::uint32_t i = 0; i < gpu::kVramPixels; ++i)
            s.GPURAM[i >> 10][i & 0x3FF] = static_cast<std::uint16_t>((i * 0x9E3779B1u) >> 17);
        composition_ = std::make_unique<RecordComposition>(*host_);
    }
    void TearDown() override {
        // The driver's threads must not be drawing when the process ends.
        if (host_ != nullptr) SDL_WaitForGPUIdle(host_->device());
        // The composition holds a reference to the renderer the base fixture owns, so it has to go
        // before the base TearDown.
        composition_.reset();
        hardware_.reset();
        window_test::GpuRendererTest::TearDown();
    }

    // The words go through the device; the record is what its tap made of them.
    FrameRecord frame(const std::vector<std::uint32_t>& words) {
        // The words are written one by one and the record is taken afterwards, so it also holds
        // whatever was written earlier and not yet taken.
        for (std::uint32_t w : words) device_->writeGp0(w, {});
        FrameRecord record;
        device_->takeRecord(record);
        return record;
    }

    PresentRequest request(std::int32_t y = 0, std::int32_t height = 240) const {
        PresentRequest r;
        r.x = 0;
        r.y = y;
        r.width = r.nativeWidth = 320;
        r.height = height;
        return r;
    }

    // Composes and returns the request as the composition changed it. A default argument cannot
    // call the member request(), so a sinkWidth of -1 stands for "use the standard request" and is
    // replaced in the body.
    PresentRequest compose(const FrameRecord& current, CompositionInputs inputs = {},
                           const FrameRecord* inBetween = nullptr, bool finalInBetween = false,
                           PresentRequest r = PresentRequest{-1}) {
        if (r.sinkWidth == -1) r = request();
        EXPECT_TRUE(composition_->compose(hardware_->core, {&current, inBetween, finalInBetween}, r, inputs));
        return r;
    }

    // Returns a copy, so a picture taken before further drawing keeps its old pixels.
    Vram deviceVram() const {
        const std::span<const std::uint16_t> v = device_->vram();
        return {v.begin(), v.end()};
    }

    // Dereferences the composition's renderer, so a test has to compose something before it calls
    // this or the downloads below.
    RecordRenderer& recordRenderer() { return *composition_->renderer(); }
    // Reads the whole target, margins included; the rectangle is given in unscaled pixels, with
    // the target's scale beside it.
    Vram download(SDL_GPUTexture* texture, const RecordTarget& target) {
        const VramRect all{0, 0, target.width, target.height};
        return recordRenderer().downloadSource({texture, all, all, target.scale});
    }
    // The pointer to member picks which of the main target's textures to read: live, previous,
    // composed or snapshot.
    Vram mainPicture(SDL_GPUTexture* RecordTarget::* texture = &RecordTarget::live) {
        const RecordTarget& main = recordRenderer().mainTarget();
        return download(main.*texture, main);
    }

    static std::size_t differences(const Vram& a, const Vram& b) {
        // Unequal sizes count as one difference, so an empty or cut-off picture cannot pass for an
        // equal one.
        std::size_t count = a.size() == b.size() ? 0 : 1;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) count += a[i] != b[i] ? 1 : 0;
        return count;
    }

    host::DeviceRenderer* host_ = nullptr;
    std::unique_ptr<GameHardware> hardware_;
    // Points into hardware_, which owns the device; it dangles once hardware_ is reset.
    gpu::GpuDevice* device_ = nullptr;
    std::unique_ptr<RecordComposition> composition_;
};

// Sets the drawing area and offset and draws nothing, so a record made of it leaves the VRAM's
// pixels as they were.
const std::vector<std::uint32_t> kSetup = {kDrawAreaTopLeft, kDrawAreaBottomRight, kDrawOffsetZero};

// One frame with several kinds of command. The semi-transparent rectangle mixes with what lies
// beneath it, so its pixels come out right only over the right base picture.
std::vector<std::uint32_t> secondFrameWords() {
    std::vector<std::uint32_t> words = fillWords(0x3060F0, 32, 16, 64, 40);
    const std::vector<std::uint32_t> more = {
        0x6040A020, 20u << 16 | 100, 30u << 16 | 50,                             // flat rectangle
        0x2010F080, 60u << 16 | 150, 10u << 16 | 260, 120u << 16 | 200,          // flat triangle
        0x62FF00FF, 200u << 16 | 10, 8u << 16 | 300,                             // semi-transparent rectangle
    };
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

TEST_F(RecordCompositionTest, ConsecutiveRecordsDrawIncrementallyAndEqualTheSoftwareGpu) {
    const FrameRecord first = frame(kSetup);
    compose(first);
    // There is no earlier picture to build on, so the first record seeds from the VRAM and counts
    // as a resync, not as a replay.
    EXPECT_EQ(composition_->resynced(), 1u);
    EXPECT_EQ(composition_->replayed(), 0u);
    EXPECT_TRUE(composition_->synced());

    const FrameRecord second = frame(secondFrameWords());
    // An increment needs a complete record whose sequence follows the last one; checking both here
    // keeps a tap problem from looking like a drawing problem.
    ASSERT_EQ(second.sequence, first.sequence + 1);
    ASSERT_TRUE(second.complete);
    const Vram before = mainPicture();
    compose(second);
    EXPECT_EQ(composition_->replayed(), 1u);
    EXPECT_EQ(composition_->resynced(), 1u);
    const Vram after = mainPicture();
    EXPECT_EQ(differences(after, deviceVram()), 0u);
    // Equality with the VRAM alone would also hold if the frame had changed no pixel, so the
    // picture must differ from the one before.
    EXPECT_GT(differences(before, after), 0u) << "the second frame drew nothing";
    // The base of the increment is kept as the picture before it.
    EXPECT_EQ(differences(mainPicture(&RecordTarget::previous), before), 0u);
}

TEST_F(RecordCompositionTest, IncrementsDrawIntoTheWideSectionToo) {
    compose(frame(kSetup), wide(16));
    // The section exists since the first compose, so this record has to be drawn twice, into the
    // main target and into the section, yet it counts as one replay.
    compose(frame(secondFrameWords()), wide(16));
    EXPECT_EQ(composition_->replayed(), 1u);
    ASSERT_EQ(composition_->sections().all().size(), 1u);
    const CompositionSection& section = composition_->sections().all().front();
    EXPECT_EQ(composition_->presentSource().texture, section.target.live);
    const Vram picture = download(section.target.live, section.target);
    const Vram vram = deviceVram();
    std::size_t wrong = 0;
    // A row of the section is 16 + 320 + 16 = 352 texels, so VRAM column x lies at texel x + 16.
    // Only the centre is compared; the margins have no counterpart in the display.
    for (std::size_t y = 0; y < 240; ++y)
        for (std::size_t x = 0; x < 320; ++x) wrong += picture[y * 352 + x + 16] != vram[y * 1024 + x] ? 1 : 0;
    EXPECT_EQ(wrong, 0u);
}

TEST_F(RecordCompositionTest, SkippedSequenceReseedsFromTheEmulatedVram) {
    compose(frame(kSetup));
    // The record is thrown away, which leaves a gap of one sequence number between the first
    // record and the third.
    frame(fillWords(0x0000FF, 0, 0, 64, 64));  // never presented
    const FrameRecord third = frame(secondFrameWords());
    compose(third);
    // Drawing the third record on the first picture would lose the red fill, so the composition
    // takes the picture from the VRAM again, which already holds both frames.
    EXPECT_EQ(composition_->resynced(), 2u);
    EXPECT_EQ(composition_->replayed(), 0u);
    EXPECT_TRUE(composition_->synced());
    EXPECT_EQ(differences(mainPicture(), deviceVram()), 0u);
}

TEST_F(RecordCompositionTest, ReseedWhileTheTapHoldsNewerWorkStaysUnsynchronised) {
    const FrameRecord first = frame(kSetup);
    // Written after the first record was taken: the VRAM now holds a fill that this record lacks
    // and the tap still keeps.
    for (std::uint32_t w : fillWords(0x00FF00, 64, 64, 32, 32)) device_->writeGp0(w, {});
    compose(first);
    // The seed already contains the green fill, so the picture is ahead of its record and cannot
    // be the base of an increment.
    EXPECT_FALSE(composition_->synced());
    EXPECT_EQ(composition_->resynced(), 1u);
    FrameRecord second;
    device_->takeRecord(second);
    ASSERT_EQ(second.sequence, first.sequence + 1);
    // The sequence follows on, but the base was not synchronised, so this record seeds again
    // instead of being replayed. The tap is empty by now and the picture becomes synchronised.
    compose(second);
    EXPECT_EQ(composition_->resynced(), 2u);
    EXPECT_EQ(composition_->replayed(), 0u);
    EXPECT_TRUE(composition_->synced());
    EXPECT_EQ(differences(mainPicture(), deviceVram()), 0u);
}

TEST_F(RecordCompositionTest, TheSameRecordTwiceDrawsNothingTheSecondTime) {
    const FrameRecord first = frame(kSetup);
    compose(first);
    const FrameRecord second = frame(secondFrameWords());
    compose(second);
    const Vram drawn = mainPicture();
    compose(second);
    // The counters belong to the latest compose, so empty ones show that the repeat gave the GPU
    // no work at all.
    EXPECT_EQ(recordRenderer().counters(), RecordCounters{});
    EXPECT_EQ(composition_->replayed(), 1u);
    EXPECT_EQ(composition_->resynced(), 1u);
    EXPECT_EQ(differences(mainPicture(), drawn), 0u);
}

TEST_F(RecordCompositionTest, InBetweenOfTheLastIncrementIsDrawnOverThePictureBeforeIt) {
    const Vram start = deviceVram();
    // An empty first record seeds the base with the unchanged VRAM, which makes start the picture
    // before the increment.
    compose(fillRecord(1, {}));
    const RecordFill a{10, 10, 32, 8, 0x1234, -1};
    const RecordFill b{40, 30, 16, 16, 0x4321, -1};
    const FrameRecord second = fillRecord(2, {a});
    compose(second);
    // It carries the sequence of the increment already drawn, so it stands in for that increment:
    // b goes over the picture before it and a must not show.
    const FrameRecord between = fillRecord(2, {b});
    const PresentRequest r = compose(second, {}, &between, false);

    const RecordTarget& main = recordRenderer().mainTarget();
    EXPECT_EQ(composition_->presentSource().texture, main.composed);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.width, 320);
    Vram expectedComposed = start;
    applyFill(expectedComposed, b);
    Vram expectedLive = start;
    applyFill(expectedLive, a);
    // Four textures, four roles: composed is start plus b, live stays start plus a, previous is
    // still start, and snapshot holds the same picture as live.
    EXPECT_EQ(differences(mainPicture(&RecordTarget::composed), expectedComposed), 0u);
    EXPECT_EQ(differences(mainPicture(), expectedLive), 0u);
    EXPECT_EQ(differences(mainPicture(&RecordTarget::previous), start), 0u);
    EXPECT_EQ(differences(mainPicture(&RecordTarget::snapshot), expectedLive), 0u);

    // An in-between that continues the base is drawn over it, and the base still holds.
    const FrameRecord next = fillRecord(3, {b});
    compose(second, {}, &next, false);
    Vram both = expectedLive;
    applyFill(both, b);
    EXPECT_EQ(differences(mainPicture(&RecordTarget::composed), both), 0u);
    EXPECT_EQ(differences(mainPicture(), expectedLive), 0u);
}

TEST_F(RecordCompositionTest, TheCommitsLastInBetweenAdvancesTheBaseAfterItsPicture) {
    const Vram start = deviceVram();
    compose(fillRecord(1, {}));
    const RecordFill a{10, 10, 32, 8, 0x1234, -1};
    const RecordFill b{40, 30, 16, 16, 0x4321, -1};
    const FrameRecord current = fillRecord(2, {a});
    const FrameRecord between = fillRecord(2, {b});
    // One call does both jobs, since record 2 was not composed before. The in-between is drawn
    // over the picture of record 1, and then the base advances by current; in the other order a
    // would show up in the composed picture.
    compose(current, {}, &between, true);
    Vram composed = start;
    applyFill(composed, b);
    Vram live = start;
    applyFill(live, a);
    EXPECT_EQ(composition_->presentSource().texture, recordRenderer().mainTarget().composed);
    EXPECT_EQ(differences(mainPicture(&RecordTarget::composed), composed), 0u);
    EXPECT_EQ(differences(mainPicture(), live), 0u);
    EXPECT_EQ(composition_->replayed(), 1u);
}

TEST_F(RecordCompositionTest, AnInBetweenDrawnIntoTheWideSectionPresentsItsOwnInsets) {
    // The section has to exist before the in-between arrives, because a section made in the same
    // call is presented without it.
    compose(fillRecord(1, {}), wide(16));
    struct Row {
        const char* name;
        RecordFill fill;
        VramRect presented, drawn;
    };
    // The section is 352 wide with the display at 16 to 336. Insets of 8 and 4 give presented 16 -
    // 8 = 8 to 336 + 8 = 344 and drawn 16 - 4 = 12 to 336 + 4 = 340. A fill at (600, 300) misses
    // the section, so its own insets, here zero, are kept.
    const Row rows[] = {
        {"drawn into the section", {40, 30, 16, 16, 0x4321, -1}, {8, 0, 344, 240}, {12, 0, 340, 240}},
        {"outside the display: the section's own insets", {600, 300, 16, 16, 0x4321, -1}, {16, 0, 336, 240},
         {16, 0, 336, 240}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FrameRecord between = fillRecord(2, {row.fill});
        between.insets = {8, 8, 4, 4};
        const PresentRequest r = compose(fillRecord(1, {}), wide(16), &between, false);
        const CompositionSection& section = composition_->sections().all().front();
        EXPECT_EQ(composition_->presentSource().texture, section.target.composed);
        EXPECT_EQ(composition_->presentSource().presented, row.presented);
        EXPECT_EQ(composition_->presentSource().drawn, row.drawn);
        // The drawn columns are counted from the left edge of the presented ones: the first row
        // gives a start of 12 - 8 = 4 and a count of 340 - 12 = 328.
        EXPECT_EQ(r.columnStart, row.drawn.x0 - row.presented.x0);
        EXPECT_EQ(r.columnCount, row.drawn.x1 - row.drawn.x0);
    }
}

TEST_F(RecordCompositionTest, ChangedMarginReplacesTheWideSectionWithBlackMargins) {
    const FrameRecord first = frame(kSetup);
    compose(first, wide(16));
    ASSERT_EQ(composition_->sections().all().size(), 1u);
    // The same record again, so there is nothing to replay: the new section has to get its picture
    // from the main target.
    const PresentRequest r = compose(first, wide(24));
    ASSERT_EQ(composition_->sections().all().size(), 1u);
    const CompositionSection& section = composition_->sections().all().front();
    EXPECT_EQ(section.description.margin, 24);
    EXPECT_EQ(section.target.width, 320 + 48);
    EXPECT_EQ(section.target.originX, -24);
    // The request now counts from the section's left edge, where the display begins after 24
    // columns of margin.
    EXPECT_EQ(r.x, 24);
    EXPECT_EQ(r.width, 320);
    EXPECT_EQ(composition_->presentSource().texture, section.target.live);

    const Vram picture = download(section.target.live, section.target);
    const Vram vram = deviceVram();
    std::size_t wrong = 0;
    for (std::int32_t y = 0; y < 240; ++y)
        for (std::int32_t x = 0; x < 368; ++x) {
            // Texels 24 to 343 show VRAM columns 0 to 319; the 24 on either side must be zero.
            const std::uint16_t want = x < 24 || x >= 344 ? 0 : vram[static_cast<std::size_t>(y) * 1024 + x - 24];
            wrong += picture[static_cast<std::size_t>(y) * 368 + x] != want ? 1 : 0;
        }
    EXPECT_EQ(wrong, 0u);
}

// New textures often come from the memory of released ones, which still holds their pictures: a
// new wide section's margins are black only because it clears them. The first section's
// textures are painted and released, so the next section's start out painted; its composed
// texture, which the section does not clear, shows that they did.
TEST_F(RecordCompositionTest, ANewWideSectionClearsWhatItsTexturesHeld) {
    const FrameRecord first = frame(kSetup);
    compose(first, wide(16));
    ASSERT_EQ(composition_->sections().all().size(), 1u);
    {
        const RecordTarget& old = composition_->sections().all().front().target;
        SDL_GPUCommandBuffer* commands = host_->acquireCommandBuffer();
        for (SDL_GPUTexture* texture : {old.live, old.composed, old.previous}) {
            SDL_GPUColorTargetInfo paint{};
            paint.texture = texture;
            // Red is the low byte and green the high byte of a 16-bit pixel, so this paint reads
            // back as 0x3C5A.
            paint.clear_color = SDL_FColor{0x5A / 255.0f, 0x3C / 255.0f, 0, 1};
            paint.load_op = SDL_GPU_LOADOP_CLEAR;
            paint.store_op = SDL_GPU_STOREOP_STORE;
            // The pass draws nothing; its clear on load does the painting.
            SDL_EndGPURenderPass(SDL_BeginGPURenderPass(commands, &paint, 1, nullptr));
        }
        recordRenderer().copyRegion(commands, old.live, 0, 0, old.width, old.height, old.snapshot, 0, 0, old.scale);
        ASSERT_TRUE(host_->submitAndWait(commands, "record test"));
    }
    // Without a margin no section is wanted, so the painted one and its textures are released.
    compose(first);
    EXPECT_TRUE(composition_->sections().empty());
    SDL_WaitForGPUIdle(host_->device());  // the released textures' memory is free only now

    compose(first, wide(16));
    ASSERT_EQ(composition_->sections().all().size(), 1u);
    const CompositionSection& section = composition_->sections().all().front();
    ASSERT_EQ(section.target.width, 320 + 32);
    const Vram composed = download(section.target.composed, section.target);
    // Checks the premise first: if the new textures did not reuse the painted memory, black
    // margins would say nothing about the clear, so the test stops here.
    ASSERT_GT(std::ranges::count(composed, std::uint16_t{0x3C5A}), 0)
        << "the new section's textures started black: this test sees no clear";
    // The centre is the main target's picture over the display, each texture from its own.
    for (SDL_GPUTexture* RecordTarget::* texture : {&RecordTarget::live, &RecordTarget::previous}) {
        SCOPED_TRACE(texture == &RecordTarget::live ? "live" : "previous");
        const Vram main = mainPicture(texture);
        const Vram picture = download(section.target.*texture, section.target);
        ASSERT_EQ(picture.size(), 352u * 240u);
        std::size_t wrong = 0;
        for (std::int32_t y = 0; y < 240; ++y)
            for (std::int32_t x = 0; x < 352; ++x) {
                // The section is compared with the main target and not with the VRAM, because live
                // and previous may hold different pictures.
                const std::uint16_t want = x < 16 || x >= 336 ? 0 : main[static_cast<std::size_t>(y) * 1024 + x - 16];
                wrong += picture[static_cast<std::size_t>(y) * 352 + x] != want ? 1 : 0;
            }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(RecordCompositionTest, CropSectionDrawsTheSceneEnlarged) {
    std::vector<std::uint32_t> words = kSetup;
    // The fill covers the whole display, so a texel of the crop section that was left undrawn
    // would show another colour.
    const std::vector<std::uint32_t> fill = fillWords(0x10C840, 0, 0, 320, 240);
    words.insert(words.end(), fill.begin(), fill.end());
    const FrameRecord first = frame(words);
    const PresentRequest r = compose(first, cropped(3, 3, 4));
    ASSERT_EQ(composition_->sections().all().size(), 1u);
    const CompositionSection& section = composition_->sections().all().front();
    // Keeping 3/4 of the height at output scale 3 enlarges the scene by 4/3, to scale 4, over 240
    // * 3 / 4 = 180 rows; the user interface stays at scale 3.
    EXPECT_EQ(section.description.sceneScale, 4);
    EXPECT_EQ(section.description.uiScale, 3);
    EXPECT_EQ(section.target.scale, 4);
    EXPECT_EQ(section.target.height, 180);
    EXPECT_EQ(r.scale, 4);
    EXPECT_EQ(r.height, 180);
    // A 4:3 picture cut to 180 of its 240 rows becomes 960:540, which is 16:9.
    EXPECT_EQ(r.aspectWidth, 4 * 240);
    EXPECT_EQ(r.aspectHeight, 3 * 180);
    const Vram picture = download(section.target.live, section.target);
    // Read back from the device, so that the test need not convert the fill's 24-bit colour to a
    // VRAM pixel itself.
    const std::uint16_t colour = deviceVram()[0];
    EXPECT_EQ(std::ranges::count(picture, colour), static_cast<std::ptrdiff_t>(picture.size()));
}

TEST_F(RecordCompositionTest, InterlacedRowsShowTheirNeighbourOfTheField) {
    for (std::int32_t field : {0, 1}) {
        SCOPED_TRACE(field);
        // A new composition for each field, since both rounds use sequence 1 and the second would
        // otherwise count as a repeat.
        composition_ = std::make_unique<RecordComposition>(*host_);
        // The display starts at row 1: for field 1 its top row has that parity and keeps its own.
        const FrameRecord record = fillRecord(1, {{512, 256, 16, 1, 0x7FFF, field}});
        compose(record, {}, nullptr, false, request(1, 9));
        const PresentSource& source = composition_->presentSource();
        // The merged rows must go to another texture: live is the base of later increments and has
        // to keep the unmerged picture.
        ASSERT_NE(source.texture, recordRenderer().mainTarget().live);
        ASSERT_EQ(source.presented, (VramRect{0, 0, 320, 9}));
        const Vram picture = recordRenderer().downloadSource(source);
        const Vram vram = deviceVram();
        for (std::int32_t i = 0; i < 9; ++i) {
            std::int32_t from = i;
            // Picture row i is VRAM row i + 1. For field 1, row 2 (VRAM row 3) takes row 1 above
            // it; for field 0, row 1 (VRAM row 2) takes row 2 below it. Row 0 of field 1 would
            // take row -1, so the next line gives it its own.
            if (((i + 1) & 1) == field) from = field == 1 ? i - 1 : i + 1;
            if (from < 0 || from >= 9) from = i;
            for (std::int32_t x = 0; x < 320; ++x)
                ASSERT_EQ(picture[static_cast<std::size_t>(i) * 320 + x],
                          vram[static_cast<std::size_t>(1 + from) * 1024 + x])
                    << "row " << i << " column " << x;
        }
    }
}

TEST_F(RecordCompositionTest, RecordPictureWithFade) {
    ScratchDir dir("record-composition");
    compose(frame(kSetup));
    const std::string plain = (dir / "plain.ppm").string();
    const std::string dark = (dir / "dark.ppm").string();
    std::string log = machine_test::captureLog("", [&] {
        // The four numbers are the fade: zeros leave the picture as it is, and the second call has
        // to turn it entirely black.
        EXPECT_TRUE(composition_->writeRecordPicture(plain, {0, 0, 0, 0}));
        EXPECT_TRUE(composition_->writeRecordPicture(dark, {2, 255, 255, 255}));
    });
    EXPECT_NE(log.find("[shot] record picture -> " + plain + " (320x240 at 1x, from 0,0)"), std::string::npos)
        << log;
    const std::string header = "P6\n320 240\n255\n";
    const std::string plainBytes = ScratchDir::contents(plain);
    const std::string darkBytes = ScratchDir::contents(dark);
    // A PPM file of this kind is its header followed by three bytes a pixel.
    ASSERT_EQ(plainBytes.size(), header.size() + 320 * 240 * 3);
    ASSERT_EQ(darkBytes.size(), plainBytes.size());
    EXPECT_EQ(darkBytes, header + std::string(320 * 240 * 3, '\0'));
    const Vram vram = deviceVram();
    std::size_t wrong = 0;
    for (std::size_t y = 0; y < 240; ++y)
        for (std::size_t x = 0; x < 320; ++x) {
            const std::uint16_t p = vram[y * 1024 + x];
            const std::size_t at = header.size() + (y * 320 + x) * 3;
            const auto* rgb = reinterpret_cast<const std::uint8_t*>(plainBytes.data() + at);
            for (int c = 0; c < 3; ++c) {
                // Red sits in the lowest five bits, then green and blue. Widening repeats the top
                // three bits at the bottom, so 0 stays 0, 16 becomes 132 and 31 becomes 255.
                const std::uint32_t five = (p >> (5 * c)) & 0x1F;
                wrong += rgb[c] != ((five << 3) | (five >> 2)) ? 1 : 0;
            }
        }
    EXPECT_EQ(wrong, 0u);
}

TEST_F(RecordCompositionTest, RecordPictureWithoutARendererIsRefused) {
    ScratchDir dir("record-composition");
    const std::string path = (dir / "none.ppm").string();
    // Starts as true, so that the check below passes only if the call really returned false.
    bool written = true;
    const std::string log = machine_test::captureLog("", [&] { written = composition_->writeRecordPicture(path, {}); });
    EXPECT_FALSE(written);
    EXPECT_NE(log.find("[shot:error] no record picture has been presented, nothing written to " + path),
              std::string::npos)
        << log;
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(RecordCompositionTest, AdoptedStateReseedsAndReplaysItsRecords) {
    compose(frame(kSetup), wide(16));
    const Vram loaded = deviceVram();
    // Outside the display, so that the wide section keeps the insets the state gave it.
    const RecordFill a{600, 300, 16, 16, 0x0111, -1};
    const RecordFill b{640, 340, 32, 4, 0x0222, -1};
    // The two records follow each other but not the one composed above; they are the history that
    // comes with the loaded state.
    std::vector<FrameRecord> records = {fillRecord(10, {a}), fillRecord(11, {b})};
    const WideSectionState saved{{0, 0, 320, 240}, {4, 6}, {2, 3}};
    // Adopting drops the sections and the synchronisation at once; the picture itself is rebuilt
    // by the next compose.
    composition_->adoptState({saved}, records);
    EXPECT_TRUE(composition_->sections().empty());
    // The wide section that was presented is gone with its textures: no shot reads them.
    EXPECT_EQ(composition_->presentSource().texture, nullptr);
    ScratchDir dir("record-composition");
    machine_test::captureLog("", [&] { EXPECT_FALSE(composition_->writeRecordPicture((dir / "x.ppm").string(), {})); });
    EXPECT_FALSE(composition_->synced());
    // No section exists yet, but saving again straight after loading must not lose the loaded
    // ones.
    EXPECT_EQ(composition_->sectionsForState(), std::vector<WideSectionState>{saved});
    const std::uint64_t resynced = composition_->resynced();

    // One re-seed takes the VRAM and then draws both loaded records over it, which is why a and b
    // appear although the device never ran them.
    compose(records.back(), wide(16));
    EXPECT_EQ(composition_->resynced(), resynced + 1);
    EXPECT_TRUE(composition_->synced());
    Vram expected = loaded;
    applyFill(expected, a);
    applyFill(expected, b);
    EXPECT_EQ(differences(mainPicture(), expected), 0u);
    ASSERT_EQ(composition_->sections().all().size(), 1u);
    EXPECT_EQ(composition_->sectionsForState(), std::vector<WideSectionState>{saved});
    // The saved pairs are presented and drawn insets around the display at 16 to 336: {4, 6} gives
    // 12 to 342 and {2, 3} gives 14 to 339.
    EXPECT_EQ(composition_->presentSource().presented, (VramRect{12, 0, 342, 240}));
    EXPECT_EQ(composition_->presentSource().drawn, (VramRect{14, 0, 339, 240}));

    // The next record continues the replayed ones.
    compose(fillRecord(12, {}), wide(16));
    // Still 1: the records drawn as part of the re-seed do not count as replays, only this
    // increment does.
    EXPECT_EQ(composition_->replayed(), 1u);
    EXPECT_EQ(composition_->resynced(), resynced + 1);
}

// A loaded state's re-seed leaves no picture "before the last increment": an in-between with the
// sequence of an increment drawn before the load is not drawn over the stale picture.
TEST_F(RecordCompositionTest, AnIncrementFromBeforeALoadedStateIsNoBaseForAnInBetween) {
    compose(fillRecord(1, {}));
    compose(fillRecord(2, {{10, 10, 32, 8, 0x1234, -1}}));
    const FrameRecord loaded = fillRecord(5, {});
    // The state's record has sequence 5, while the increment drawn before it, and the in-between
    // below, have 2.
    composition_->adoptState({}, {loaded});
    const FrameRecord over = fillRecord(2, {{40, 30, 16, 16, 0x4321, -1}});
    compose(loaded, {}, &over, false);
    EXPECT_TRUE(composition_->synced());
    // Presenting live means that the in-between was refused; over a valid base the composed
    // texture would be presented.
    EXPECT_EQ(composition_->presentSource().texture, recordRenderer().mainTarget().live);
}

TEST_F(RecordCompositionTest, InBetweenThatCannotBeComposedShowsTheCurrentPicture) {
    struct Row {
        const char* name;
        std::uint64_t sequence;  // of the in-between; the base is 1, the increment 2
        bool complete;
        bool ahead;        // the tap holds newer work when the base is seeded
        bool increment;    // the base was advanced by an increment
        std::int32_t margin;
    };
    // In each row one condition for drawing the in-between fails. The last row differs from the
    // third in that an increment was drawn: sequence 1 is then older than both the base and the
    // picture before it.
    const Row rows[] = {
        {"incomplete", 2, false, false, false, 0},
        {"a gap", 3, true, false, false, 0},
        {"the last record without an increment", 1, true, false, false, 0},
        {"not synchronised", 2, true, true, false, 0},
        {"a section not made yet", 2, true, false, false, 16},
        {"older than the increment", 1, true, false, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows reuse the same sequence numbers, so each one needs a composition without
        // history.
        composition_ = std::make_unique<RecordComposition>(*host_);
        const FrameRecord base = fillRecord(1, {});
        // Has to come before the base is composed: the seed then finds work in the tap that the
        // record lacks, and the base stays unsynchronised.
        if (row.ahead)
            for (std::uint32_t w : fillWords(0x00FF00, 700, 300, 16, 16)) device_->writeGp0(w, {});
        compose(base);
        const FrameRecord increment = fillRecord(2, {{8, 8, 16, 16, 0x0101, -1}});
        if (row.increment) compose(increment);
        FrameRecord over = fillRecord(row.sequence, {{30, 30, 8, 8, 0x7C00, -1}});
        over.complete = row.complete;
        const FrameRecord& current = row.increment ? increment : base;
        PresentRequest r = request();
        CompositionInputs inputs;
        // The base was composed without a margin, so the section is first asked for here, together
        // with the in-between.
        inputs.margin = row.margin;
        ASSERT_TRUE(composition_->compose(hardware_->core, {&current, &over, false}, r, inputs));
        const PresentSource& source = composition_->presentSource();
        if (row.margin == 0) {
            EXPECT_EQ(source.texture, recordRenderer().mainTarget().live);
        } else {
            // The section is made even so, and its live picture is presented in place of the
            // in-between.
            ASSERT_EQ(composition_->sections().all().size(), 1u);
            EXPECT_EQ(source.texture, composition_->sections().all().front().target.live);
        }
        FrameRecord rest;
        // Empties the tap, or the fill of the unsynchronised row would still be pending when the
        // next row seeds its base.
        device_->takeRecord(rest);
    }
}

TEST_F(RecordCompositionTest, AThirdSectionEvictsTheLeastRecentlyUsed) {
    const FrameRecord record = frame(kSetup);
    auto at = [&](std::int32_t x) {
        PresentRequest r = request();
        r.x = x;
        compose(record, wide(16), nullptr, false, r);
    };
    // Sorted, so that the test depends on which sections are kept and not on their order in the
    // list.
    auto lefts = [&] {
        std::vector<std::int32_t> out;
        for (const CompositionSection& section : composition_->sections().all())
            out.push_back(section.description.rect.x0);
        std::ranges::sort(out);
        return out;
    };
    at(0);
    at(320);
    EXPECT_EQ(lefts(), (std::vector<std::int32_t>{0, 320}));
    at(0);    // used again: now 320 is the older one
    at(640);
    // There is room for two sections: 640 replaces 320, while 0 survives because it was used in
    // between.
    EXPECT_EQ(lefts(), (std::vector<std::int32_t>{0, 640}));
}

TEST_F(RecordCompositionTest, AScaleChangeRebuildsSectionsAndReseeds) {
    const FrameRecord record = frame(kSetup);
    compose(record, wide(16));
    CompositionInputs twice = wide(16);
    twice.scale = 2;
    const PresentRequest r = compose(record, twice);
    // The record is the same, but a picture at scale 1 cannot serve at scale 2, so a second seed
    // is needed.
    EXPECT_EQ(composition_->resynced(), 2u);
    ASSERT_EQ(composition_->sections().all().size(), 1u);
    const CompositionSection& section = composition_->sections().all().front();
    EXPECT_EQ(section.target.scale, 2);
    EXPECT_EQ(r.scale, 2);
    // The section's centre is the emulated display at scale 2.
    const Vram picture = download(section.target.live, section.target);
    const Vram vram = deviceVram();
    std::size_t wrong = 0;
    for (std::size_t y = 0; y < 240; ++y)
        for (std::size_t x = 0; x < 320; ++x)
            wrong += picture[(2 * y) * (352 * 2) + 2 * (x + 16)] != vram[y * 1024 + x] ? 1 : 0;
    EXPECT_EQ(wrong, 0u);
}

TEST_F(RecordCompositionTest, RecordcheckComparesThePictureWithTheEmulatedVram) {
    // A display of 320 x 240 at (0, 0).
    device_->writeGp1(0x08000001, 0);
    device_->writeGp1(0x05000000, 0);
    // The horizontal range runs from 0x260 = 608 to 608 + 2560; at 8 units a pixel that is 320
    // columns. The end goes in from bit 12, the start in the low bits.
    device_->writeGp1(0x06000000 | (0x260 + 320 * 8) << 12 | 0x260, 0);
    // The vertical range counts lines directly, from 16 to 256, with the end placed from bit 10.
    device_->writeGp1(0x07000000 | (0x10 + 240) << 10 | 0x10, 0);
    const DisplayInfo display = device_->displayInfo();
    const FrameRecord first = frame(kSetup);
    const std::string seeded = machine_test::captureLog("recordcheck", [&] { compose(first); });
    const std::string size = std::format("display {}x{}@0,0", display.width, display.height);
    // Without an in-between the log gives its sequence as 0.
    EXPECT_NE(seeded.find(std::format("composed seq=0 over current seq={} final=false drawn=false", first.sequence)),
              std::string::npos)
        << seeded;
    EXPECT_NE(seeded.find(std::format("seq={} composed=false complete=true entries={} ahead=false replayed=0 "
                                      "resynced=1 scale=1 undrawn=-1 {} mismatched=0 first=(-1,-1) "
                                      "record=0x0000 device=0x0000",
                                      first.sequence, first.entries.size(), size)),
              std::string::npos)
        << seeded;

    // The emulated VRAM changes behind the record path's back: the same record shows the old pixel.
    const std::uint16_t old = deviceVram()[5 * 1024 + 7];
    // Changes one pixel past the tap. Composing the same record neither seeds nor draws, so the
    // record picture keeps the old value and the comparison has exactly one pixel to report.
    gpu::processState().GPURAM[5][7] = static_cast<std::uint16_t>(old ^ 0x1F);
    const std::string drifted = machine_test::captureLog("recordcheck", [&] { compose(first); });
    // GPURAM is indexed by row and then column, while the log prints the column first: [5][7]
    // appears as (7,5).
    EXPECT_NE(drifted.find(std::format("{} mismatched=1 first=(7,5) record={:#06x} device={:#06x}", size, old,
                                       static_cast<std::uint16_t>(old ^ 0x1F))),
              std::string::npos)
        << drifted;

    // No comparison after an in-between that is not the commit's last picture.
    const FrameRecord between = fillRecord(first.sequence + 1, {});
    const std::string over = machine_test::captureLog("recordcheck", [&] { compose(first, {}, &between, false); });
    EXPECT_NE(over.find("drawn=true"), std::string::npos) << over;
    EXPECT_EQ(over.find("mismatched="), std::string::npos) << over;
}

// A cropped in-between is presented from the crop section, whose texels are not VRAM's: the
// comparison reads the over-drawn VRAM picture.
TEST_F(RecordCompositionTest, RecordcheckOfACroppedInBetweenComparesTheVramPicture) {
    device_->writeGp1(0x08000001, 0);
    device_->writeGp1(0x05000000, 0);
    device_->writeGp1(0x06000000 | (0x260 + 320 * 8) << 12 | 0x260, 0);
    device_->writeGp1(0x07000000 | (0x10 + 240) << 10 | 0x10, 0);
    const FrameRecord first = frame(kSetup);
    // The first compose makes the crop section, so that the in-between below can be drawn into it.
    compose(first, cropped(1, 3, 4));
    ASSERT_EQ(composition_->sections().all().size(), 1u);
    // Empty again, so the over-drawn VRAM picture must still equal the emulated VRAM and the
    // comparison has to find no mismatch.
    const FrameRecord between = fillRecord(first.sequence + 1, {});
    const std::string log =
        machine_test::captureLog("recordcheck", [&] { compose(first, cropped(1, 3, 4), &between, true); });
    EXPECT_NE(log.find("drawn=true"), std::string::npos) << log;
    EXPECT_NE(log.find("composed=true"), std::string::npos) << log;
    EXPECT_NE(log.find("mismatched=0 "), std::string::npos) << log;
}

TEST_F(RecordCompositionTest, PerformanceReportGetsTheCounters) {
    const FrameRecord first = frame(kSetup);
    CompositionInputs reported;
    reported.performanceReport = true;
    const std::string on = machine_test::captureLog("", [&] { compose(first, reported); });
    const RecordCounters& c = recordRenderer().counters();
    // The first compose seeds from the VRAM and so has to upload; a zero here would mean that the
    // counters were read before the work or reset after it.
    EXPECT_GT(c.uploadBytes, 0u);
    // The counters are read after the compose has logged them, so the line matches only if they
    // kept their values from then on.
    EXPECT_NE(on.find(std::format("present gpu: draws={} binds={} passes={} copies={} triangles={} pixels={} "
                                  "copy-pixels={} upload-bytes={}",
                                  c.draws, c.binds, c.passes, c.copies, c.triangles, c.pixels, c.copyPixels,
                                  c.uploadBytes)),
              std::string::npos)
        << on;
    // The same compose without the flag, to show that the line appears only when the report is
    // asked for.
    const std::string off = machine_test::captureLog("", [&] { compose(first); });
    EXPECT_EQ(off.find("present gpu:"), std::string::npos) << off;
}

}  // namespace
}  // namespace psx::present
