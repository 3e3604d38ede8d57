// The outline atlas over a title's 4-bit font page: which entries are text, which glyphs a frame
// asks for, the fields that land from Fredoka, and the view the record renderer reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "present/outline/outline_font_atlas.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/present/outline/font_files.hpp"

namespace {

using namespace psx::present;
using machine_test::captureLog;
using machine_test::countOf;

constexpr std::uint32_t kTexX = 512;
constexpr std::int32_t kTexY = 256;
constexpr std::uint32_t kTextPacket = 0x80010000, kOtherPacket = 0x80020000;

class Classifier final : public psx::game::OutlineGlyphs {
public:
    std::map<std::uint32_t, std::uint16_t> classes{{kTextPacket, psx::game::kOutlineText | 0}, {kOtherPacket, 0x0001}};
    std::uint16_t classify(std::uint32_t packet) const override {
        const auto at = classes.find(packet);
        return at != classes.end() ? at->second : 0;
    }
};

class Style final : public PromptGlyphStyle {
public:
    std::uint8_t promptKind = 1;
    std::map<std::uint16_t, std::uint32_t> glyphs, colours;
    std::uint8_t kind() const override { return promptKind; }
    std::uint32_t glyphOf(std::uint16_t bit) const override { return glyphs.contains(bit) ? glyphs.at(bit) : 0; }
    std::uint32_t colourOf(std::uint16_t bit) const override { return colours.contains(bit) ? colours.at(bit) : 0; }
};

// Records the files asked for, from the worker.
struct Locator {
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::string>> asked = std::make_shared<std::vector<std::string>>();
    FontLocator function() const {
        return [mutex = mutex, asked = asked](const std::string& name) {
            std::lock_guard lock(*mutex);
            asked->push_back(name);
            return outline_test::fontPath(name);
        };
    }
    std::vector<std::string> names() const {
        std::lock_guard lock(*mutex);
        return *asked;
    }
};

// A 4-bit page with cells 12 × 9 in a row; each inked cell holds a block of value 3 with a
// shadow of value 2 one texel down and right.
struct Page {
    std::vector<std::uint16_t> vram = std::vector<std::uint16_t>(1024 * 512, 0);
    std::vector<psx::game::OutlineFontGlyph> cells;
    std::int32_t shadows[1] = {2};
    psx::game::OutlineFont font;

    explicit Page(std::vector<std::uint32_t> codePoints, std::uint16_t w = 12) {
        for (std::size_t i = 0; i < codePoints.size(); ++i)
            cells.push_back({.x = static_cast<std::uint16_t>(i * w), .y = 0, .w = w, .h = 9, .codePoint = codePoints[i]});
        font = {.texX = kTexX, .texY = kTexY, .depth = 0, .glyphs = cells.data(), .glyphCount = cells.size(),
                .primaryFont = "Fredoka.ttf", .weight = 500, .secondaryFont = "FiraSans-Regular.ttf", .placement = 0,
                .shadowValues = shadows, .shadowCount = 1, .shadowDx = 1, .shadowDy = 1};
    }
    void put(std::uint32_t x, std::uint32_t y, std::uint32_t value) {
        std::uint16_t& word = vram[(kTexY + y) * 1024 + kTexX + x / 4];
        word = static_cast<std::uint16_t>((word & ~(15u << 4 * (x % 4))) | value << 4 * (x % 4));
    }
    void ink(std::size_t glyph, std::uint32_t value = 3) {
        const psx::game::OutlineFontGlyph& c = cells[glyph];
        for (std::uint32_t y = 1; y < 8; ++y)
            for (std::uint32_t x = 1; x < 10; ++x) {
                put(c.x + x + 1, c.y + y + 1, 2);
                put(c.x + x, c.y + y, value);
            }
    }
};

RecordEntry sprite(std::uint32_t packet, std::uint8_t u, std::uint8_t v, std::uint32_t w, std::uint32_t h,
                   std::uint8_t shape = kShapeRectangle) {
    RecordPrimitive p;
    p.shape = shape;
    p.textured = true;
    p.drawState.pageX = static_cast<std::int32_t>(kTexX);
    p.drawState.pageY = kTexY;
    p.wordAddress = packet;
    if (shape == kShapeRectangle) {
        p.vertexCount = 1;
        p.width = w;
        p.height = h;
        p.vertices[0].u = u;
        p.vertices[0].v = v;
    } else {
        p.vertexCount = 4;
        const std::uint8_t us[] = {u, static_cast<std::uint8_t>(u + w - 1), u, static_cast<std::uint8_t>(u + w - 1)};
        const std::uint8_t vs[] = {v, v, static_cast<std::uint8_t>(v + h - 1), static_cast<std::uint8_t>(v + h - 1)};
        for (int i = 0; i < 4; ++i) {
            p.vertices[i].u = us[i];
            p.vertices[i].v = vs[i];
        }
    }
    return {p};
}

struct AtlasRig {
    Locator locator;
    OutlineFontAtlas::Owner owner;
    Classifier classifier;
    Style style;

