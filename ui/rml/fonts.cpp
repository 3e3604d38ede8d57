#include "ui/rml/fonts.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <imstb_truetype.h>

namespace psx::rml {
namespace {

// Latin with its supplement, general punctuation (dashes, ellipsis), arrows and geometric shapes.
constexpr ImWchar kGlyphRanges[] = {0x0020, 0x00FF, 0x2000, 0x206F, 0x2190, 0x21FF, 0x25A0, 0x25FF, 0};
// Every code point a button prompt asks for: the controller faces among the arrows, the PS5
// shoulders, the keyboard's arrows, Enter and Shift, and the full-width digits and letters.
constexpr ImWchar kPromptRanges[] = {0x2190, 0x21FF, 0x2206, 0x2206, 0x2208, 0x2208, 0x23F4, 0x23F7, 0x242E, 0x242E,
                                     0x2450, 0x2450, 0xFF11, 0xFF19, 0xFF21, 0xFF3A, 0};
// The text faces' ranges where a prompt face is loaded: without the prompt code points, which
// the prompt face then draws and nothing else does.
constexpr ImWchar kTextBesidePromptRanges[] = {0x0020, 0x00FF, 0x2000, 0x206F, 0x25A0, 0x25FF, 0};

constexpr ImWchar kUpArrow = 0x2191;
constexpr ImWchar kRightArrow = 0x2192;

constexpr int kPromptRole = 3;
constexpr int kOtherRole = -1;

bool inRanges(const ImWchar* ranges, std::uint32_t codePoint) {
    for (const ImWchar* range = ranges; range[0] != 0; range += 2)
        if (codePoint >= range[0] && codePoint <= range[1]) return true;
    return false;
}

bool isPromptCodePoint(std::uint32_t codePoint) { return inRanges(kPromptRanges, codePoint); }

std::uint32_t readU32(const std::vector<unsigned char>& data, std::size_t at) {
    return std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16 | std::uint32_t(data[at + 2]) << 8 |
           data[at + 3];
}

std::uint32_t readU16(const std::vector<unsigned char>& data, std::size_t at) {
    return std::uint32_t(data[at]) << 8 | data[at + 1];
}

struct Table {
    std::size_t offset = 0, length = 0;
    bool present = false;
};

// The font engine also trusts the glyph locations: every glyph it rasterises is read where they
// point. They must be numGlyphs + 1 offsets that never fall and end inside the glyph table.
bool glyphLocationsInside(const std::vector<unsigned char>& data, Table head, Table maxp, Table loca, Table glyf) {
    if (!glyf.present && !loca.present) return true;  // outlines in CFF, no locations to check
    if (!head.present || !maxp.present || !loca.present || !glyf.present) return false;
    if (head.length < 54 || maxp.length < 6) return false;
    const bool longOffsets = readU16(data, head.offset + 50) != 0;
    const std::size_t glyphs = readU16(data, maxp.offset + 4);
    const std::size_t width = longOffsets ? 4 : 2;
    if ((glyphs + 1) * width > loca.length) return false;
    std::uint64_t previous = 0;
    for (std::size_t i = 0; i <= glyphs; ++i) {
        const std::size_t at = loca.offset + i * width;
        const std::uint64_t offset = longOffsets ? readU32(data, at) : std::uint64_t(readU16(data, at)) * 2;
        if (offset < previous || offset > glyf.length) return false;
        previous = offset;
    }
    return true;
}

// The font engine trusts the table directory of a face; a file whose tables do not lie inside
// it, whose glyphs lie outside its glyph table, or that the engine cannot start on, is refused
// before the atlas ever sees it.
bool acceptableFace(const std::vector<unsigned char>& data) {
    if (data.size() < 12) return false;
    std::uint32_t tag = readU32(data, 0);
    if (tag != 0x00010000 && tag != 0x74727565 /* true */ && tag != 0x4F54544F /* OTTO */) return false;
    std::size_t tables = readU16(data, 4);
    if (tables == 0 || 12 + tables * 16 > data.size()) return false;
    Table head, maxp, loca, glyf;
    for (std::size_t i = 0; i < tables; ++i) {
        std::size_t entry = 12 + i * 16;
        std::uint64_t offset = readU32(data, entry + 8), length = readU32(data, entry + 12);
        if (offset + length > data.size()) return false;
        const Table table{std::size_t(offset), std::size_t(length), true};
        switch (readU32(data, entry)) {
        case 0x68656164 /* head */: head = table; break;
        case 0x6D617870 /* maxp */: maxp = table; break;
        case 0x6C6F6361 /* loca */: loca = table; break;
        case 0x676C7966 /* glyf */: glyf = table; break;
        default: break;
        }
    }
    if (!glyphLocationsInside(data, head, maxp, loca, glyf)) return false;
    stbtt_fontinfo info;
    return stbtt_InitFont(&info, data.data(), 0) != 0;
}

int roleOfFile(const std::filesystem::path& path) {
    std::string stem = path.stem().string();
    if (stem == "FiraSans-Regular") return static_cast<int>(FontStyle::Regular);
    if (stem == "FiraSans-Bold") return static_cast<int>(FontStyle::Bold);
    if (stem == "FiraSansCondensed-Bold") return static_cast<int>(FontStyle::CondensedBold);
    if (stem == "promptfont") return kPromptRole;
    return kOtherRole;
}

// A face of its own, or, given the face to merge into, glyphs added to that one.
ImFont* addFace(ImFontAtlas& atlas, const std::vector<unsigned char>& bytes, const std::string& name, ImFont* into,
                const ImWchar* ranges) {
    ImFontConfig config;
    config.OversampleH = 2;
    config.MergeMode = into != nullptr;
    config.DstFont = into;
    config.FontDataOwnedByAtlas = false;  // the atlas copies the bytes
    const std::size_t length = std::min(name.size(), sizeof(config.Name) - 1);
    std::copy_n(name.begin(), length, config.Name);
    return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
                                      FontAtlas::kPixelSize, &config, ranges);
}

bool startFace(stbtt_fontinfo& info, const ImFontConfig& config) {
    const auto* data = static_cast<const unsigned char*>(config.FontData);
    return stbtt_InitFont(&info, data, stbtt_GetFontOffsetForIndex(data, config.FontNo)) != 0;
}

// Whether a face the atlas builds into `font` draws the code point there.
bool faceDraws(ImFontAtlas& atlas, const ImFont* font, ImWchar codePoint) {
    for (const ImFontConfig& config : atlas.ConfigData) {
        if (config.DstFont != font) continue;
        const ImWchar* ranges = config.GlyphRanges != nullptr ? config.GlyphRanges : atlas.GetGlyphRangesDefault();
        stbtt_fontinfo info;
        if (inRanges(ranges, codePoint) && startFace(info, config) && stbtt_FindGlyphIndex(&info, codePoint) != 0)
            return true;
    }
    return false;
}

const ImFontConfig* ownFace(const ImFontAtlas& atlas, const ImFont* font) {
    for (const ImFontConfig& config : atlas.ConfigData)
        if (config.DstFont == font && !config.MergeMode) return &config;
    return nullptr;
}

struct TurnedGlyph {
    int width = 0, height = 0;
    std::vector<unsigned char> coverage;
    float advance = 0;
    ImVec2 offset;  // of its top left corner from the line's top at the pen
};

// The face's up arrow turned a quarter clockwise, in the pixels the font engine draws the upright
// one with, so that the arrow keeps the face's stroke. Centred in the upright arrow's advance, at
// the height of its middle. None when the face has no up arrow.
std::optional<TurnedGlyph> turnedUpArrow(const ImFontConfig& config) {
    stbtt_fontinfo info;
    if (!startFace(info, config)) return std::nullopt;
    const int glyph = stbtt_FindGlyphIndex(&info, kUpArrow);
    if (glyph == 0) return std::nullopt;
    const float scale = stbtt_ScaleForPixelHeight(&info, config.SizePixels);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&info, glyph, scale, scale, &x0, &y0, &x1, &y1);
    const int width = x1 - x0, height = y1 - y0;
    if (width <= 0 || height <= 0) return std::nullopt;
    std::vector<unsigned char> upright(std::size_t(width) * std::size_t(height));
    stbtt_MakeGlyphBitmap(&info, upright.data(), width, height, width, scale, scale, glyph);

