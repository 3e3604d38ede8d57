// The tap's part of a machine state: its two sequence numbers and, when the tap stood between
// commands with a whole record, the record in progress and the canvas of texture writes.

#include <bit>
#include <cstring>

#include "machine/section_reader.hpp"
#include "present/record/record_tap.hpp"

namespace psx::present {

namespace {

static_assert(std::endian::native == std::endian::little);

constexpr std::uint32_t kMapBytes = VramMask::kWordsPerRow * VramMask::kRows * 8;  // 65536
constexpr std::uint32_t kSummaryBytes = VramMask::kRows / 8;                    // 64

// The words as they lie, the host being little-endian as the stream is: the map is 8192 words.
template <std::size_t N>
void putWords(std::vector<std::uint8_t>& out, const std::array<std::uint64_t, N>& words) {
    state::putU32(out, static_cast<std::uint32_t>(N * 8));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(words.data());
    out.insert(out.end(), bytes, bytes + N * 8);
}

// False when the length is not the map's or more than the stream holds.
template <std::size_t N>
bool readWords(state::SectionReader& in, std::array<std::uint64_t, N>& words) {
    const std::uint32_t length = in.readU32();
    if (!in.ok || length != N * 8 || length > in.remaining()) return false;
    std::memcpy(words.data(), in.data + in.position, N * 8);
    in.position += N * 8;
    return true;
}

}  // namespace

void RecordCanvas::write(std::vector<std::uint8_t>& out) const {
    static_assert(sizeof(stale_.bits()) == kMapBytes && sizeof(stale_.summary()) == kSummaryBytes);
    putWords(out, stale_.bits());
    putWords(out, stale_.summary());
    state::putU32(out, static_cast<std::uint32_t>(pageX_));
    state::putU32(out, static_cast<std::uint32_t>(pageY_));
    state::putBool(out, depthNotZero_);
    state::putBool(out, texDisable_);
}

bool RecordCanvas::read(state::SectionReader& in) {
    if (!readWords(in, stale_.bits()) || !readWords(in, stale_.summary())) return false;
    pageX_ = static_cast<std::int32_t>(in.readU32());
    pageY_ = static_cast<std::int32_t>(in.readU32());
    depthNotZero_ = in.readU8() != 0;
    texDisable_ = in.readU8() != 0;
    stale_.recomputeBox();
    return in.ok;
}

void RecordTap::saveState(std::vector<std::uint8_t>& out) const {
    state::putU64(out, record_.sequence);
    state::putU64(out, nextSequence_);
    const bool withRecord = inStep_ && phase_ == Phase::Command && wordCount_ == 0 && record_.complete;
    state::putBool(out, withRecord);
    if (!withRecord) return;
    record_.write(out);
    canvas_.write(out);
}

bool RecordTap::loadState(state::SectionReader& in, RecordTapState& holder, std::string& error,
                          gpu::RecordForm form) {
    holder.record.reset();
    holder.canvas = RecordCanvas{};
    holder.sequence = in.readU64();
    holder.nextSequence = in.readU64();
    if (!in.ok || holder.sequence >= holder.nextSequence) {
        error = "record tap: its sequences do not decode";
        return false;
    }
    const bool withRecord = in.readU8() != 0;
    if (!in.ok) {
        error = "record tap: the record in progress or its texture writes do not decode";
        return false;
    }
    if (!withRecord) return true;
    FrameRecord& record = holder.record.emplace();
    if (!record.read(in, error, form)) {
        holder.record.reset();
        return false;
    }
    if (record.sequence != holder.sequence || !holder.canvas.read(in)) {
        holder.record.reset();
        error = "record tap: the record in progress or its texture writes do not decode";
        return false;
    }
    return true;
}

void RecordTap::adoptState(RecordTapState& holder) {
    nextSequence_ = holder.nextSequence;
    if (holder.record && inStep_) {
        record_.swap(*holder.record);
        canvas_ = holder.canvas;
        return;
    }
    // The frame in progress at the saved point is presented as incomplete.
    record_.restart(holder.sequence, false);
}

}  // namespace psx::present