    AtlasRig() { OutlineFontAtlas::create(owner, locator.function()); }

    std::string frame(Page& page, std::vector<RecordEntry> entries) {
        return captureLog("", [&] { owner->requestGlyphs({&page.font, 1}, &classifier, entries, page.vram, style); });
    }
    // Frames with the same text until every field asked for has come back; the worker renders
    // meanwhile, and its lines are part of the log.
    std::string settle(Page& page, const std::vector<RecordEntry>& entries) {
        return captureLog("", [&] { settleFrames(page, entries); });
    }
    // The first frame and the frames until its fields come back, in one log: the worker may log
    // at any moment after the first request, also between two captures.
    std::string frameThenSettle(Page& page, const std::vector<RecordEntry>& entries) {
        return captureLog("", [&] {
            std::vector<RecordEntry> first = entries;
            owner->requestGlyphs({&page.font, 1}, &classifier, first, page.vram, style);
            settleFrames(page, entries);
        });
    }
    void settleFrames(Page& page, const std::vector<RecordEntry>& entries) {
        for (int tries = 0; tries < 4000; ++tries) {
            std::vector<RecordEntry> copy = entries;
            owner->requestGlyphs({&page.font, 1}, &classifier, copy, page.vram, style);
            if (owner->pendingCount() == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "fields asked for never came back";
    }
};

// The index texel of the font's texel (x, y), as bytes.
std::array<std::uint8_t, 8> indexTexel(const OutlineAtlasView& view, std::int32_t x, std::int32_t y) {
    const OutlineFontPlace& box = view.fonts[0];
    const std::size_t at = (static_cast<std::size_t>(box.rowOffset + y - (box.y - kTexY)) * view.indexWidth +
                            static_cast<std::size_t>(x - (box.x - 4 * static_cast<std::int32_t>(kTexX)))) * 8;
    std::array<std::uint8_t, 8> bytes;
    std::copy_n(view.indices.begin() + static_cast<std::ptrdiff_t>(at), 8, bytes.begin());
    return bytes;
}

// The fields the "atlas" lines of a log say landed.
std::uint64_t fieldsLanded(const std::string& log) {
    static const std::regex line(R"(atlas \d+: \d+ fonts, (\d+) fields landed)");
    std::uint64_t sum = 0;
    for (auto at = std::sregex_iterator(log.begin(), log.end(), line); at != std::sregex_iterator(); ++at)
        sum += std::stoull((*at)[1]);
    return sum;
}

TEST(OutlineFontAtlasTest, ClassifiesTextAndLeavesOtherEntriesAlone) {
    AtlasRig rig;
    Page page({U'A', U'B'});
    page.ink(0);
    RecordEntry untextured = sprite(kTextPacket, 0, 0, 12, 9);
    untextured.primitive()->textured = false;
    untextured.primitive()->outlineFont = 3;
    RecordEntry notText = sprite(kOtherPacket, 0, 0, 12, 9);
    notText.primitive()->outlineFont = 2;
    const RecordEntry fill{RecordFill{.x = 1}};
    std::vector<RecordEntry> entries = {untextured, notText, fill, sprite(kTextPacket, 0, 0, 12, 9)};

    // Without a classifier or without fonts nothing is touched.
    std::vector<RecordEntry> kept = entries;
    rig.owner->requestGlyphs({&page.font, 1}, nullptr, kept, page.vram, rig.style);
    rig.owner->requestGlyphs({}, &rig.classifier, kept, page.vram, rig.style);
    EXPECT_EQ(kept, entries);
    EXPECT_EQ(rig.owner->landed(), nullptr);

    const std::string log = captureLog("", [&] {
        rig.owner->requestGlyphs({&page.font, 1}, &rig.classifier, entries, page.vram, rig.style);
    });
    EXPECT_FALSE(entries[0].primitive()->outlineFont.has_value());
    EXPECT_FALSE(entries[1].primitive()->outlineFont.has_value());
    EXPECT_EQ(entries[2], fill);
    EXPECT_EQ(entries[3].primitive()->outlineFont, std::optional<std::uint8_t>(0));
    EXPECT_NE(log.find("atlas 1: 1 fonts, 0 fields landed, 1 asked"), std::string::npos) << log;
}

TEST(OutlineFontAtlasTest, FramesAskForTheGlyphsTheirTextureRectanglesTouch) {
    struct Case {
        const char* name;
        RecordEntry entry;
        bool window;
        int asked;
    };
    // Cells at texels 0, 12, 24 and 36; all inked.
    const Case cases[] = {
        {"a sprite over the first cell", sprite(kTextPacket, 0, 0, 12, 9), false, 1},
        // u 10..20 half-open: a sprite reaches the second cell, a polygon stops at 19 and does too;
        // one ending at 12 reaches it only as a sprite.
        {"a sprite u 10..20", sprite(kTextPacket, 10, 0, 10, 9), false, 2},
        {"a sprite ending at 13", sprite(kTextPacket, 0, 0, 13, 9), false, 2},
        {"a polygon ending at 13", sprite(kTextPacket, 0, 0, 13, 9, kShapePolygon), false, 1},
        {"a texture window", sprite(kTextPacket, 0, 0, 1, 1), true, 4},
        {"a sprite on another page", sprite(kTextPacket, 0, 0, 12, 9), false, 0},
    };
    for (const Case& c : cases) {
        AtlasRig rig;
        Page page({U'A', U'B', U'C', U'D'});
        for (std::size_t i = 0; i < 4; ++i) page.ink(i);
        RecordEntry entry = c.entry;
        if (c.window) entry.primitive()->drawState.windowMaskX = 0x1F;
        if (c.asked == 0) entry.primitive()->drawState.pageX += 64;
        const std::string log = rig.frame(page, {entry});
        if (c.asked == 0) {
            EXPECT_EQ(log.find("atlas"), std::string::npos) << c.name << log;
            continue;
        }
        EXPECT_NE(log.find(std::format("atlas 1: 1 fonts, 0 fields landed, {} asked", c.asked)), std::string::npos)
            << c.name << log;
    }
}

TEST(OutlineFontAtlasTest, LandedFieldsFillTheAtlasAndTheIndexMap) {
    AtlasRig rig;
    Page page({U'A', U'e', U' '});
    page.ink(0);
    page.ink(1, 5);
    page.ink(2);
    const std::vector<RecordEntry> text = {sprite(kTextPacket, 0, 0, 36, 9)};
    const std::string log = rig.frameThenSettle(page, text);
    EXPECT_NE(log.find("atlas 1: 1 fonts, 0 fields landed, 3 asked"), std::string::npos) << log;
    // The space has no outline: it lands without texels and keeps its bitmap.
    EXPECT_NE(log.find("no outline for the glyph at (24, 0) (U+0020); it draws its bitmap"), std::string::npos) << log;
    EXPECT_NE(log.find("atlas 2: 1 fonts, "), std::string::npos) << log;
    EXPECT_EQ(fieldsLanded(log), 2u) << log;

    const OutlineAtlasView* view = rig.owner->landed();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->fieldScale, 4);
    EXPECT_EQ(view->fieldsWidth, 2048u);
    EXPECT_EQ(view->fieldsHeight, 38u);
    EXPECT_EQ(view->indexWidth, 36u);
    EXPECT_EQ(view->indexHeight, 9u);
    EXPECT_EQ(view->fonts[0].x, 4 * 512);
    EXPECT_EQ(view->fonts[0].y, 256);

    struct Case {
        std::int32_t x, y;
        std::array<std::uint8_t, 8> texel;
    };
    // A: field at (1, 1); e: at (51, 1), drawn in value 5; rows 0 borrow the row below. Texels
    // of the space and outside every cell draw their bitmaps.
    for (const Case& c : {Case{0, 0, {3, 2, 0, 255, 1, 0, 1, 0}}, Case{5, 4, {3, 2, 0, 255, 21, 0, 17, 0}},
                          Case{11, 8, {3, 2, 0, 255, 45, 0, 33, 0}}, Case{12 + 2, 3, {5, 2, 0, 255, 59, 0, 13, 0}},
                          Case{24 + 3, 3, {}}}) {
        EXPECT_EQ(indexTexel(*view, c.x, c.y), c.texel) << c.x << ", " << c.y;
    }
    // The field of A with its border: the border repeats the edge texel.
    auto fieldTexel = [&](std::int32_t x, std::int32_t y) {
        std::array<std::uint8_t, 4> t;
        std::copy_n(view->fields.begin() + (static_cast<std::ptrdiff_t>(y) * 2048 + x) * 4, 4, t.begin());
        return t;
    };
    EXPECT_EQ(fieldTexel(0, 0), fieldTexel(1, 1));
    EXPECT_EQ(fieldTexel(49, 37), fieldTexel(48, 36));
    // The A's outline fills its ink box (1, 1)..(10, 8) of the 12 × 9 cell; two field texels
    // left of it the distance is 0.
    int inside = 0;
    for (std::int32_t y = 1 + 4; y < 1 + 32; ++y)
        for (std::int32_t x = 1 + 4; x < 1 + 40; ++x) inside += fieldTexel(x, y)[0] >= 128;
    EXPECT_GT(inside, 200);
    EXPECT_EQ(fieldTexel(1 + 1, 1 + 16)[0], 0);
    // Nothing lands for the space.
    EXPECT_EQ(fieldTexel(101 + 20, 1 + 20), (std::array<std::uint8_t, 4>{}));

    // The same text again changes nothing and asks for nothing.
    EXPECT_EQ(rig.frame(page, text).find("atlas"), std::string::npos);
    // Other ink values in the same box re-land the field with the new colour index; ink that
    // grows the box asks for the glyph again.
    page.ink(0, 6);
    std::string again = rig.frame(page, text);
    EXPECT_NE(again.find(": 1 fonts, 0 fields landed, 0 asked"), std::string::npos) << again;
    EXPECT_EQ(indexTexel(*rig.owner->landed(), 5, 4), (std::array<std::uint8_t, 8>{6, 2, 0, 255, 21, 0, 17, 0}));
    page.put(11, 0, 6);
    again = rig.frame(page, text);
    EXPECT_NE(again.find(": 1 fonts, 0 fields landed, 1 asked"), std::string::npos) << again;
}

TEST(OutlineFontAtlasTest, AMissingFontIsLookedUpOnceAndItsGlyphsKeepTheirBitmaps) {
    AtlasRig rig;
    Page page({U'A', U'B'});
    page.font.primaryFont = "Absent.ttf";
    page.ink(0);
    page.ink(1);
    const std::vector<RecordEntry> text = {sprite(kTextPacket, 0, 0, 24, 9)};
    const std::string log = rig.settle(page, text);
    EXPECT_NE(log.find("no outline for the glyph at (0, 0) (U+0041); it draws its bitmap"), std::string::npos) << log;
    EXPECT_EQ(rig.locator.names(), std::vector<std::string>{"Absent.ttf"});
    const OutlineAtlasView* view = rig.owner->landed();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(std::ranges::all_of(view->indices, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::ranges::all_of(view->fields, [](std::uint8_t b) { return b == 0; }));
    // Fields without texels are not asked for again.
    EXPECT_EQ(rig.frame(page, text).find("atlas"), std::string::npos);
}

TEST(OutlineFontAtlasTest, AWeightOnAFontWithoutAWeightAxisIsLoggedOnceAndTheFontStillDraws) {
    AtlasRig rig;
    Page page({U'A', U'B'});
    page.font.primaryFont = "FiraSans-Regular.ttf";
    page.font.weight = 700;
    page.ink(0);
    page.ink(1);
    const std::string log = rig.settle(page, {sprite(kTextPacket, 0, 0, 24, 9)});
    EXPECT_EQ(countOf(log, "FiraSans-Regular.ttf has no weight axis to set to 700"), 1u) << log;
    EXPECT_EQ(fieldsLanded(log), 2u) << log;
}

// What ends the worker reaches the main thread at its next assembly, once; no field lands after.
TEST(OutlineFontAtlasTest, AFailureOfTheWorkerIsRethrownOnTheMainThread) {
    OutlineFontAtlas::Owner owner;
    OutlineFontAtlas::create(owner, [](const std::string&) -> std::optional<std::string> { throw std::runtime_error("no fonts today"); });
    Classifier classifier;
    Style style;
    Page page({U'A'});
    page.ink(0);
    auto frame = [&] {
        std::vector<RecordEntry> entries = {sprite(kTextPacket, 0, 0, 12, 9)};
        owner->requestGlyphs({&page.font, 1}, &classifier, entries, page.vram, style);
    };
    captureLog("", frame);
    std::string thrown;
    for (int tries = 0; tries < 4000 && thrown.empty(); ++tries) {
        try {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } catch (const std::runtime_error& e) {
            thrown = e.what();
        }
    }
    EXPECT_EQ(thrown, "no fonts today");
    EXPECT_NO_THROW(frame());
    EXPECT_EQ(owner->pendingCount(), 1u);
}

TEST(OutlineFontAtlasTest, ButtonCellsFollowThePromptStyle) {
    AtlasRig rig;
    Page page({0, U'x'});
    page.cells[0].button = 0x4000;
    page.cells[0].keepUnderPlaystation = 1;
    page.cells[1].button = 0x2000;
    page.ink(0);
    page.ink(1);
    rig.style.glyphs = {{0x4000, 0x21D3}, {0x2000, 0x21D2}};
    rig.style.colours = {{0x4000, 0x01000000 | 0x5C | 0xB8 << 8 | 0x3C << 16}};
    const std::vector<RecordEntry> text = {sprite(kTextPacket, 0, 0, 24, 9)};
    std::string log = rig.settle(page, text);
    EXPECT_NE(log.find("atlas 1: 1 fonts, 0 fields landed, 2 asked"), std::string::npos) << log;
    // The prompt font is absent here: the buttons keep their bitmaps.
    EXPECT_NE(log.find("(U+21D3)"), std::string::npos) << log;
    EXPECT_EQ(rig.locator.names(), std::vector<std::string>{kPromptFontFile});
    const OutlineAtlasView* view = rig.owner->landed();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->buttons, (std::array<std::uint16_t, 4>{0x4000, 0x2000, 0, 0}));
    EXPECT_EQ(OutlineFontAtlas::promptColours(*view, rig.style),
              (std::array<std::uint16_t, 4>{(0x5C >> 3) | (0xB8 >> 3) << 5 | (0x3C >> 3) << 10, 0, 0, 0}));
    rig.style.colours.clear();
    EXPECT_EQ(OutlineFontAtlas::promptColours(*view, rig.style), (std::array<std::uint16_t, 4>{}));

    // Another controller: both buttons are asked for with their new glyphs; under the playstation
    // style the cell that keeps its bitmap is not.
    rig.style.glyphs = {{0x4000, 0x21E3}, {0x2000, 0x21E2}};
    log = rig.frame(page, text);
    EXPECT_NE(log.find("2 asked"), std::string::npos) << log;
    rig.style.promptKind = kPromptKindPlaystation;
    rig.style.glyphs = {{0x4000, 0x21E0}, {0x2000, 0x21E1}};
    log = rig.frame(page, text);
    EXPECT_NE(log.find(", 1 asked"), std::string::npos) << log;
}

// A cell wider than a shelf would have its field rectangle written across the atlas's rows and
// past its end; it keeps its bitmap, is never asked for, stays out of the index map and says so
// once.
TEST(OutlineFontAtlasTest, ACellTooWideForTheAtlasKeepsItsBitmap) {
    AtlasRig rig;
    Page page({U'A'});
    page.cells.push_back({.x = 12, .y = 0, .w = 600, .h = 9, .codePoint = U'B'});
    page.font.glyphs = page.cells.data();
    page.font.glyphCount = page.cells.size();
    page.ink(0);
    for (std::uint32_t x = 12; x < 612; ++x) page.put(x, 4, 3);
    std::vector<RecordEntry> wide = {sprite(kTextPacket, 0, 0, 1, 1)};
    wide[0].primitive()->drawState.windowMaskX = 0x1F;
    const std::string first = rig.frame(page, wide);
    EXPECT_NE(first.find("atlas 1: 1 fonts, 0 fields landed, 1 asked"), std::string::npos) << first;
    EXPECT_EQ(countOf(first, "glyph 1 of font 0 is a 600x9 cell, too big for a 2048-texel field shelf"), 1u) << first;
    const std::string later = rig.settle(page, wide);
    EXPECT_EQ(countOf(later, "too big"), 0u);
    const OutlineAtlasView* view = rig.owner->landed();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->fieldsHeight, 38u);
    // The index map covers only the cell that has a field; the wide one falls outside it.
    EXPECT_EQ(view->fonts[0].width, 12);
    EXPECT_EQ(view->indexWidth, 12u);
    EXPECT_EQ(indexTexel(*view, 5, 4)[3], 255);

