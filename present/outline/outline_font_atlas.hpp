#pragma once
// The titles' bitmap text drawn again from outline fonts, sharp at any internal resolution: for
// the glyph cells a frame's text packets use, a worker thread renders distance fields from the
// host fonts, and the main thread packs the fields that came back into one field atlas with an
// index map from font texels to fields, which the record renderer samples. A glyph without a
// field keeps its bitmap. The main thread never waits for the worker: a frame draws with the
// fields assembled so far.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "present/outline/atlas_layout.hpp"
#include "present/outline/glyph_field.hpp"
#include "present/outline/glyph_ink.hpp"
#include "present/outline/prompt_glyph_style.hpp"
#include "present/record/frame_record.hpp"
#include "present/render/outline_atlas_view.hpp"
#include "titles/runtime/outline_font.hpp"

using FT_Library = struct FT_LibraryRec_*;

namespace psx::present {

// The full path of a host font file, or nothing when the assets lack it (the finder reports
// the miss). Called on the atlas's worker thread.
using FontLocator = std::function<std::optional<std::string>(const std::string& fileName)>;

// The name of the button font, which the titles' button cells are drawn with.
inline constexpr const char* kPromptFontFile = "promptfont.ttf";

class OutlineFontAtlas {
public:
    using Owner = std::unique_ptr<OutlineFontAtlas>;
    static void create(Owner& owner, FontLocator locate);
    static void destroy(Owner& owner);

    // Starts the worker; a platform that cannot start a thread throws its system error.
    explicit OutlineFontAtlas(FontLocator locate);
    ~OutlineFontAtlas();
    OutlineFontAtlas(const OutlineFontAtlas&) = delete;
    OutlineFontAtlas& operator=(const OutlineFontAtlas&) = delete;

    // Once per committed frame: classifies the frame's textured primitives as outline text of a
    // font or not, and assembles the fields of the glyphs they use. vram: 1024 × 512 halfwords.
    // More than four fonts throws std::out_of_range.
    void requestGlyphs(std::span<const game::OutlineFont> fonts, const game::OutlineGlyphs* classifier,
                       std::span<RecordEntry> entries, std::span<const std::uint16_t> vram,
                       const PromptGlyphStyle& promptStyle);

    // Null until an assembly changed the view; valid and unchanged until the next requestGlyphs.
    const OutlineAtlasView* landed() const;

    // Fields asked for whose answer has not been collected yet.
    std::size_t pendingCount() const;

    // Per button place of the view: the 15-bit face colour the prompt style gives that button,
    // or 0.
    static std::array<std::uint16_t, kMaxFontButtons> promptColours(const OutlineAtlasView& view,
                                                                     const PromptGlyphStyle& promptStyle);

private:
    struct FontSignature {
        std::uint32_t texX = 0;
        std::int32_t texY = 0;
        std::uint32_t depth = 0;
        std::vector<std::array<std::uint16_t, 4>> cells;
        bool operator==(const FontSignature&) const = default;
    };
    struct LandedGlyphField {
        std::uint64_t generation = 0, slot = 0, glyph = 0;
        GlyphFieldKey key;
        std::vector<std::uint8_t> texels;  // empty: the font has no outline for the glyph
    };
    struct AcceptedField {
        GlyphFieldKey key;
        std::vector<std::uint8_t> texels;
    };
    struct OutlineFontSlot {
        bool valid = false;
        std::vector<GlyphInk> inks;
        std::vector<std::int32_t> codePoints;
        std::map<std::uint64_t, AcceptedField> landed;
        std::map<std::uint64_t, GlyphFieldKey> pending;
        std::vector<bool> wanted;
    };
    using WantedBits = std::array<std::vector<bool>, kMaxOutlineFonts>;

    void assemble(std::span<const game::OutlineFont> fonts, const WantedBits& wanted, std::span<const std::uint16_t> vram,
                  const PromptGlyphStyle& promptStyle);
    bool fontSetMatches(std::span<const game::OutlineFont> fonts) const;
    void layout(std::span<const game::OutlineFont> fonts);
    bool collectLanded(std::span<const game::OutlineFont> fonts);
    void refreshFont(const game::OutlineFont& font, std::size_t slot);
    void landField(const game::OutlineFont& font, std::size_t slot, std::size_t glyph, const std::vector<std::uint8_t>& texels);
    GlyphFieldKey currentKey(const game::OutlineFont& font, std::size_t slot, std::size_t glyph) const;

    void workerMain();
    FT_Face fontFor(const GlyphFieldRequest& request);

    // Main thread only.
    std::vector<FontSignature> signature_;
    std::uint64_t generation_ = 0;
    std::array<OutlineFontSlot, kMaxOutlineFonts> slots_;
    std::uint32_t landedCount_ = 0;
    std::int32_t askedCount_ = 0;
    AtlasLayout layout_;
    std::vector<std::uint8_t> fieldTexels_, indexTexels_;
    OutlineAtlasView view_;
    bool oversizeLogged_ = false;

    // Worker only, from its start to its join.
    FontLocator locate_;
    FT_Library freetype_ = nullptr;
    std::map<std::pair<std::string, double>, FT_Face> fonts_;

    // Shared, under mutex_ only.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<GlyphFieldRequest> queue_;
    std::vector<LandedGlyphField> landed_;
    std::exception_ptr failure_;
    bool stop_ = false;

    std::thread worker_;
};

}  // namespace psx::present