    TurnedGlyph turned{.width = height, .height = width, .coverage = {}, .advance = 0, .offset = {}};
    turned.coverage.resize(upright.size());
    // Clockwise: the upright top row, the tip, becomes the right column.
    for (int row = 0; row < turned.height; ++row)
        for (int column = 0; column < turned.width; ++column)
            turned.coverage[std::size_t(row) * std::size_t(turned.width) + std::size_t(column)] =
                upright[std::size_t(height - 1 - column) * std::size_t(width) + std::size_t(row)];
    int advance = 0, bearing = 0, ascent = 0, descent = 0, gap = 0;
    stbtt_GetGlyphHMetrics(&info, glyph, &advance, &bearing);
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    turned.advance = static_cast<float>(advance) * scale;
    // The atlas puts a face's baseline this far below the line's top.
    const float baseline = std::trunc(static_cast<float>(ascent) * scale + (ascent > 0 ? 1.0f : -1.0f));
    turned.offset.x = std::round((turned.advance - static_cast<float>(turned.width)) / 2);
    turned.offset.y = baseline + std::round(static_cast<float>(y0) + static_cast<float>(height - width) / 2);
    return turned;
}

}  // namespace

FontAtlas::FontAtlas() : atlas_(std::make_unique<ImFontAtlas>()) {}

FontAtlas::~FontAtlas() = default;

