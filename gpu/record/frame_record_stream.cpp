// The frame record's serialised form inside machine states. One description of each layout
// serves both directions: a writer and a reader walk the same field lists.

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "gpu/record/frame_record.hpp"
#include "machine/section_reader.hpp"
#include "support/log.hpp"

namespace psx::gpu {

// Pools are copied as they lie in memory, which is their little-endian encoding here.
static_assert(std::endian::native == std::endian::little);

namespace {

// Appends fields to a vector the caller owns. Its method names match the Reader's, which is what
// lets one layout template compile for either; a method added to one is needed in the other.
class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

    void u8(std::uint8_t v) { out_.push_back(v); }
    void u16(std::uint16_t v) { state::putU16(out_, v); }
    void u32(std::uint32_t v) { state::putU32(out_, v); }
    void u64(std::uint64_t v) { state::putU64(out_, v); }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
    void boolean(bool v) { state::putBool(out_, v); }
    // Writes the same byte as boolean. The separate name matters only to the Reader, which is
    // stricter about it.
    void flag(bool v) { boolean(v); }
    // An absent bucket still takes its 7 bytes, with zeros for table and slot, so the items that
    // hold one keep a fixed size.
    void bucket(const std::optional<BucketRef>& b) {
        boolean(b.has_value());
        u16(b ? b->table : 0);
        u32(b ? b->slot : 0);
    }
    template <class T>
    void optional(const std::optional<T>& v, void (Writer::*put)(T)) {
        // An absent value is written as a default one after the presence byte, again to keep the
        // length fixed.
        boolean(v.has_value());
        (this->*put)(v.value_or(T{}));
    }

private:
    std::vector<std::uint8_t>& out_;
};

// Fills fields in place and does not test for the end of the data itself; FrameRecord::read looks
// at the section reader's ok between items.
class Reader {
public:
    explicit Reader(state::SectionReader& in) : in_(in) {}

