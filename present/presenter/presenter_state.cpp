// The presenter's part of a machine state: the two newest drawing records it holds, the current
// record, the sequence and lag bookkeeping and the undrawn writes. A load decodes everything
// into a staging copy first and takes it over only when the whole stream decoded, so a refused
// load leaves the presenter as it was.

#include <algorithm>

#include "machine/section_reader.hpp"
#include "present/presenter/frame_presenter.hpp"

namespace psx::present {

namespace {

constexpr std::size_t kSavedHeld = 2;
// Four 32-bit edges and one 64-bit sequence, 24 bytes a write. The type is 64 bits wide so that
// multiplying it by any 32-bit count cannot wrap.
constexpr std::uint64_t kUndrawnWriteBytes = 4 * 4 + 8;

// The value takes its place in the stream even when the flag is clear, as zero, so the layout
// stays fixed and a leftover value behind a clear flag never reaches the state.
void putFlagged(std::vector<std::uint8_t>& out, bool set, std::uint64_t value) {
    state::putBool(out, set);
    state::putU64(out, set ? value : 0);
}

// The value is read even when the flag is clear, to keep the reader in step with putFlagged.
std::uint64_t readFlagged(state::SectionReader& in, bool& set) {
    set = in.readU8() != 0;
    const std::uint64_t value = in.readU64();
    return set ? value : 0;
}

// What a held entry carries besides its record, which loadState stages in an array of its own.
struct StagedEntry {
    bool cut = false;
    bool continuous = false;
    std::uint64_t screenKey = 0;
};

}  // namespace

void FramePresenter::saveState(std::vector<std::uint8_t>& out) const {
    std::vector<const HeldRecord*> saved;
    for (const HeldRecord& entry : held)
        if (entry.frameRecord != nullptr) saved.push_back(&entry);
    // The held entries run from oldest to newest, so dropping from the front keeps the newest: of
    // four, the third and fourth stay.
    if (saved.size() > kSavedHeld) saved.erase(saved.begin(), saved.end() - kSavedHeld);

    out.push_back(static_cast<std::uint8_t>(saved.size()));
    for (const HeldRecord* entry : saved) {
        state::putBool(out, entry->cut);
        state::putBool(out, entry->continuous);
        state::putU64(out, entry->screenKey);
        entry->frameRecord->write(out);
    }
    // When the current record is the newest saved entry it is already in the stream, and the flag
    // alone stands for it. Otherwise it follows as a record of its own, an empty one if there is
    // no current record.
    const bool currentIsNewest = !saved.empty() && saved.back()->frameRecord == current;
    state::putBool(out, currentIsNewest);
    if (!currentIsNewest) (current != nullptr ? *current : FrameRecord{}).write(out);
    putFlagged(out, haveLastSeq, lastCommitSeq);
    putFlagged(out, lastShownValid, lastShownSeq);
    putFlagged(out, lagAnchorSet, static_cast<std::uint64_t>(lagAnchor));
    state::putU32(out, static_cast<std::uint32_t>(presentLag));
    state::putBool(out, cutPending);
    state::putBool(out, breakPending);
    state::putU32(out, static_cast<std::uint32_t>(undrawnWrites.size()));
    for (const UndrawnWrite& write : undrawnWrites) {
        for (const std::int32_t edge : {write.bounds.x0, write.bounds.y0, write.bounds.x1, write.bounds.y1})
            state::putU32(out, static_cast<std::uint32_t>(edge));
        state::putU64(out, write.seq);
    }
}

bool FramePresenter::loadState(state::SectionReader& in, std::string& error, gpu::RecordForm form) {
    const std::uint8_t count = in.readU8();
    if (!in.ok || count > kSavedHeld) {
        error = "presenter: its drawing record count does not decode";
        return false;
    }
    // Entry i goes into slot i and the current record, when it is not the newest entry, into
    // slot `count`.
    std::array<StagedEntry, kSavedHeld> entries;
    std::array<FrameRecord, kSavedHeld + 1> records;
    for (std::size_t i = 0; i < count; ++i) {
        // Braced initializers are evaluated from left to right, so these reads follow the order in
        // which saveState wrote the fields.
        entries[i] = {.cut = in.readU8() != 0, .continuous = in.readU8() != 0, .screenKey = in.readU64()};
        if (!records[i].read(in, error, form)) return false;
    }
    const bool currentIsNewest = in.readU8() != 0;
    // With no entries, held.back() would have no record and the current pointer would end up null.
    if (currentIsNewest && count == 0) {
        error = "presenter: the current record is held with no drawing record";
        return false;
    }
    if (!currentIsNewest && !records[count].read(in, error, form)) return false;

    bool haveSeq = false, shownValid = false, anchorSet = false;
    const std::uint64_t commitSeq = readFlagged(in, haveSeq);
    const std::uint64_t shownSeq = readFlagged(in, shownValid);
    const std::uint64_t anchor = readFlagged(in, anchorSet);
    if (!in.ok) {
        error = "presenter: its state is truncated";
        return false;
    }
    const std::uint32_t lag = in.readU32();
    const bool cut = in.readU8() != 0;
    const bool broken = in.readU8() != 0;
    const std::uint32_t writeCount = in.readU32();
    // Tested before the vector is sized, so a corrupt count cannot ask for a huge allocation: 1000
    // writes need 24000 bytes left. It also means the reads below cannot run short.
    if (!in.ok || writeCount * kUndrawnWriteBytes > in.remaining()) {
        error = "presenter: its undrawn writes do not decode";
        return false;
    }
    std::vector<UndrawnWrite> writes(writeCount);
    for (UndrawnWrite& write : writes) {
        for (std::int32_t* edge : {&write.bounds.x0, &write.bounds.y0, &write.bounds.x1, &write.bounds.y1})
            *edge = static_cast<std::int32_t>(in.readU32());
        write.seq = in.readU64();
    }

    // Nothing from here on can refuse the stream, so the presenter's own members may now change.
    held = {};
    for (std::size_t i = 0; i < count; ++i) {
        slots[i].swap(records[i]);
        // Entries are placed against the end, so held.back() is the newest. With one entry only
        // the last place is filled, and the places before it keep no record, which saveState
        // skips.
        held[kHeld - count + i] = {.frameRecord = &slots[i],
                                   .cut = entries[i].cut,
                                   .continuous = entries[i].continuous,
                                   .screenKey = entries[i].screenKey};
    }
    if (currentIsNewest) {
        current = held.back().frameRecord;
    } else {
        // The entries took slots 0 to count - 1, so this slot is free.
        slots[count].swap(records[count]);
        current = &slots[count];
    }
    haveLastSeq = haveSeq;
    lastCommitSeq = commitSeq;
    lastShownValid = shownValid;
    lastShownSeq = shownSeq;
    lagAnchorSet = anchorSet;
    lagAnchor = static_cast<std::int64_t>(anchor);
    presentLag = static_cast<std::int32_t>(lag);
    cutPending = cut;
    breakPending = broken;
    undrawnWrites = std::move(writes);
    // The stream carries no in-between picture, so none is shown after a load.
    inBetween = nullptr;
    finalInBetween = false;
    return true;
}

}  // namespace psx::present