bool FontAtlas::loadFontFace(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad() || !acceptableFace(data)) return false;
    const std::string name = path.filename().string();
    const int role = roleOfFile(path);
    if (role == kPromptRole) {
        // The prompt face draws the prompt code points in every face: the text faces give them up.
        if (promptFaces_.empty())
            for (ImFontConfig& config : atlas_->ConfigData)
                if (!config.MergeMode && config.GlyphRanges == kGlyphRanges) config.GlyphRanges = kTextBesidePromptRanges;
        for (ImFont* font : atlas_->Fonts) addFace(*atlas_, data, name, font, kPromptRanges);
        promptFaces_.push_back(std::move(data));
    } else {
        ImFont* font =
            addFace(*atlas_, data, name, nullptr, promptFaces_.empty() ? kGlyphRanges : kTextBesidePromptRanges);
        if (font == nullptr) return false;
        for (const auto& prompt : promptFaces_) addFace(*atlas_, prompt, "promptfont.ttf", font, kPromptRanges);
        if (role >= 0) styles_[role] = font;
    }
    ++faces_;
    built_ = false;
    return true;
}

void FontAtlas::build() {
    if (built_) return;
    if (atlas_->Fonts.empty()) {
        ImFont* builtIn = atlas_->AddFontDefault();
        for (const auto& prompt : promptFaces_) addFace(*atlas_, prompt, "promptfont.ttf", builtIn, kPromptRanges);
    }
    addDrawnGlyphs();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas_->GetTexDataAsRGBA32(&pixels, &width, &height);
    paintDrawnGlyphs(pixels, width);
    // Building clears the atlas's id; the view draws every command of this atlas with the
    // texture of the render interface at hand, so the id only marks "this atlas".
    atlas_->SetTexID(reinterpret_cast<ImTextureID>(this));
    built_ = true;
    for (auto& [renderInterface, texture] : textures_) {
        if (texture != 0) renderInterface->releaseTexture(texture);
        texture = 0;
    }
    textures_.clear();
}

void FontAtlas::addDrawnGlyphs() {
    for (ImFont* font : atlas_->Fonts) {
        const bool needed = !faceDraws(*atlas_, font, kRightArrow);
        const auto known = std::ranges::find(drawn_, font, &DrawnGlyph::font);
        if (known != drawn_.end()) {
            atlas_->GetCustomRectByIndex(known->rect)->Font = needed ? font : nullptr;
            continue;
        }
        const ImFontConfig* face = needed ? ownFace(*atlas_, font) : nullptr;
        std::optional<TurnedGlyph> turned = face != nullptr ? turnedUpArrow(*face) : std::nullopt;
        if (!turned) continue;
        const int rect = atlas_->AddCustomRectFontGlyph(font, kRightArrow, turned->width, turned->height,
                                                        turned->advance, turned->offset);
        drawn_.push_back({font, rect, turned->width, turned->height, std::move(turned->coverage)});
    }
}

void FontAtlas::paintDrawnGlyphs(unsigned char* rgba, int width) {
    for (const DrawnGlyph& glyph : drawn_) {
        const ImFontAtlasCustomRect& rect = *atlas_->GetCustomRectByIndex(glyph.rect);
        if (rect.Font == nullptr || !rect.IsPacked()) continue;
        for (int row = 0; row < glyph.height; ++row)
            for (int column = 0; column < glyph.width; ++column) {
                unsigned char* pixel =
                    rgba + ((std::size_t(rect.Y) + std::size_t(row)) * std::size_t(width) + rect.X + column) * 4;
                pixel[0] = pixel[1] = pixel[2] = 255;  // as the atlas stores every glyph: white, its coverage in alpha
                pixel[3] = glyph.coverage[std::size_t(row) * std::size_t(glyph.width) + std::size_t(column)];
            }
    }
}

bool FontAtlas::hasPromptGlyph(std::uint32_t codePoint) {
    // Once a prompt face is loaded, only it holds glyphs at the prompt code points (but for a
    // right arrow drawn for text where the prompt face has none; no button asks for that one).
    return !promptFaces_.empty() && isPromptCodePoint(codePoint) &&
           font(FontStyle::Regular)->FindGlyphNoFallback(static_cast<ImWchar>(codePoint)) != nullptr;
}

ImFont* FontAtlas::font(FontStyle style) {
    build();
    if (ImFont* chosen = styles_[static_cast<int>(style)]) return chosen;
    if (ImFont* regular = styles_[static_cast<int>(FontStyle::Regular)]) return regular;
    return atlas_->Fonts[0];
}

ImFontAtlas& FontAtlas::atlas() {
    build();
    return *atlas_;
}

TextureHandle FontAtlas::texture(RenderInterface& renderInterface) {
    build();
    for (const auto& [owner, texture] : textures_)
        if (owner == &renderInterface) return texture;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas_->GetTexDataAsRGBA32(&pixels, &width, &height);
    std::vector<std::uint8_t> premultiplied(pixels, pixels + std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < premultiplied.size(); i += 4) {
        unsigned alpha = premultiplied[i + 3];
        for (int c = 0; c < 3; ++c) premultiplied[i + c] = premultiply(premultiplied[i + c], alpha);
    }
    TextureHandle texture = renderInterface.generateTexture(premultiplied, {width, height});
    textures_.emplace_back(&renderInterface, texture);
    return texture;
}

}  // namespace psx::rml