    void u8(std::uint8_t& v) { v = in_.readU8(); }
    void u16(std::uint16_t& v) { v = in_.readU16(); }
    void u32(std::uint32_t& v) { v = in_.readU32(); }
    void u64(std::uint64_t& v) { v = in_.readU64(); }
    void i32(std::int32_t& v) { v = static_cast<std::int32_t>(in_.readU32()); }
    void f32(float& v) { v = std::bit_cast<float>(in_.readU32()); }
    void boolean(bool& v) { v = in_.readU8() != 0; }
    // A flag that only 0 or 1 may encode; any other byte marks the stream bad.
    void flag(bool& v) {
        // A bad byte does not stop the reading; it is remembered in badFlag, which read examines
        // once everything has been taken in.
        const std::uint8_t byte = in_.readU8();
        v = byte == 1;
        if (byte > 1) badFlag = true;
    }
    bool badFlag = false;
    void bucket(std::optional<BucketRef>& b) {
        const bool present = in_.readU8() != 0;
        // Table and slot are consumed even when the bucket is absent, otherwise the next field
        // would start 6 bytes early.
        BucketRef value{in_.readU16(), 0};
        value.slot = in_.readU32();
        b = present ? std::optional(value) : std::nullopt;
    }
    template <class T>
    void optional(std::optional<T>& v, void (Reader::*get)(T&)) {
        const bool present = in_.readU8() != 0;
        T value{};
        (this->*get)(value);
        v = present ? std::optional(value) : std::nullopt;
    }

private:
    state::SectionReader& in_;
};

// Each layout below takes a Writer with const values or a Reader with values to fill.

template <class Io, class S>
void drawStateFields(Io& io, S& s) {
    // The order of these calls is the stored format, so a reordered or inserted field breaks
    // existing streams. The total is 62 bytes: ten signed and four unsigned words, skipField and
    // two booleans.
    for (auto* v : {&s.areaX0, &s.areaY0, &s.areaX1, &s.areaY1, &s.offsetX, &s.offsetY, &s.pageX, &s.pageY,
                    &s.texDepth, &s.blend})
        io.i32(*v);
    for (auto* v : {&s.windowMaskX, &s.windowMaskY, &s.windowOffsetX, &s.windowOffsetY}) io.u32(*v);
    io.i32(s.skipField);
    io.boolean(s.maskSet);
    io.boolean(s.maskCheck);
}

template <class Io, class V>
void vertexFields(Io& io, V& v) {
    // A vertex takes 33 bytes. Floats travel as their bit patterns and come back exactly.
    io.i32(v.x);
    io.i32(v.y);
    for (auto* c : {&v.r, &v.g, &v.b, &v.u, &v.v}) io.u8(*c);
    io.f32(v.subX);
    io.f32(v.subY);
    io.f32(v.depth);
    io.u32(v.extra[0]);
    io.u32(v.extra[1]);
}

template <class Io, class P>
void primitiveFields(Io& io, P& p) {
    io.u8(p.shape);
    io.u32(p.vertexCount);
    // uiLayer is stored with the other booleans, away from its place in the struct.
    for (auto* flag : {&p.textured, &p.gouraud, &p.semiTransparent, &p.modulated, &p.flipX, &p.flipY, &p.uiLayer})
        io.boolean(*flag);
    io.u32(p.width);
    io.u32(p.height);
    // All four vertices are stored whatever vertexCount says, so a primitive's body has one length
    // and a damaged count cannot shift the fields after it.
    for (auto& vertex : p.vertices) vertexFields(io, vertex);
    io.i32(p.clutIndex);
    io.u16(p.clutAttribute);
    drawStateFields(io, p.drawState);
    io.u32(p.wordAddress);
    io.u32(p.nodeAddress);
    io.u32(p.writerPc);
    io.bucket(p.bucket);
    io.u32(p.owner);
    io.u8(p.command);
    // Io::u8 names the Writer's or the Reader's method, whichever direction is being compiled.
    io.optional(p.outlineFont, &Io::u8);
}

template <class Io, class F>
void fillFields(Io& io, F& f) {
    // skipField goes before the colour, unlike in the struct. At 5 * 4 + 2 = 22 bytes this is the
    // shortest entry body.
    for (auto* v : {&f.x, &f.y, &f.width, &f.height, &f.skipField}) io.i32(*v);
    io.u16(f.color);
}

template <class Io, class C>
void copyFields(Io& io, C& c) {
    for (auto* v : {&c.srcX, &c.srcY, &c.dstX, &c.dstY, &c.width, &c.height}) io.i32(*v);
    io.boolean(c.maskSet);
    io.boolean(c.maskCheck);
    for (auto* sub : {&c.srcSub, &c.dstSub, &c.sizeSub}) {
        io.f32(sub->x);
        io.f32(sub->y);
    }
    io.bucket(c.bucket);
}

template <class Io, class U>
void uploadFields(Io& io, U& u) {
    for (auto* v : {&u.x, &u.y, &u.width, &u.height}) io.i32(*v);
    io.boolean(u.maskSet);
    io.boolean(u.maskCheck);
    // The offset cannot be checked here, because the pools follow the entries in the stream;
    // validate does it at the end.
    io.u32(u.poolOffset);
    io.u32(u.sourceAddress);
}

template <class Io, class B>
void backdropFields(Io& io, B& b) {
    for (auto* v : {&b.x, &b.y, &b.width, &b.height, &b.srcX, &b.srcY, &b.srcWidth, &b.srcHeight}) io.i32(*v);
    io.u32(b.texDepth);
    io.u32(b.params);
}

template <class Io, class T>
void bodyFields(Io& io, T& body) {
    using Body = std::remove_const_t<T>;
    // The Writer passes const bodies, hence the comparison without const. The last branch takes
    // whatever is left, so a new alternative needs its own branch here and a case in entryOfKind.
    if constexpr (std::is_same_v<Body, RecordPrimitive>) primitiveFields(io, body);
    else if constexpr (std::is_same_v<Body, RecordFill>) fillFields(io, body);
    else if constexpr (std::is_same_v<Body, RecordCopy>) copyFields(io, body);
    else if constexpr (std::is_same_v<Body, RecordUpload>) uploadFields(io, body);
    else backdropFields(io, body);
}

template <class Io, class S>
void slotStartFields(Io& io, S& s) {
    std::optional<BucketRef> bucket = s.bucket;  // stored as an optional that is always present
    io.bucket(bucket);
    // The local copy is what both directions work on. Only a Reader has something to store back,
    // and for a const item the assignment would not compile.
    if constexpr (!std::is_const_v<S>) s.bucket = bucket.value_or(BucketRef{});
    io.u64(s.entryIndex);
    io.boolean(s.counted);
    drawStateFields(io, s.drawState);
}

template <class Io, class T>
void tableExitFields(Io& io, T& t) {
    io.u16(t.table);
    io.u64(t.entryIndex);
    drawStateFields(io, t.drawState);
}

template <class Io, class C>
void chainRunFields(Io& io, C& c, RecordForm form) {
    io.u32(c.address);
    io.u64(c.first);
    io.u64(c.end);
    drawStateFields(io, c.drawState);
    // The flips come last in the layout, so the older form simply ends here and a new run keeps
    // its default of false.
    if (form == RecordForm::WithoutRunFlips) return;
    io.flag(c.flipX);
    io.flag(c.flipY);
}

// The smallest item of each sequence, so that a damaged count reserves no more than the bytes
// left could hold.
constexpr std::uint64_t kSmallestEntryBytes = 1 + 22;
// With a draw state of 62 bytes, a slot start is 7 + 8 + 1 + 62 = 78 and a table exit 2 + 8 + 62 =
// 72. A chain run is 4 + 8 + 8 + 62 = 82 without flips and 84 with them; the smaller figure suits
// both forms.
constexpr std::uint64_t kSlotStartBytes = 78, kTableExitBytes = 72, kChainRunBytes = 82;

template <class T>
void reserveFor(std::vector<T>& items, std::uint64_t count, std::uint64_t bytesLeft, std::uint64_t itemBytes) {
    // A count of 1000 slot starts with 780 bytes left reserves room for 780 / 78 = 10.
    items.reserve(static_cast<std::size_t>(std::min(count, bytesLeft / itemBytes)));
}

void writePool(Writer& io, const std::vector<std::uint16_t>& pool) {
    // The size is stored twice, in halfwords and in bytes, and readPool requires the two to agree.
    io.u32(static_cast<std::uint32_t>(pool.size()));
    io.u32(static_cast<std::uint32_t>(pool.size() * 2));
    for (std::uint16_t halfword : pool) io.u16(halfword);
}

// A list's count, or nothing when it cannot be read or exceeds the entry limit or the bytes left.
std::optional<std::uint32_t> readListCount(state::SectionReader& in) {
    const std::uint32_t count = in.readU32();
    // Every item takes at least one byte, so a count above the bytes left cannot be genuine.
    if (!in.ok || count > kMaxRecordEntries || count > in.remaining()) return std::nullopt;
    return count;
}

}  // namespace

