// A committed frame's text, and an in-between record's, goes to the machine's outline atlas: the
// title's fonts and classifier with the record's own entries and the GPU's VRAM, and the atlas
// marks the record's text and assembles the view the record renderer reads.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "gpu/gpu_device.hpp"
#include "present/outline/outline_font_atlas.hpp"
#include "tests/present/outline/font_files.hpp"
#include "tests/present/presenter/presenter_rig.hpp"

namespace {

using namespace psx::present;
using presenter_test::PresenterRig;

constexpr std::uint32_t kTexX = 512;
constexpr std::int32_t kTexY = 256;

class EveryPacketIsText final : public psx::game::OutlineGlyphs {
public:
    std::uint16_t classify(std::uint32_t) const override { return psx::game::kOutlineText | 0; }
};

struct Asked {
    std::span<const psx::game::OutlineFont> fonts;
    const psx::game::OutlineGlyphs* classifier = nullptr;
    std::span<RecordEntry> entries;
    std::span<const std::uint16_t> vram;
};

class RecordingText final : public OutlineTextPort {
public:
    void requestGlyphs(std::span<const psx::game::OutlineFont> fonts, const psx::game::OutlineGlyphs* classifier,
                       std::span<RecordEntry> entries, std::span<const std::uint16_t> vram) override {
        asked.push_back({fonts, classifier, entries, vram});
    }
    std::vector<Asked> asked;
};

// The machine's atlas behind the face, as the Game wires it.
class AtlasText final : public OutlineTextPort {
public:
    void requestGlyphs(std::span<const psx::game::OutlineFont> fonts, const psx::game::OutlineGlyphs* classifier,
                       std::span<RecordEntry> entries, std::span<const std::uint16_t> vram) override {
        atlas.requestGlyphs(fonts, classifier, entries, vram, style);
    }
    OutlineFontAtlas atlas{outline_test::fontPath};
    NoPromptGlyphs style;
};

// Two glyph cells of 12 × 9 texels in a 4-bit page at (512, 256).
struct TextRig : PresenterRig {
    TextRig() {
        font = {.texX = kTexX, .texY = kTexY, .depth = 0, .glyphs = cells, .glyphCount = 2, .primaryFont = "Fredoka.ttf"};
        runtime.fonts = {font};
        runtime.classifier = &classifier;
    }
    psx::gpu::GpuDevice& device() { return *dynamic_cast<psx::gpu::GpuDevice*>(core().gpu()); }
    void gp0(std::initializer_list<std::uint32_t> words) {
        for (const std::uint32_t word : words) device().writeGp0(word, {});
    }
    // Inks the first cell (texel value 3 over texels 1..8 of rows 1..7) and draws a sprite from it.
    void drawText() {
        gp0({0xA0000000, static_cast<std::uint32_t>(kTexY) << 16 | kTexX, 9u << 16 | 4u});
        for (std::uint32_t row = 0; row < 9; ++row) {
            const bool inked = row >= 1 && row <= 7;
            // Texels 0..15 of the row, four to a halfword: 1..8 inked.
            const std::uint16_t words[4] = {static_cast<std::uint16_t>(inked ? 0x3330 : 0), static_cast<std::uint16_t>(inked ? 0x3333 : 0),
                                            static_cast<std::uint16_t>(inked ? 0x0003 : 0), 0};
            gp0({static_cast<std::uint32_t>(words[1]) << 16 | words[0], static_cast<std::uint32_t>(words[3]) << 16 | words[2]});
        }
        gp0({0xE3000000, 0xE4000000 | 239u << 10 | 319u, 0xE1000000 | (kTexX / 64) | 1u << 4, 0x64808080, 20u << 16 | 20u, 0x00000000, 9u << 16 | 12u});
    }

