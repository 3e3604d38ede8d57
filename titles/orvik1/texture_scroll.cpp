#include "titles/orvik1/texture_scroll.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "machine/core.hpp"
#include "support/log.hpp"
#include "support/log_throttle.hpp"
#include "titles/orvik1/facts.hpp"
#include "titles/render/redraw/guest_redraw.hpp"

namespace orvik1 {

namespace {

// Whether the whole range lies in host guest storage; a range that would wrap the address space
// does not, whatever its wrapped start maps to.
bool addressable(psx::Core& core, std::uint64_t address, std::uint64_t size) {
    return address + size <= 0x1'0000'0000 &&
           core.hostPointer(static_cast<std::uint32_t>(address), static_cast<std::uint32_t>(size)) != nullptr;
}

auto pairingKey(const TextureScroll::Record& record) {
    return std::tuple(record.node, record.textureIndex, record.polygonRecord);
}

void orderByKey(const std::vector<TextureScroll::Record>& records, std::vector<std::uint32_t>& order) {
    order.resize(records.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::ranges::stable_sort(order, {}, [&](std::uint32_t i) { return pairingKey(records[i]); });
}

// The scroll value part of the way from old to now, the shortest way round its ring of 128 (half
// the ring goes forwards).
std::uint32_t scrollAt(std::uint32_t old, std::uint32_t now, float t) {
    const std::uint32_t from = old & 0x7F;
    auto d = static_cast<std::int32_t>((now - from) & 0x7F);
    if (d > 64) d -= 128;
    // In double, as every in-between value: in float a step's product can round onto the half.
    const auto v = static_cast<std::int32_t>(std::nearbyint(static_cast<double>(from) + static_cast<double>(t) * d));
    return static_cast<std::uint32_t>(v) & 0x7F;
}

// Byte 1 of polygon word w (counted from 1) for scroll v: the record's groups of words sample the
// texture page at different offsets from the scroll.
std::uint32_t polygonByte(std::size_t w, std::uint32_t v) {
    const std::uint32_t s = (v >> 1) & 0x3F;
    if (w <= 2) return (v >> 2) & 0x1F;
    if (w <= 6 || (w >= 11 && w <= 18)) return s;
    if (w <= 10 || (w >= 27 && w <= 34)) return s ^ 0x20;
    if (w <= 26) return (s + 0x10) & 0x3F;
    return (s + 0x30) & 0x3F;
}

std::uint32_t withByte1(std::uint32_t word, std::uint32_t byte) { return (word & ~0xFF00u) | (byte << 8); }

}  // namespace

void TextureScroll::sample(psx::Core& core) {
    std::swap(previous_, current_);
    std::swap(previousOrder_, currentOrder_);
    current_.clear();
    currentOrder_.clear();
    const std::uint32_t count = core.read32(facts::kScrollNodeCount);
    if (count == 0) return;
    const std::uint32_t list = core.read32(facts::kScrollNodeList);
    const std::uint32_t textures = core.read32(facts::kScrollTextures);
    const std::uint32_t polygons = core.read32(facts::kScrollPolygons);
    // A corrupt list is the game's data, not a fault of this program: ending the session for it
    // would lose the player's run over a picture between two frames. Without a sample the next
    // in-betweens find no records and show the scroll as the real frame drew it.
    if (count > kMaxNodes || !addressable(core, list, std::uint64_t{4} * count)) {
        if (vantor::log::dueToLog(listRefusals_))
            vantor::log::logf(vantor::log::kWarn, "texture-scroll",
                              "scroll list 0x{:08X} counts {} nodes from 0x{:08X}, past guest storage; the sample "
                              "is dropped ({} time(s))",
                              facts::kScrollNodeCount, count, list, listRefusals_);
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t n = core.read32(list + 4 * i);
        if (!addressable(core, n, 8)) continue;
        Record record;
        record.node = n;
        record.textureIndex = core.read16(n + 4);
        record.scroll = core.read16(n + 6);
        const std::uint64_t texture = std::uint64_t{textures} + std::uint64_t{kTextureStride} * record.textureIndex;
        const std::uint64_t polygon = std::uint64_t{polygons} + std::uint64_t{kPolygonStride} * record.textureIndex;
        if (!addressable(core, texture, kTextureStride) || !addressable(core, polygon, kPolygonStride)) continue;
        record.textureRecord = static_cast<std::uint32_t>(texture);
        record.polygonRecord = static_cast<std::uint32_t>(polygon);
        for (std::uint32_t j = 0; j < record.texture.size(); ++j)
            record.texture[j] = core.read32(record.textureRecord + 4 * j);
        for (std::uint32_t j = 0; j < record.polygon.size(); ++j)
            record.polygon[j] = core.read32(record.polygonRecord + 4 * j);
        current_.push_back(record);
    }
    orderByKey(current_, currentOrder_);
}

const TextureScroll::Record* TextureScroll::previousOf(const Record& record) const {
    const auto key = pairingKey(record);
    const auto at = std::ranges::lower_bound(previousOrder_, key, {},
                                             [&](std::uint32_t i) { return pairingKey(previous_[i]); });
    if (at == previousOrder_.end() || pairingKey(previous_[*at]) != key) return nullptr;
    return &previous_[*at];
}

psx::game::MotionCounts TextureScroll::apply(psx::game::GuestRedraw& redraw, float t) {
    psx::game::MotionCounts counts{.total = current_.size()};
    for (const Record& record : current_) {
        const Record* old = previousOf(record);
        if (old == nullptr) {
            ++counts.unpaired;
            continue;
        }
        if (old->scroll == record.scroll) continue;
        const std::uint32_t v = scrollAt(old->scroll, record.scroll, t);
        for (std::uint32_t j = 0; j < record.texture.size(); ++j)
            redraw.writeWord(record.textureRecord + 4 * j, withByte1(record.texture[j], (v >> 2) & 0x1F));
        for (std::uint32_t j = 0; j < record.polygon.size(); ++j)
            redraw.writeWord(record.polygonRecord + 4 * j, withByte1(record.polygon[j], polygonByte(j + 1, v)));
    }
    return counts;
}

}  // namespace orvik1