// Writes the current form only; the older one is just read. The sequence of sections here must
// match read step by step.
void FrameRecord::write(std::vector<std::uint8_t>& out) const {
    Writer io(out);
    io.u64(sequence);
    io.boolean(complete);
    io.optional(startField, &Writer::u32);
    for (std::int32_t inset : insets) io.i32(inset);

    io.u32(static_cast<std::uint32_t>(entries.size()));
    for (const RecordEntry& entry : entries) {
        // The kind is the variant's index, so reordering the alternatives would change the meaning
        // of stored streams.
        io.u8(static_cast<std::uint8_t>(entry.kind()));
        std::visit([&](const auto& body) { bodyFields(io, body); }, entry.value);
    }
    writePool(io, clutPool);
    writePool(io, uploadPool);

    io.u32(static_cast<std::uint32_t>(slotStarts.size()));
    for (const SlotStart& s : slotStarts) slotStartFields(io, s);
    io.u32(static_cast<std::uint32_t>(tableExits.size()));
    for (const TableExit& t : tableExits) tableExitFields(io, t);
    io.u32(static_cast<std::uint32_t>(chainRuns.size()));
    for (const ChainRun& c : chainRuns) chainRunFields(io, c, RecordForm::Current);
}

namespace {

// Every alternative of a record entry, default-built, by its kind number.
RecordEntry entryOfKind(std::uint8_t kind) {
    // Numbers above 3 all give a backdrop, so the caller must refuse unknown kinds first.
    switch (kind) {
    case 0: return RecordEntry{RecordPrimitive{}};
    case 1: return RecordEntry{RecordFill{}};
    case 2: return RecordEntry{RecordCopy{}};
    case 3: return RecordEntry{RecordUpload{}};
    default: return RecordEntry{RecordBackdrop{}};
    }
}

// Returns the reason for a failure, or nothing on success.
std::optional<std::string> readPool(state::SectionReader& in, std::vector<std::uint16_t>& pool) {
    const std::uint32_t count = in.readU32();
    if (!in.ok || count > kMaxPoolHalfwords || count > in.remaining()) return "a pool's size does not decode";
    const std::uint32_t bytes = in.readU32();
    // Both sizes are checked before the resize, so a damaged count cannot allocate more than the
    // section holds.
    if (!in.ok || bytes != std::uint64_t{count} * 2 || bytes > in.remaining())
        return "a pool's halfwords do not decode";
    pool.resize(count);
    // An empty pool may have a null data pointer, which memcpy does not accept even for zero
    // bytes.
    if (count != 0) std::memcpy(pool.data(), in.data + in.position, bytes);
    // The copy bypasses the reader's own methods, so its position has to be moved by hand.
    in.position += bytes;
    return std::nullopt;
}

}  // namespace

