// The BIOS file calls on the card device: a file is the one block that its directory frame
// describes, and a guest handle is a slot of the card image.

#include <algorithm>
#include <format>
#include <optional>

#include "hle/bios_hle.hpp"
#include "host/card/bios_card_services.hpp"
#include "host/card/card_calls.hpp"
#include "machine/game_hardware.hpp"
#include "support/log.hpp"

namespace psx::host::card_calls {

namespace {

using vantor::log::kDebug;
using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::logf;

constexpr std::string_view kChannel = "card";
constexpr std::uint32_t kFirstCardHandle = 3;
constexpr std::uint32_t kCreateMode = 0x200;
constexpr std::uint32_t kFailed = 0xFFFFFFFF;
// What one write to the guest's standard output or error logs at most: the line is gathered in
// host memory, and the guest names the count.
constexpr std::uint32_t kGuestOutputLimit = 4096;

// The slot of an open card file handle, else null.
GuestFileSlot* openSlot(CardImage& card, std::uint32_t handle) {
    if (handle < kFirstCardHandle || handle >= CardImage::kSlotCount) return nullptr;
    GuestFileSlot& slot = card.slots[handle];
    return slot.open != 0 ? &slot : nullptr;
}

// The directory frame in use whose file has the name, or none.
std::optional<std::uint32_t> findFile(CardImage& card, std::string_view name) {
    for (std::uint32_t k = 1; k <= card::kDirectoryFrames; ++k) {
        card::Frame frame;
        if (card.readFrame(k, frame) && card::inUse(frame) && card::storedName(frame) == name) return k;
    }
    return std::nullopt;
}

enum class Direction : bool { ToGuest, ToCard };

// Moves the call's bytes between guest memory and the file at the slot's position, then moves the
// position on by the whole count. Only the bytes that lie in the file's own block move: one
// further on would be another file's. True when every byte moved and every frame was read and
// written.
bool transfer(const Call& call, GuestFileSlot& slot, Direction direction) {
    const std::uint32_t start = static_cast<std::uint32_t>(slot.position);
    const std::uint32_t block = static_cast<std::uint32_t>(slot.block);
    const std::uint32_t guest = call.a1;
    const std::uint32_t count = call.a2;
    const bool toCard = direction == Direction::ToCard;
    bool succeeded = true;
    std::uint64_t moved = 0;
    card::Frame buffer{};
    std::optional<std::uint32_t> buffered;
    bool bufferRead = false;
    const auto writeBack = [&] {
        if (toCard && buffered && bufferRead) succeeded &= call.card.writeFrame(*buffered, buffer);
    };
    for (std::uint32_t position = 0; position < card::kFileBytes; ++position) {
        // The call's byte i names position start + i, in the guest's wrapping arithmetic.
        const std::uint32_t i = position - start;
        if (i >= count) continue;
        ++moved;
        const std::uint32_t frame = card::dataFrame(block, position);
        if (frame != buffered) {
            writeBack();
            bufferRead = call.card.readFrame(frame, buffer);
            succeeded &= bufferRead;
            buffered = frame;
        }
        std::uint8_t& byte = buffer[position % card::kFrameBytes];
        if (toCard) byte = call.core.read8(guest + i);
        else call.core.write8(guest + i, byte, kStore);
    }
    writeBack();
    // One replace of the card file for the whole call, however many frames it changed.
    if (toCard) succeeded &= call.card.flush();
    slot.position = static_cast<std::int32_t>(start + count);
    return succeeded && moved == count;
}

// A read or write on a card file handle: the bytes move, then the line and the card events.
void fileTransfer(const Call& call, Direction direction) {
    const std::uint32_t handle = call.a0;
    const bool toCard = direction == Direction::ToCard;
    GuestFileSlot* slot = openSlot(call.card, handle);
    if (slot == nullptr) {
        logf(toCard ? kError : kDebug, kChannel, "{} on fd {}, not an open card file: -1", toCard ? "write" : "read",
             handle);
        return call.answer(kFailed);
    }
    const bool succeeded = transfer(call, *slot, direction);
    call.answer(0);
    logf(kDebug, kChannel, "{} fd={} {} 0x{:08X} len={} (pos now {}) {}", toCard ? "write" : "read ", handle,
         toCard ? "<-" : "->", call.a1, call.a2, slot->position, succeeded ? "-> IOEND" : "-> ERROR");
    deliverCardEvents(call.core, succeeded);
}

void guestOutput(const Call& call, std::uint32_t handle) {
    const std::uint32_t count = call.a2;
    const std::uint32_t shown = std::min(count, kGuestOutputLimit);
    std::string text;
    text.reserve(shown);
    for (std::uint32_t i = 0; i < shown; ++i) text += static_cast<char>(call.core.read8(call.a1 + i));
    if (shown < count) text += std::format(" [… {} more byte(s) not shown]", count - shown);
    if (handle == 1) logf(kInfo, "guest-stdout", "{}", text);
    else logf(kError, "guest-stderr", "{}", text);
    call.answer(count);
}

}  // namespace

void openFile(const Call& call) {
    const std::string passed = guestString(call.core, call.a0);
    const std::string_view name = withoutDevice(passed);
    const std::uint32_t mode = call.a1;
    std::optional<std::uint32_t> block = findFile(call.card, name);
    if (!block && (mode & kCreateMode) != 0) {
        const int created = call.card.createEntry(name, std::max(1u, mode >> 16) * card::kFileBytes);
        if (created >= 0) block = static_cast<std::uint32_t>(created);
    }
    if (!block) {
        call.answer(kFailed);
        logf(kDebug, kChannel, "open '{}' mode={:X} -> FAIL", passed, mode);
        return;
    }
    card::Frame directory;
    call.card.readFrame(*block, directory);
    std::int32_t handle = -1;
    for (std::uint32_t h = kFirstCardHandle; h < CardImage::kSlotCount; ++h) {
        GuestFileSlot& slot = call.card.slots[h];
        if (slot.open != 0) continue;
        slot = {1, static_cast<std::int32_t>(*block), 0, static_cast<std::int32_t>(card::storedSize(directory))};
        handle = static_cast<std::int32_t>(h);
        break;
    }
    call.answer(static_cast<std::uint32_t>(handle));
    logf(kDebug, kChannel, "open '{}' mode={:X} -> fd={} block={}", passed, mode, handle, *block);
}

void seekFile(const Call& call) {
    const std::uint32_t handle = call.a0;
    if (handle < kFirstCardHandle) return call.answer(0);
    GuestFileSlot* slot = openSlot(call.card, handle);
    if (slot == nullptr) return call.answer(kFailed);
    const std::int32_t offset = static_cast<std::int32_t>(call.a1);
    const std::uint32_t whence = call.a2;
    const std::int32_t base = whence == 1 ? slot->position : whence == 2 ? slot->size : 0;
    slot->position = static_cast<std::int32_t>(static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(offset));
    call.answer(static_cast<std::uint32_t>(slot->position));
    logf(kDebug, kChannel, "lseek fd={} off={} whence={} -> pos={}", handle, offset, whence, slot->position);
}

void readFile(const Call& call) {
    if (call.a0 < kFirstCardHandle) return call.answer(0);
    fileTransfer(call, Direction::ToGuest);
}

void writeFile(const Call& call) {
    if (call.a0 == 1 || call.a0 == 2) return guestOutput(call, call.a0);
    fileTransfer(call, Direction::ToCard);
}

void closeFile(const Call& call) {
    const std::uint32_t handle = call.a0;
    if (handle < kFirstCardHandle) return call.answer(handle);
    logf(kDebug, kChannel, "close fd={}", handle);
    GuestFileSlot* slot = openSlot(call.card, handle);
    if (slot == nullptr) return call.answer(kFailed);
    slot->open = 0;
    call.answer(handle);
}

void firstFile(const Call& call) {
    const std::string passed = guestString(call.core, call.a0);
    name_guest_file(call.card, withoutDevice(passed), 1);
    if (call.core.game != nullptr) {
        if (auto* bios = dynamic_cast<hle::BiosHle*>(call.core.game->bios))
            bios->clearFileWords(bios->findDevice(kCardDevice));
    }
    const std::uint32_t found = call.card.scanDirectory(call.core, call.a1) ? call.a1 : 0;
    call.answer(found);
    deliverCardEvents(call.core, true);
    logf(kDebug, kChannel, "firstfile '{}' dirent=0x{:08X} -> 0x{:08X}", passed, call.a1, found);
}

void nextFile(const Call& call) {
    const std::uint32_t found = call.card.scanDirectory(call.core, call.a0) ? call.a0 : 0;
    call.answer(found);
    deliverCardEvents(call.core, true);
    logf(kDebug, kChannel, "nextfile dirent=0x{:08X} -> 0x{:08X}", call.a0, found);
}

void eraseFile(const Call& call) {
    const std::string passed = guestString(call.core, call.a0);
    const std::string_view name = withoutDevice(passed);
    const std::optional<std::uint32_t> block = findFile(call.card, name);
    if (!block) {
        call.answer(0);
        logf(kDebug, kChannel, "erase '{}' -> not found", name);
        return;
    }
    if (!call.card.writeFrame(*block, card::freeDirectoryFrame()) || !call.card.flush()) {
        call.answer(0);
        logf(kDebug, kChannel, "erase '{}' (block {}) -> FAILED, the file stays", name, *block);
        return;
    }
    // A handle left on the freed block would write into whichever file takes the block next.
    for (std::uint32_t h = kFirstCardHandle; h < CardImage::kSlotCount; ++h) {
        GuestFileSlot& slot = call.card.slots[h];
        if (slot.open == 0 || slot.block != static_cast<std::int32_t>(*block)) continue;
        slot.open = 0;
        logf(kDebug, kChannel, "close fd={} (its file was erased)", h);
    }
    call.answer(1);
    logf(kDebug, kChannel, "erase '{}' (block {}) -> ok", name, *block);
}

}  // namespace psx::host::card_calls
