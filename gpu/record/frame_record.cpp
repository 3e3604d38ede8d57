/*
 * Collects one frame's entries in execution order, with pools for their pixels and lists that
 * point into them, and checks a record that was read back. The appends first ask whether the
 * record is still complete and whether the size limit leaves room; one that finds no room drops
 * all collected contents through markIncomplete, and later appends return at once. Slot starts,
 * table exits and chain runs store the entry count at the moment they are made, so their place
 * among the appends matters. restart begins the next frame, while validate runs the range helpers
 * over a loaded record and empties it on the first failure.
 */
#include "gpu/record/frame_record.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "support/log.hpp"

namespace psx::gpu {

namespace {

constexpr std::string_view kChannel = "record";

template <class T>
void release(std::vector<T>& items) {
    // Swapping with a temporary frees the memory when the temporary dies; clear would keep the
    // capacity.
    std::vector<T>().swap(items);
}

// How many halfwords a primitive's CLUT spans in the pool.
std::size_t clutLength(const RecordPrimitive& primitive) { return primitive.drawState.texDepth != 0 ? 256 : 16; }

// The index is compared first so that the subtraction cannot wrap. In a pool of 300 halfwords,
// index 200 leaves 100: a 16-entry CLUT fits, a 256-entry one does not.
bool clutFits(const RecordPrimitive& primitive, std::size_t poolSize) {
    if (primitive.clutIndex < 0) return false;
    const auto index = static_cast<std::size_t>(primitive.clutIndex);
    return index <= poolSize && clutLength(primitive) <= poolSize - index;
}

// A clutIndex of -1 means no CLUT and passes; other negative values fail in clutFits. The vertex
// count must be checked here before inConsoleRange indexes the four-element vertex array with it.
bool primitiveDecodes(const RecordPrimitive& p, std::size_t clutPoolSize) {
    if (p.shape > kShapeRectangle || p.vertexCount < 1 || p.vertexCount > 4) return false;
    return p.clutIndex == -1 || clutFits(p, clutPoolSize);
}

// Both ends are inclusive. The 64-bit parameters take signed and unsigned 32-bit fields without
// changing their value.
constexpr bool within(std::int64_t value, std::int64_t low, std::int64_t high) { return value >= low && value <= high; }

// The limit itself is excluded, and NaN and infinities are refused.
bool subPixelFits(float value, float limit) { return std::isfinite(value) && std::fabs(value) < limit; }

// What the console's registers can hold: a record read from a machine state is outside input, and
// the plan computes with these values at up to eight times their size.
bool drawStateFits(const DrawState& d) {
    // The page limits follow from setTexpage: 15 * 64 = 960 and 1 * 256 = 256. A skipField of -1
    // stands for no field, 0 and 1 for a parity.
    return within(d.areaX0, 0, 1023) && within(d.areaY0, 0, 1023) && within(d.areaX1, 0, 1023) &&
           within(d.areaY1, 0, 1023) && within(d.offsetX, -1024, 1023) && within(d.offsetY, -1024, 1023) &&
           within(d.pageX, 0, 960) && within(d.pageY, 0, 256) && within(d.texDepth, 0, 2) && within(d.blend, 0, 3) &&
           d.windowMaskX <= 31 && d.windowMaskY <= 31 && d.windowOffsetX <= 31 && d.windowOffsetY <= 31 &&
           within(d.skipField, -1, 1);
}

bool inConsoleRange(const RecordPrimitive& p) {
    // The range is that of an 11-bit signed position plus the drawing offset: -1024 - 1024 = -2048
    // at the low end, 1023 + 1023 = 2046 at the high end. Vertices past vertexCount are not
    // examined.
    for (std::uint32_t k = 0; k < p.vertexCount; ++k) {
        const RecordVertex& v = p.vertices[k];
        if (!within(v.x, -2048, 2047) || !within(v.y, -2048, 2047) || !subPixelFits(v.subX, 2) ||
            !subPixelFits(v.subY, 2))
            return false;
    }
    return p.width <= 1024 && p.height <= 512 && drawStateFits(p.drawState);
}

bool inConsoleRange(const RecordFill& f) {
    return within(f.x, 0, 1023) && within(f.y, 0, 511) && within(f.width, 0, 1024) && within(f.height, 0, 511) &&
           within(f.skipField, -1, 1);
}

bool inConsoleRange(const RecordCopy& c) {
    const auto subFits = [](const SubPixel& sub) { return subPixelFits(sub.x, 1) && subPixelFits(sub.y, 1); };
    // Unlike a fill or an upload, a copy must be at least one pixel wide and high.
    return within(c.srcX, 0, 1023) && within(c.srcY, 0, 511) && within(c.dstX, 0, 1023) && within(c.dstY, 0, 511) &&
           within(c.width, 1, 1024) && within(c.height, 1, 512) && subFits(c.srcSub) && subFits(c.dstSub) &&
           subFits(c.sizeSub);
}

bool inConsoleRange(const RecordUpload& u) {
    return within(u.x, 0, 1023) && within(u.y, 0, 511) && within(u.width, 0, 1024) && within(u.height, 0, 512);
}

bool inConsoleRange(const RecordBackdrop& b) {
    return std::ranges::all_of(std::array{b.x, b.y, b.width, b.height, b.srcX, b.srcY, b.srcWidth, b.srcHeight},
                               [](std::int32_t value) { return within(value, -2048, 2048); });
}

// The limits log once and turn the record incomplete, since it ignores everything after.
void reachLimit(FrameRecord& record, std::string_view format, std::size_t limit) {
    // The format receives the sequence first and the limit second, so the messages passed in must
    // keep that order.
    vantor::log::logf(vantor::log::kWarn, kChannel, format, record.sequence, limit);
    record.markIncomplete();
}

// The ordering-table lists are bounded like the entries, so that every record a machine state
// holds reads back.
template <class List>
bool roomInList(FrameRecord& record, const List& list, std::string_view what) {
    // An incomplete record returns before the size test, which keeps the warning from repeating.
    // When this returns false the list has been emptied, so callers must leave it alone.
    if (!record.complete) return false;
    if (list.size() < kMaxRecordEntries) return true;
    vantor::log::logf(vantor::log::kWarn, kChannel, "record {} reached {} {}; it is marked incomplete", record.sequence,
                      kMaxRecordEntries, what);
    record.markIncomplete();
    return false;
}

bool uploadDecodes(const RecordUpload& upload, std::size_t uploadPoolSize) {
    // Negative sizes are refused before the casts, which would turn them into huge unsigned
    // values. The 64-bit product of two non-negative 32-bit sizes cannot overflow, and an upload
    // without pixels passes whatever its offset.
    if (upload.width < 0 || upload.height < 0) return false;
    const std::uint64_t pixels = static_cast<std::uint64_t>(upload.width) * static_cast<std::uint64_t>(upload.height);
    return pixels == 0 || (upload.poolOffset <= uploadPoolSize && pixels <= uploadPoolSize - upload.poolOffset);
}

}  // namespace

// clear keeps each vector's capacity for the next frame. With isComplete false the record ignores
// appends from the start. A field added to the record needs resetting here too.
void FrameRecord::restart(std::uint64_t newSequence, bool isComplete) {
    sequence = newSequence;
    complete = isComplete;
    entries.clear();
    clutPool.clear();
    uploadPool.clear();
    slotStarts.clear();
    tableExits.clear();
    chainRuns.clear();
    startField.reset();
    insets = {};
}

// Exactly kMaxRecordEntries entries are kept; asking for one more empties the record.
bool FrameRecord::roomForEntry() {
    if (!complete) return false;
    if (entries.size() < kMaxRecordEntries) return true;
    reachLimit(*this, "record {} reached {} entries; it is marked incomplete", kMaxRecordEntries);
    return false;
}

void FrameRecord::append(const RecordEntry& entry) {
    if (roomForEntry()) entries.push_back(entry);
}

// Returns where the CLUT begins in the pool, for a primitive's clutIndex, or -1 if nothing was
// stored. The span must not point into clutPool itself, as the insert may reallocate it.
std::int32_t FrameRecord::appendClut(std::span<const std::uint16_t> clut) {
    if (!complete) return -1;
    if (clut.size() > kMaxPoolHalfwords - clutPool.size()) {
        reachLimit(*this, "record {} CLUT pool reached {} halfwords; it is marked incomplete", kMaxPoolHalfwords);
        return -1;
    }
    const auto index = static_cast<std::int32_t>(clutPool.size());
    clutPool.insert(clutPool.end(), clut.begin(), clut.end());
    return index;
}

void FrameRecord::appendUpload(RecordUpload upload, std::span<const std::uint16_t> pixels) {
    if (!complete) return;
    if (pixels.size() > kMaxPoolHalfwords - uploadPool.size()) {
        reachLimit(*this, "record {} upload pool reached {} halfwords; it is marked incomplete", kMaxPoolHalfwords);
        return;
    }
    // The offset is taken before the pixels go in, and replaces whatever the caller had set.
    // Should append then find no room, markIncomplete frees these pixels along with the rest.
    upload.poolOffset = static_cast<std::uint32_t>(uploadPool.size());
    uploadPool.insert(uploadPool.end(), pixels.begin(), pixels.end());
    append(RecordEntry{upload});
}

void FrameRecord::markIncomplete() {
    if (!complete) return;
    // Cleared together with the contents, so that no index list outlives the entries it points
    // into. The sequence, start field and insets stay.
    complete = false;
    // An incomplete record can be very large and holds nothing worth keeping.
    release(entries);
    release(clutPool);
    release(uploadPool);
    release(slotStarts);
    release(tableExits);
    release(chainRuns);
}

void FrameRecord::addSlotStart(const BucketRef& bucket, bool counted, const DrawState& drawState) {
    if (!roomInList(*this, slotStarts, "slot starts")) return;
    // The index is that of the next entry to be appended. A slot that produces nothing therefore
    // shares its index with the following one, and a slot at the very end has an index equal to
    // the entry count.
    slotStarts.push_back(SlotStart{bucket, entries.size(), counted, drawState});
}

void FrameRecord::addTableExit(std::uint16_t table, const DrawState& drawState) {
    if (!roomInList(*this, tableExits, "table exits")) return;
    tableExits.push_back(TableExit{table, entries.size(), drawState});
}

void FrameRecord::openChainRun(std::uint32_t address, const DrawState& drawState, const DrawFlags& flags) {
    if (!roomInList(*this, chainRuns, "chain runs")) return;
    // The run starts out empty, with first equal to end, until closeChainRun sets the end.
    chainRuns.push_back(ChainRun{address, entries.size(), entries.size(), drawState, flags.flipX, flags.flipY});
}

void FrameRecord::closeChainRun() {
    // The end is exclusive: a run opened at 10 entries and closed at 15 covers 10 to 14. Only the
    // newest run is closed, so runs cannot be nested.
    if (complete && !chainRuns.empty()) chainRuns.back().end = entries.size();
}

void FrameRecord::noteStartField(std::uint32_t field) {
    // The first field noted wins until restart clears it.
    if (!startField) startField = field;
}

// The pointer is good only until entries next grows or shrinks.
RecordEntry* FrameRecord::back() { return entries.empty() ? nullptr : &entries.back(); }

void FrameRecord::popBack() {
    if (!entries.empty()) entries.pop_back();
}

std::span<const std::uint16_t> FrameRecord::clutOf(const RecordPrimitive& primitive) const {
    // The result is a view into clutPool, which a later appendClut may invalidate. It is empty for
    // a primitive without a CLUT.
    if (!clutFits(primitive, clutPool.size())) return {};
    return std::span(clutPool).subspan(static_cast<std::size_t>(primitive.clutIndex), clutLength(primitive));
}

std::optional<std::uint32_t> FrameRecord::lastSkipField() const {
    // Searches from the newest entry and lets the first primitive or fill decide, passing over
    // copies, uploads and backdrops. If that entry skips no field the answer is none, even where
    // an older one holds a parity.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        std::int32_t skipField = 0;
        if (const RecordPrimitive* primitive = it->primitive())
            skipField = primitive->drawState.skipField;
        else if (const auto* fill = std::get_if<RecordFill>(&it->value))
            skipField = fill->skipField;
        else
            continue;
        if (skipField < 0) return std::nullopt;
        return static_cast<std::uint32_t>(skipField);
    }
    return std::nullopt;
}