bool FrameRecord::read(state::SectionReader& in, std::string& error, RecordForm form) {
    // Starting from an empty record keeps old contents from mixing with the new ones.
    empty();
    auto refuse = [&](std::string_view detail) {
        error = "frame record: ";
        error += detail;
        empty();
        return false;
    };
    Reader io(in);
    io.u64(sequence);
    io.boolean(complete);
    io.optional(startField, &Reader::u32);
    for (std::int32_t& inset : insets) io.i32(inset);

    const std::uint32_t count = in.readU32();
    if (!in.ok || count > kMaxRecordEntries || count > in.remaining()) return refuse("its entry count does not decode");
    reserveFor(entries, count, in.remaining(), kSmallestEntryBytes);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t kind = in.readU8();
        // The kind is tested before an entry is built from it.
        const bool known = in.ok && kind <= static_cast<std::uint8_t>(EntryKind::Backdrop);
        if (known) {
            RecordEntry& entry = entries.emplace_back(entryOfKind(kind));
            std::visit([&](auto& body) { bodyFields(io, body); }, entry.value);
        }
        // ok is tested again after the body, so an entry cut short is refused at once.
        if (!known || !in.ok) return refuse(vantor::log::safe_format("entry {} of {} does not decode", i, count));
    }
    for (std::vector<std::uint16_t>* pool : {&clutPool, &uploadPool})
        if (auto failure = readPool(in, *pool)) return refuse(*failure);

    const auto slotCount = readListCount(in);
    if (!slotCount) return refuse("its slot starts do not decode");
    reserveFor(slotStarts, *slotCount, in.remaining(), kSlotStartBytes);
    // The loop ends as soon as the data runs out, rather than adding default items up to the
    // stated count.
    for (std::uint32_t i = 0; i < *slotCount && in.ok; ++i) slotStartFields(io, slotStarts.emplace_back());

    const auto exitCount = readListCount(in);
    if (!exitCount) return refuse("its table exits do not decode");
    reserveFor(tableExits, *exitCount, in.remaining(), kTableExitBytes);
    for (std::uint32_t i = 0; i < *exitCount && in.ok; ++i) tableExitFields(io, tableExits.emplace_back());

    const auto runCount = readListCount(in);
    if (!runCount) return refuse("its chain runs do not decode");
    reserveFor(chainRuns, *runCount, in.remaining(), kChainRunBytes);
    for (std::uint32_t i = 0; i < *runCount && in.ok; ++i) chainRunFields(io, chainRuns.emplace_back(), form);
    // Truncation is tested before the flags, so a short stream is reported as such.
    if (!in.ok) return refuse("it is truncated");
    if (io.badFlag) return refuse("a chain run's texture flip is neither 0 nor 1");

    // The last step, since it compares entries with the pools and lists with the entry count. It
    // sets its own message and empties the record on failure.
    return validate(error);
}

}  // namespace psx::gpu