    psx::game::OutlineFontGlyph cells[2] = {{.x = 0, .y = 0, .w = 12, .h = 9, .codePoint = U'A'},
                                 {.x = 12, .y = 0, .w = 12, .h = 9, .codePoint = U'B'}};
    psx::game::OutlineFont font;
    EveryPacketIsText classifier;
};

TEST(OutlineText, ACommitAsksWithTheTitlesFontsTheCommittedEntriesAndTheVram) {
    TextRig rig;
    RecordingText text;
    rig.presenter.outlineText = &text;
    rig.drawText();
    rig.presenter.commit(rig.core(), 1);
    ASSERT_EQ(text.asked.size(), 1u);
    const Asked& asked = text.asked[0];
    EXPECT_EQ(asked.fonts.data(), rig.runtime.fonts.data());
    EXPECT_EQ(asked.fonts.size(), 1u);
    EXPECT_EQ(asked.classifier, &rig.classifier);
    ASSERT_NE(rig.presenter.current, nullptr);
    EXPECT_EQ(asked.entries.data(), rig.presenter.current->entries.data()) << "the slot's own entries, not a copy";
    EXPECT_EQ(asked.entries.size(), rig.presenter.current->entries.size());
    EXPECT_EQ(asked.vram.data(), rig.device().vram().data());
    EXPECT_EQ(asked.vram.size(), 1024u * 512u);

    // A title without fonts, or a presenter without the face, asks nothing.
    rig.runtime.fonts.clear();
    rig.drawText();
    rig.presenter.commit(rig.core(), 1);
    EXPECT_EQ(text.asked.size(), 1u);
    rig.runtime.fonts = {rig.font};
    rig.presenter.outlineText = nullptr;
    rig.drawText();
    rig.presenter.commit(rig.core(), 1);
    EXPECT_EQ(text.asked.size(), 1u);
}

// An in-between record shows text of its own (the replay rebuilt it from the game's packets), so
// the atlas is asked with that record's entries too, once per picture it is shown in.
TEST(OutlineText, AnInBetweenRecordIsAskedWithItsOwnEntries) {
    TextRig rig;
    RecordingText text;
    rig.presenter.outlineText = &text;
    presenter_test::FakeReplay replay;
    replay.interval = 2;
    replay.matchesAnyInterval = false;
    rig.runtime.replay = &replay;
    rig.interpolation = 1;
    rig.pass(16);
    const auto commitOverTwoFields = [&](std::uint64_t sequence) {
        replay.made.insert(sequence);
        rig.pass(2);
        rig.commit(rig.drawing(sequence, static_cast<std::uint32_t>(rig.now() - 2)), 2);
    };
    commitOverTwoFields(1);
    EXPECT_TRUE(text.asked.empty()) << "no in-between before the first record";
    replay.records[{2, 1}].entries = rig.drawing(0).entries;
    commitOverTwoFields(2);
    ASSERT_EQ(rig.presenter.in_betweens, 1u);
    const FrameRecord& inBetween = replay.records.at({2, 1});
    ASSERT_EQ(text.asked.size(), 1u);
    const Asked& asked = text.asked[0];
    EXPECT_EQ(asked.entries.data(), inBetween.entries.data()) << "the in-between's own entries, not a copy";
    EXPECT_EQ(asked.entries.size(), 1u);
    EXPECT_EQ(asked.fonts.data(), rig.runtime.fonts.data());
    EXPECT_EQ(asked.classifier, &rig.classifier);
    EXPECT_EQ(asked.vram.data(), rig.device().vram().data());

    // A record that started five fields ago over another interval is refused and holds the lag
    // long; the next interval's last picture is then an in-between too, and it is asked for.
    replay.interval = 5;
    replay.made.insert(3);
    rig.pass(2);
    rig.commit(rig.drawing(3, static_cast<std::uint32_t>(rig.now() - 5)), 2);
    replay.records[{4, 1}].entries = rig.drawing(0).entries;
    replay.records[{4, 2}].entries = rig.drawing(0).entries;
    text.asked.clear();
    commitOverTwoFields(4);
    ASSERT_EQ(text.asked.size(), 2u);
    EXPECT_EQ(text.asked[0].entries.data(), replay.records.at({4, 1}).entries.data());
    EXPECT_EQ(text.asked[1].entries.data(), replay.records.at({4, 2}).entries.data()) << "the last picture's";
}

TEST(OutlineText, TheAtlasMarksTheCommittedTextAndAssemblesTheView) {
    TextRig rig;
    AtlasText text;
    rig.presenter.outlineText = &text;
    EXPECT_EQ(text.atlas.landed(), nullptr);
    rig.drawText();
    const std::string log = machine_test::captureLog("outline", [&] { rig.presenter.commit(rig.core(), 1); });
    ASSERT_NE(rig.presenter.current, nullptr);
    const RecordPrimitive* sprite = nullptr;
    for (RecordEntry& entry : rig.presenter.current->entries)
        if (entry.primitive() != nullptr) sprite = entry.primitive();
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->outlineFont, std::optional<std::uint8_t>(0));
    EXPECT_NE(log.find("atlas 1: 1 fonts, 0 fields landed, 1 asked"), std::string::npos) << log;

    const OutlineAtlasView* view = text.atlas.landed();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->fonts[0].x, static_cast<std::int32_t>(4 * kTexX));
    EXPECT_EQ(view->fonts[0].y, kTexY);
    EXPECT_EQ(view->fonts[0].width, 24);
    EXPECT_EQ(view->fonts[0].height, 9);
    EXPECT_EQ(view->indexWidth, 24u);
    EXPECT_EQ(view->indexHeight, 9u);
    if (!outline_test::fontPath("Fredoka.ttf")) GTEST_SKIP() << "no Fredoka.ttf to draw the field with";

    // The field lands with a later frame's text and fills the index texels of the inked cell.
    for (int tries = 0; tries < 2000 && text.atlas.pendingCount() != 0; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        rig.drawText();
        rig.presenter.commit(rig.core(), 1);
    }
    ASSERT_EQ(text.atlas.pendingCount(), 0u);
    view = text.atlas.landed();
    EXPECT_GE(view->generation, 2u);
    EXPECT_EQ(view->indices[(4 * static_cast<std::size_t>(view->indexWidth) + 4) * 8 + 3], 255) << "the cell has a field";
    EXPECT_EQ(view->indices[(4 * static_cast<std::size_t>(view->indexWidth) + 16) * 8 + 3], 0) << "the blank cell keeps its bitmap";
}

}  // namespace