// Each member is exchanged by hand, so a new one must be added here or it stays behind with the
// old record.
void FrameRecord::swap(FrameRecord& other) noexcept {
    std::swap(sequence, other.sequence);
    std::swap(complete, other.complete);
    entries.swap(other.entries);
    clutPool.swap(other.clutPool);
    uploadPool.swap(other.uploadPool);
    slotStarts.swap(other.slotStarts);
    tableExits.swap(other.tableExits);
    chainRuns.swap(other.chainRuns);
    std::swap(startField, other.startField);
    std::swap(insets, other.insets);
}

bool FrameRecord::validate(std::string& error) {
    // Each refusal leaves an empty, complete record, so no caller can go on with half-checked
    // entries.
    auto refuse = [&](const char* message) {
        error = message;
        empty();
        return false;
    };
    for (const RecordEntry& entry : entries) {
        const auto* upload = std::get_if<RecordUpload>(&entry.value);
        if (upload && !uploadDecodes(*upload, uploadPool.size()))
            return refuse("frame record: an upload's pixels lie past the pool");
        const RecordPrimitive* primitive = entry.primitive();
        if (primitive && !primitiveDecodes(*primitive, clutPool.size()))
            return refuse("frame record: a primitive's kind, vertex count or CLUT does not decode");
        if (!std::visit([](const auto& value) { return inConsoleRange(value); }, entry.value))
            return refuse("frame record: an entry's position, size or draw state lies outside the console's range");
    }
    const std::uint64_t count = entries.size();
    // An index equal to the entry count is allowed, since markers may follow the last entry.
    const bool listsFit =
        std::ranges::all_of(slotStarts, [&](const SlotStart& s) { return s.entryIndex <= count; }) &&
        std::ranges::all_of(tableExits, [&](const TableExit& t) { return t.entryIndex <= count; }) &&
        std::ranges::all_of(chainRuns, [&](const ChainRun& c) { return c.first <= c.end && c.end <= count; });
    if (!listsFit) return refuse("frame record: a slot start, table exit or chain run lies past its entries");
    return true;
}

void FrameRecord::empty() {
    restart(0, true);
}

}  // namespace psx::gpu
