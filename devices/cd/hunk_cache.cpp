/*
 * Serves decoded hunks from a fixed set of slots guarded by one mutex. A lookup returns a ready
 * slot, waits for one being decoded or decodes the hunk itself, then marks the hunks that follow
 * as Requested. Workers turn Requested slots into Decoding, read without the mutex, and publish
 * them as Ready, or as Free when the read fails. Only lookups give a slot a new hunk, and the
 * stamp of the latest lookup keeps its slots from being reused.
 */
#include "devices/cd/hunk_cache.hpp"

#include <libchdr/chd.h>

#include <system_error>

#include "devices/cd/chd_descriptor.hpp"
#include "support/log.hpp"

namespace psx::cd {

namespace {

// A slot's buffer never moves, so only the other three fields change hands.
void claim(HunkCache::Slot& slot, std::uint32_t hunk, std::uint64_t stamp, HunkCache::SlotState state) {
    slot.hunk = hunk;
    slot.stamp = stamp;
    slot.state = state;
}

}  // namespace

std::unique_ptr<HunkCache> HunkCache::create(chd_file* chd, int descriptor) {
    return std::make_unique<HunkCache>(chd, descriptor);
}

HunkCache::HunkCache(chd_file* handle, int fileDescriptor) : chd(handle), descriptor(fileDescriptor) {
    const chd_header* header = chd_get_header(chd);
    hunkBytes = header->hunkbytes;
    hunkCount = header->totalhunks;
    buffers = std::make_unique<std::uint8_t[]>(std::size_t{kSlotCount} * hunkBytes);
    for (int i = 0; i < kSlotCount; ++i) slots[i].buffer = buffers.get() + std::size_t(i) * hunkBytes;
    // Started last, because a worker reads the slots and their buffers at once.
    for (int i = 0; i < kWorkerCount; ++i) {
        // A worker that cannot start leaves its share to the lookups, as one that cannot open.
        try {
            workers[i] = std::thread(&HunkCache::workerMain, this, i);
        } catch (const std::system_error& e) {
            vantor::log::logf(vantor::log::kWarn, "disc", "hunk worker {} cannot start: {}; it decodes nothing ahead",
                              i, e.what());
        }
    }
}

HunkCache::~HunkCache() {
    {
        // Set under the mutex, so that a worker cannot miss it between testing the flag and going
        // to sleep.
        std::lock_guard lock(mutex);
        stopping = true;
    }
    workCondition.notify_all();
    for (std::thread& worker : workers)
        if (worker.joinable()) worker.join();
}

HunkCache::Slot* HunkCache::findSlot(std::uint32_t hunk) {
    // Free slots still hold an old hunk number, or 0 at first, so the number alone is no match.
    for (Slot& slot : slots)
        if (slot.state != SlotState::Free && slot.hunk == hunk) return &slot;
    return nullptr;
}

HunkCache::Slot* HunkCache::pickVictim(std::uint64_t current) {
    Slot* victim = nullptr;
    for (Slot& slot : slots) {
        // A decoding slot is being written without the mutex, and a slot with the current stamp is
        // this lookup's result or its read-ahead.
        if (slot.state == SlotState::Decoding || slot.stamp == current) continue;
        if (!victim || slot.stamp < victim->stamp) victim = &slot;
    }
    return victim;
}

void HunkCache::requestReadAhead(std::uint32_t hunk) {
    bool requested = false;
    for (std::uint64_t next = std::uint64_t{hunk} + 1; next <= std::uint64_t{hunk} + kReadAhead && next < hunkCount;
         ++next) {
        const auto ahead = static_cast<std::uint32_t>(next);
        if (Slot* held = findSlot(ahead)) {
            // The new stamp protects a hunk that is already held. After a lookup of 5 has
            // requested 6 to 17, a lookup of 6 restamps 7 to 17 and needs a slot only for 18.
            held->stamp = stampCounter;
            continue;
        }
        Slot* victim = pickVictim(stampCounter);
        if (!victim) break;
        claim(*victim, ahead, stampCounter, SlotState::Requested);
        requested = true;
    }
    if (requested) workCondition.notify_all();
}

HunkCache::Result HunkCache::lookup(std::uint32_t hunk) {
    std::unique_lock lock(mutex);
    const std::uint64_t current = ++stampCounter;
    Slot* slot = findSlot(hunk);
    bool hit = false;
    if (slot && slot->state == SlotState::Decoding) {
        Slot* decoding = slot;
        readyCondition.wait(lock, [decoding] { return decoding->state != SlotState::Decoding; });
        // A failed worker read leaves the slot Free; the lookup then decodes the hunk again
        // through its own handle.
        slot = decoding->state == SlotState::Ready && decoding->hunk == hunk ? decoding : nullptr;
    } else if (slot && slot->state == SlotState::Ready) {
        hit = true;
    }
    if (!slot || slot->state == SlotState::Requested) {
        if (!slot) {
            while (!(slot = pickVictim(stampCounter))) readyCondition.wait(lock);
        }
        // Marked Decoding before the mutex is released, so that no worker takes over a Requested
        // slot meanwhile.
        claim(*slot, hunk, current, SlotState::Decoding);
        lock.unlock();
        const chd_error error = chd_read(chd, hunk, slot->buffer);
        lock.lock();
        slot->state = error == CHDERR_NONE ? SlotState::Ready : SlotState::Free;
        readyCondition.notify_all();
        if (error != CHDERR_NONE) return {nullptr, false};
    }
    // Stamped before read-ahead picks its victims, which could otherwise reuse the buffer about to
    // be returned.
    slot->stamp = stampCounter;
    requestReadAhead(hunk);
    return {slot->buffer, hit};
}

void HunkCache::workerMain(int index) {
    chd_file* own = nullptr;
    if (openChdDescriptor(descriptor, &own) != CHDERR_NONE) {
        vantor::log::logf(vantor::log::kWarn, "disc",
                          "hunk worker {} cannot open descriptor {}; it decodes nothing ahead", index, descriptor);
        return;
    }
    std::unique_lock lock(mutex);
    for (;;) {
        Slot* newest = nullptr;
        for (Slot& slot : slots) {
            if (slot.state != SlotState::Requested) continue;
            // The latest lookup's requests go first, and among them the lowest hunk, the one
            // nearest to the hunk looked up.
            if (!newest || slot.stamp > newest->stamp || (slot.stamp == newest->stamp && slot.hunk < newest->hunk))
                newest = &slot;
        }
        if (stopping) break;
        if (!newest) {
            // The scan and this wait share one hold of the mutex, so no request slips in between;
            // after a wake the scan runs again.
            workCondition.wait(lock);
            continue;
        }
        newest->state = SlotState::Decoding;
        const std::uint32_t hunk = newest->hunk;
        std::uint8_t* buffer = newest->buffer;
        lock.unlock();
        const chd_error error = chd_read(own, hunk, buffer);
        lock.lock();
        newest->state = error == CHDERR_NONE ? SlotState::Ready : SlotState::Free;
        readyCondition.notify_all();
    }
    lock.unlock();
    chd_close(own);
}

std::array<HunkCache::Slot, HunkCache::kSlotCount> HunkCache::slotsSnapshot() const {
    std::lock_guard lock(mutex);
    return slots;
}

}  // namespace psx::cd
