#pragma once
// One frame's GPU work as the host renderer needs it: the decoded primitives, fills, VRAM copies
// and uploads in the order the emulated GPU executed them, each with the draw state in force,
// the CLUTs and upload pixels they reference, the ordering-table structure that produced them
// and a few facts about the frame. A record that loses anything turns incomplete and ignores
// every later append, so the presenter can tell a whole frame from a partial one.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "machine/device_ports.hpp"

#include "gpu/record/draw_state.hpp"

namespace psx::state {
class SectionReader;
}

namespace psx::gpu {

inline constexpr std::size_t kMaxRecordEntries = 0x40000;     // 262,144
inline constexpr std::size_t kMaxPoolHalfwords = 0x800000;    // 8,388,608 per pool

using psx::BucketRef;

struct RecordVertex {
    std::int32_t x = 0, y = 0;  // VRAM position, drawing offset included
    std::uint8_t r = 0, g = 0, b = 0;
    std::uint8_t u = 0, v = 0;
    float subX = 0, subY = 0;  // precise position minus (x, y), both below 2 in magnitude
    float depth = 0;
    std::array<std::uint32_t, 2> extra{};  // the companion's two values after the depth
    bool operator==(const RecordVertex&) const = default;
};

inline constexpr std::uint8_t kShapePolygon = 0;
inline constexpr std::uint8_t kShapeLine = 1;
inline constexpr std::uint8_t kShapeRectangle = 2;

struct RecordPrimitive {
    std::uint8_t shape = kShapePolygon;
    std::uint32_t vertexCount = 0;
    bool textured = false;
    bool gouraud = false;
    bool semiTransparent = false;
    bool modulated = false;
    bool flipX = false, flipY = false;
    std::uint32_t width = 0, height = 0;  // rectangles only
    std::array<RecordVertex, 4> vertices{};
    std::int32_t clutIndex = -1;
    std::uint16_t clutAttribute = 0;
    DrawState drawState;
    std::uint32_t wordAddress = 0;
    std::uint32_t nodeAddress = 0;
    std::uint32_t writerPc = 0;
    std::optional<BucketRef> bucket;
    std::uint32_t owner = 0;
    std::uint8_t command = 0;
    bool uiLayer = false;
    std::optional<std::uint8_t> outlineFont;
    bool operator==(const RecordPrimitive&) const = default;
};

struct RecordFill {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    std::uint16_t color = 0;
    std::int32_t skipField = -1;
    bool operator==(const RecordFill&) const = default;
};

struct SubPixel {
    float x = 0, y = 0;
    bool operator==(const SubPixel&) const = default;
};

struct RecordCopy {
    std::int32_t srcX = 0, srcY = 0, dstX = 0, dstY = 0, width = 0, height = 0;
    bool maskSet = false, maskCheck = false;
    SubPixel srcSub, dstSub, sizeSub;
    std::optional<BucketRef> bucket;
    bool operator==(const RecordCopy&) const = default;
};

struct RecordUpload {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    bool maskSet = false, maskCheck = false;
    std::uint32_t poolOffset = 0;
    std::uint32_t sourceAddress = 0;
    bool operator==(const RecordUpload&) const = default;
};

struct RecordBackdrop {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    std::int32_t srcX = 0, srcY = 0, srcWidth = 0, srcHeight = 0;
    std::uint32_t texDepth = 0;
    std::uint32_t params = 0;
    bool operator==(const RecordBackdrop&) const = default;
};

// The alternatives in the order of their kind numbers, which the stream stores.
enum class EntryKind : std::uint8_t { Primitive = 0, Fill = 1, Copy = 2, Upload = 3, Backdrop = 4 };

struct RecordEntry {
    std::variant<RecordPrimitive, RecordFill, RecordCopy, RecordUpload, RecordBackdrop> value;

    EntryKind kind() const { return static_cast<EntryKind>(value.index()); }
    RecordPrimitive* primitive() { return std::get_if<RecordPrimitive>(&value); }
    const RecordPrimitive* primitive() const { return std::get_if<RecordPrimitive>(&value); }
    bool operator==(const RecordEntry&) const = default;
};

struct SlotStart {
    BucketRef bucket;
    std::uint64_t entryIndex = 0;
    bool counted = false;
    DrawState drawState;
    bool operator==(const SlotStart&) const = default;
};

struct TableExit {
    std::uint16_t table = 0;
    std::uint64_t entryIndex = 0;
    DrawState drawState;
    bool operator==(const TableExit&) const = default;
};

// A table walk: the entries it produced and the draw state it began with, the texture flips
// included, from which a redraw of its chain decodes.
struct ChainRun {
    std::uint32_t address = 0;
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    DrawState drawState;
    bool flipX = false, flipY = false;
    bool operator==(const ChainRun&) const = default;
};

// The serialised forms a record is read in: the current one, and the one before, whose chain
// runs carry no texture flips (they read as clear).
enum class RecordForm : std::uint8_t { WithoutRunFlips, Current };

struct FrameRecord {
    std::uint64_t sequence = 0;
    bool complete = true;
    std::vector<RecordEntry> entries;
    std::vector<std::uint16_t> clutPool;
    std::vector<std::uint16_t> uploadPool;
    std::vector<SlotStart> slotStarts;
    std::vector<TableExit> tableExits;
    std::vector<ChainRun> chainRuns;
    std::optional<std::uint32_t> startField;
    std::array<std::int32_t, 4> insets{};

    bool operator==(const FrameRecord&) const = default;

    void restart(std::uint64_t newSequence, bool isComplete);
    void append(const RecordEntry& entry);
    // A primitive entry appended in place for the caller to fill, so that the record tap builds
    // each primitive once; null when the record takes no entry (as append ignores it).
    RecordPrimitive* appendPrimitive() {
        if (complete && entries.size() < kMaxRecordEntries) {
            // A frame's entries fill memory the last frame's record left cold: the lines a few
            // entries on are asked for now, so that their writes do not wait.
            constexpr std::size_t kAhead = 4;
            if (entries.capacity() - entries.size() > kAhead) {
                const auto* ahead = reinterpret_cast<const char*>(entries.data() + entries.size() + kAhead);
                for (std::size_t line = 0; line < sizeof(RecordEntry); line += 64) __builtin_prefetch(ahead + line, 1);
            }
            return entries.emplace_back().primitive();
        }
        roomForEntry();
        return nullptr;
    }
    std::int32_t appendClut(std::span<const std::uint16_t> clut);
    void appendUpload(RecordUpload upload, std::span<const std::uint16_t> pixels);
    void markIncomplete();
    void addSlotStart(const BucketRef& bucket, bool counted, const DrawState& drawState);
    void addTableExit(std::uint16_t table, const DrawState& drawState);
    void openChainRun(std::uint32_t address, const DrawState& drawState, const DrawFlags& flags);
    void closeChainRun();
    void noteStartField(std::uint32_t field);
    RecordEntry* back();
    void popBack();
    std::span<const std::uint16_t> clutOf(const RecordPrimitive& primitive) const;
    std::optional<std::uint32_t> lastSkipField() const;
    void swap(FrameRecord& other) noexcept;
    bool validate(std::string& error);

    // The serialised form inside machine states; read ends with validate and leaves an empty
    // record (sequence 0, complete) on any failure.
    void write(std::vector<std::uint8_t>& out) const;
    bool read(state::SectionReader& in, std::string& error, RecordForm form = RecordForm::Current);

private:
    void empty();  // sequence 0, complete, every sequence empty, no start field, zero insets
    // False when the record is incomplete or reaches its entry limit now.
    bool roomForEntry();
};

}  // namespace psx::gpu