    // Its ink is never read either, whatever its size: a change to it makes no new atlas, a
    // change to the fielded cell does.
    for (std::uint32_t x = 12; x < 612; ++x) page.put(x, 6, 3);
    EXPECT_EQ(rig.frame(page, wide).find("atlas"), std::string::npos);
    page.put(11, 4, 3);
    EXPECT_NE(rig.frame(page, wide).find("atlas"), std::string::npos);
}

TEST(OutlineFontAtlasTest, ANewFontSetStartsAFreshLayout) {
    AtlasRig rig;
    Page page({U'A', U'B'});
    page.ink(0);
    page.ink(1);
    const std::vector<RecordEntry> text = {sprite(kTextPacket, 0, 0, 24, 9)};
    rig.settle(page, text);
    // Only the file name and weight change: the signature is the same and the fields stay.
    page.font.primaryFont = "FiraSans-Bold.ttf";
    page.font.weight = 700;
    EXPECT_EQ(rig.frame(page, text).find("atlas"), std::string::npos);
    // Cells that move make a new layout; the glyphs are asked for again.
    page.cells[1].y = 9;
    page.ink(1);
    const std::string log = rig.frame(page, {sprite(kTextPacket, 0, 0, 24, 18)});
    EXPECT_NE(log.find(": 1 fonts, 0 fields landed, 2 asked"), std::string::npos) << log;
    EXPECT_EQ(rig.owner->landed()->indexHeight, 18u);
}

TEST(OutlineFontAtlasTest, DestroyingWithRequestsQueuedEndsTheWorker) {
    AtlasRig rig;
    std::vector<std::uint32_t> codePoints;
    for (std::uint32_t c = U'A'; c < U'A' + 40; ++c) codePoints.push_back(c);
    Page page(codePoints, 6);
    for (std::size_t i = 0; i < codePoints.size(); ++i) page.ink(i);
    RecordEntry all = sprite(kTextPacket, 0, 0, 1, 1);
    all.primitive()->drawState.windowMaskX = 0x1F;
    rig.frame(page, {all});
    OutlineFontAtlas::destroy(rig.owner);
    EXPECT_EQ(rig.owner, nullptr);
    OutlineFontAtlas::destroy(rig.owner);
}

using OutlineFontAtlasDeathTest = testing::Test;

TEST(OutlineFontAtlasDeathTest, APacketNamingAMissingFontEndsTheProgram) {
    // The child starts a worker thread; a forked copy of a process with threads cannot.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            AtlasRig rig;
            Page page({U'A'});
            rig.classifier.classes[kTextPacket] = psx::game::kOutlineText | 2;
            std::vector<RecordEntry> entries = {sprite(kTextPacket, 0, 0, 12, 9)};
            rig.owner->requestGlyphs({&page.font, 1}, &rig.classifier, entries, page.vram, rig.style);
        },
        "packet 80010000 names font 2 of 1");
}

TEST(OutlineFontAtlasTest, AFifthFontIsRefused) {
    AtlasRig rig;
    Page page({U'A'});
    const std::vector<psx::game::OutlineFont> fonts(5, page.font);
    std::vector<RecordEntry> entries = {sprite(kTextPacket, 0, 0, 12, 9)};
    try {
        rig.owner->requestGlyphs(fonts, &rig.classifier, entries, page.vram, rig.style);
        ADD_FAILURE() << "five fonts were taken";
    } catch (const std::out_of_range& refused) {
        EXPECT_STREQ(refused.what(), "a title names 5 fonts, more than 4");
    }
    EXPECT_EQ(rig.owner->landed(), nullptr);
    EXPECT_FALSE(entries[0].primitive()->outlineFont.has_value());
}

}  // namespace
