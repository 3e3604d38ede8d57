/*
 * Finds which font cells the recorded primitives draw and renders their fields on a worker thread.
 * requestGlyphs tags text primitives with their font and marks the cells they touch, then hands
 * the marks to assemble. The worker takes requests from queue_, resolves a face through fontFor,
 * renders, and appends to landed_. mutex_ guards queue_, landed_, stop_ and failure_ while the
 * worker runs; the face cache is used without it, so it belongs to the worker until the destructor
 * has joined the thread.
 */
#include "present/outline/outline_font_atlas.hpp"

#include <cstdlib>
#include <format>
#include <stdexcept>

#include "present/outline/field_faces.hpp"
#include "present/record/primitive_bounds.hpp"
#include "support/log.hpp"

namespace psx::present {

// The new atlas is built before owner lets go of an old one, so a throwing constructor leaves
// owner as it was.
void OutlineFontAtlas::create(Owner& owner, FontLocator locate) { owner = std::make_unique<OutlineFontAtlas>(std::move(locate)); }

void OutlineFontAtlas::destroy(Owner& owner) { owner.reset(); }

OutlineFontAtlas::OutlineFontAtlas(FontLocator locate) : locate_(std::move(locate)), freetype_(openFieldLibrary()) {
    try {
        // Started in the body, once locate_ and freetype_ are set, since the worker uses both. A
        // null library is tolerated: fontFor then yields no face.
        worker_ = std::thread([this] { workerMain(); });
    } catch (...) {
        // The destructor does not run when a constructor throws, so the library has to be released
        // here.
        closeFieldLibrary(freetype_);
        throw;
    }
}

OutlineFontAtlas::~OutlineFontAtlas() {
    {
        // Setting stop_ under the lock keeps the worker from missing the wake-up between testing
        // its condition and going to sleep.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    // A render in progress finishes first; queued requests are dropped. Faces may be closed only
    // after this, and before the library, which would otherwise free them itself.
    worker_.join();
    failure_ = nullptr;
    landed_.clear();
    queue_.clear();
    for (auto& [key, face] : fonts_) closeFieldFace(face);
    fonts_.clear();
    closeFieldLibrary(freetype_);
}

void OutlineFontAtlas::requestGlyphs(std::span<const game::OutlineFont> fonts, const game::OutlineGlyphs* classifier,
                                     std::span<RecordEntry> entries, std::span<const std::uint16_t> vram,
                                     const PromptGlyphStyle& promptStyle) {
    if (classifier == nullptr || fonts.empty()) return;
    // The per-font arrays here and in layoutAtlas have this fixed size.
    if (fonts.size() > kMaxOutlineFonts)
        throw std::out_of_range(std::format("a title names {} fonts, more than {}", fonts.size(), kMaxOutlineFonts));
    WantedBits wanted;
    for (std::size_t f = 0; f < fonts.size(); ++f) wanted[f].assign(fonts[f].cells().size(), false);
    bool text = false;
    for (RecordEntry& entry : entries) {
        RecordPrimitive* primitive = entry.primitive();
        if (primitive == nullptr) continue;
        // Cleared before the tests below, so a primitive that no longer counts as text loses its
        // earlier tag.
        primitive->outlineFont.reset();
        if (!primitive->textured) continue;
        const std::uint16_t classification = classifier->classify(primitive->wordAddress);
        if ((classification & game::kOutlineText) == 0) continue;
        // The low byte of the classification is the font's index in fonts.
        const std::size_t f = classification & 0xFF;
        if (f >= fonts.size()) {
            vantor::log::logf(vantor::log::kError, "outline", "packet {:08X} names font {} of {}", primitive->wordAddress,
                              f, fonts.size());
            std::abort();
        }
        primitive->outlineFont = static_cast<std::uint8_t>(f);
        text = true;
        const game::OutlineFont& font = fonts[f];
        const DrawState& state = primitive->drawState;
        // A texture window remaps coordinates, so the bounds no longer tell which cells are read;
        // the whole font is wanted.
        if (state.windowMaskX != 0 || state.windowMaskY != 0) {
            wanted[f].assign(wanted[f].size(), true);
            continue;
        }
        VramRect texels = texelBounds(*primitive);
        // A polygon's largest texture coordinates are the last texels it draws at most; a
        // sprite's rectangle is exact.
        if (primitive->shape != kShapeRectangle) {
            // The end is exclusive, so 8 to 25 shrinks to 8 to 24, while 8 to 9 stays as it is to
            // keep one texel.
            texels.x1 = std::max(texels.x0 + 1, texels.x1 - 1);
            texels.y1 = std::max(texels.y0 + 1, texels.y1 - 1);
        }
        // Moves the primitive's page-relative texels into the font page's coordinates. At depth 0,
        // pageX 384 against texX 320 gives 64 halfwords, or 256 texels.
        const std::int32_t dx = (state.pageX - static_cast<std::int32_t>(font.texX)) << (2 - std::min<std::uint32_t>(font.depth, 2));
        const std::int32_t dy = state.pageY - font.texY;
        const std::span<const game::OutlineFontGlyph> cells = font.cells();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const game::OutlineFontGlyph& c = cells[i];
            // Half-open overlap: texels 0 to 16 do not touch a cell that begins at 16.
            if (c.x < texels.x1 + dx && texels.x0 + dx < c.x + c.w && c.y < texels.y1 + dy && texels.y0 + dy < c.y + c.h)
                wanted[f][i] = true;
        }
    }
    if (text) assemble(fonts, wanted, vram, promptStyle);
}

// Generation 0 stands for no atlas yet. The pointer refers to view_ itself, not to a snapshot.
const OutlineAtlasView* OutlineFontAtlas::landed() const { return view_.generation != 0 ? &view_ : nullptr; }

std::size_t OutlineFontAtlas::pendingCount() const {
    std::size_t count = 0;
    for (const OutlineFontSlot& slot : slots_) count += slot.pending.size();
    return count;
}

std::array<std::uint16_t, kMaxFontButtons> OutlineFontAtlas::promptColours(const OutlineAtlasView& view,
                                                                           const PromptGlyphStyle& promptStyle) {
    std::array<std::uint16_t, kMaxFontButtons> colours{};
    for (std::size_t i = 0; i < kMaxFontButtons; ++i) {
        const std::uint32_t colour = promptStyle.colourOf(view.buttons[i]);
        // Bit 24 marks a colour as present; without it the entry stays 0.
        if ((colour & 0x01000000) == 0) continue;
        const std::uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
        // Red is the low byte and each channel keeps its top five bits: 0x01FF8040 becomes 0x7E08.
        colours[i] = static_cast<std::uint16_t>((r >> 3) | (g >> 3) << 5 | (b >> 3) << 10);
    }
    return colours;
}

FT_Face OutlineFontAtlas::fontFor(const GlyphFieldRequest& request) {
    // Keyed by weight as well as file, because setting the weight changes the face itself.
    // Failures stay cached as null, so a bad font is looked up and reported once.
    const auto [at, fresh] = fonts_.try_emplace({request.fontFile, request.weight}, nullptr);
    if (!fresh || freetype_ == nullptr) return at->second;
    const std::optional<std::string> path = locate_ ? locate_(request.fontFile) : std::nullopt;
    if (!path) return nullptr;
    at->second = openFieldFace(freetype_, *path);
    if (at->second == nullptr) {
        vantor::log::logf(vantor::log::kError, "outline", "font {} present but FreeType rejected it", *path);
        return nullptr;
    }
    // Weight 0 leaves the face's default. A face that cannot take the weight is still returned and
    // used.
    if (request.weight != 0 && !setFaceWeight(freetype_, at->second, request.weight))
        vantor::log::logf(vantor::log::kError, "outline", "font {} has no weight axis to set to {}", *path, request.weight);
    return at->second;
}

void OutlineFontAtlas::workerMain() {
    try {
        for (;;) {
            GlyphFieldRequest request;
            {
                std::unique_lock lock(mutex_);
                // stop_ is tested before the queue, so shutdown does not wait for outstanding
                // requests. The lock ends with this block, letting requests be queued during a
                // render.
                wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
                if (stop_) return;
                request = std::move(queue_.front());
                queue_.pop_front();
            }
            // Carries the request's identity with empty texels. A failed glyph lands that way too,
            // so its request still gets an answer.
            LandedGlyphField field{request.generation, request.slot, request.glyph, request.key, {}};
            const FT_Face face = fontFor(request);
            std::optional<std::vector<std::uint8_t>> texels;
            if (face != nullptr) texels = renderGlyphField(face, request);
            if (texels) field.texels = std::move(*texels);
            else
                vantor::log::logf(vantor::log::kError, "outline", "no outline for the glyph at ({}, {}) (U+{:04X}); it draws its bitmap",
                                  request.cellX, request.cellY, request.key.codePoint);
            std::lock_guard lock(mutex_);
            landed_.push_back(std::move(field));
        }
    } catch (...) {
        // An exception leaving a thread function would terminate the program, so it is stored
        // instead. The worker ends here and serves no further requests. Unwinding has already
        // released any lock taken in the loop, so this one cannot deadlock.
        std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
    }
}

}  // namespace psx::present
