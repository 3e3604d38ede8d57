/*
 * Carries the native renderers' loads and stores to guest memory, which land in an overlay when
 * one is given and in the Core otherwise. A load the overlay cannot answer falls back to the Core.
 * Without an overlay, a word stored with a companion is also recorded in the Core's precise shadow
 * under the current dispatchPc. Runs go out as one bulk store when the Core accepts it, else as
 * single stores with the same result. Chain appends are built from these same loads and stores, so
 * they work on either destination.
 */
#include "titles/orvik/render/guest_writer.hpp"

#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "machine/core.hpp"
#include "machine/host_pointer.hpp"
#include "machine/shadowed_word.hpp"
#include "machine/store_run.hpp"
#include "titles/orvik/render/emit_memory.hpp"

namespace orvik {

namespace {

constexpr auto kSource = psx::InvalidationSource::MappedStore;

[[noreturn]] void badCompanions(std::uint32_t address) {
    vantor::log::logf(vantor::log::kError, "guest-writer",
                      "the companions of the run at 0x{:08X} are not in rising order inside it", address);
    std::abort();
}

[[noreturn]] void badSize(std::string_view what, std::uint32_t size, std::uint32_t address) {
    vantor::log::logf(vantor::log::kError, "guest-writer", "a {}-byte {} at 0x{:08X} is not a guest access", size, what,
                      address);
    std::abort();
}

// The layer travels as depthOffset and w as extra. companionOf undoes this mapping and drops the
// tag, so the two must change together.
psx::PrecisePayload payloadOf(const VertexCompanion& c, std::uint32_t tag) {
    return {.x = c.x, .y = c.y, .depth = c.depth, .depthOffset = c.layer, .extra = c.w, .provenance = tag};
}

VertexCompanion companionOf(const psx::PrecisePayload& p) {
    return {.x = p.x, .y = p.y, .depth = p.depth, .layer = p.depthOffset, .w = p.extra};
}

}  // namespace

// When the overlay read fails, all four bytes come from the Core; the two sources are not mixed
// within a word.
std::uint32_t GuestWriter::readOverlayWord(std::uint32_t address) const {
    std::array<std::uint8_t, 4> bytes{};
    if (overlay_->read(address, bytes)) return std::bit_cast<std::uint32_t>(bytes);
    return psx::loadGuestValue<std::uint32_t>(*core_, address);
}

std::uint8_t GuestWriter::readOverlayByte(std::uint32_t address) const {
    std::uint8_t byte = 0;
    if (overlay_->read(address, std::span(&byte, 1))) return byte;
    return psx::loadGuestValue<std::uint8_t>(*core_, address);
}

// Reads the Core even when there is an overlay, unlike readWord, so bytes stored only in the
// overlay are not seen here. Any size other than 1, 2 or 4 aborts.
void GuestWriter::readGuest(std::uint32_t address, std::uint32_t& out, std::uint32_t size) const {
    switch (size) {
        case 1:
            out = psx::loadGuestValue<std::uint8_t>(*core_, address);
            return;
        case 2:
            out = psx::loadGuestValue<std::uint16_t>(*core_, address);
            return;
        case 4:
            out = psx::loadGuestValue<std::uint32_t>(*core_, address);
            return;
        default:
            badSize("read", size, address);
    }
}

// One copy serves the whole span when the Core has a host pointer for it. With an overlay each
// word must go through readWord instead, since the overlay may answer some of the words and not
// others.
void GuestWriter::readWords(std::uint32_t address, std::span<std::uint32_t> out) const {
    if (overlay_ == nullptr) {
        const auto bytes = static_cast<std::uint32_t>(out.size_bytes());
        if (const std::uint8_t* host = psx::hostPointerOf(*core_, address, bytes)) {
            std::memcpy(out.data(), host, out.size_bytes());
            return;
        }
    }
    for (std::uint32_t& word : out) {
        word = readWord(address);
        address += 4;
    }
}

void GuestWriter::readShadows(std::uint32_t address, std::span<ShadowRecord> out) const {
    if (overlay_ != nullptr) {
        overlay_->readShadows(address, out);
        return;
    }
    for (ShadowRecord& record : out) {
        const auto found = core_->preciseShadow.lookup(address, readWord(address));
        record = found ? ShadowRecord{companionOf(*found), 1} : ShadowRecord{};
        address += 4;
    }
}

// Looks records up by the values passed in and does not read memory itself. Words without a record
// are passed over: tags A, none, A give A, while A, none, B give 0.
std::uint32_t GuestWriter::sharedShadowTag(std::uint32_t address, std::span<const std::uint32_t> words) const {
    if (overlay_ != nullptr) return 0;
    std::uint32_t tag = 0;
    bool seen = false;
    for (const std::uint32_t value : words) {
        const auto found = core_->preciseShadow.lookup(address, value);
        address += 4;
        if (!found) continue;
        if (seen && found->provenance != tag) return 0;
        tag = found->provenance;
        seen = true;
    }
    return tag;
}

void GuestWriter::write(std::uint32_t address, std::uint32_t value, std::uint32_t size) const {
    if (overlay_ != nullptr) {
        if (size != 1 && size != 2 && size != 4) badSize("write", size, address);
        // With the host's little-endian byte order the low byte comes first, so the first one or
        // two bytes are the low part of the value, as a narrow guest store needs.
        const auto bytes = std::bit_cast<std::array<std::uint8_t, 4>>(value);
        overlay_->write(address, std::span(bytes).first(size));
        return;
    }
    switch (size) {
        case 1:
            core_->write8(address, static_cast<std::uint8_t>(value), kSource);
            return;
        case 2:
            core_->write16(address, static_cast<std::uint16_t>(value), kSource);
            return;
        case 4:
            core_->write32(address, value, kSource);
            return;
        default:
            badSize("write", size, address);
    }
}

void GuestWriter::writeShadowed(std::uint32_t address, std::uint32_t value, const VertexCompanion& companion) const {
    if (overlay_ != nullptr) {
        overlay_->writeShadowed(address, value, companion);
        return;
    }
    psx::writeShadowedWord(*core_, address, value, payloadOf(companion, core_->dispatchPc), kSource);
}

// The companion indexes are checked before anything is stored. They must rise strictly and lie
// inside the run, because the word path below follows them with a single cursor: an index out of
// order or given twice would never match, and the companions after it would be lost.
void GuestWriter::writeRun(std::uint32_t address, std::span<const std::uint32_t> words,
                           std::span<const RunCompanion> companions) const {
    for (std::size_t i = 0; i < companions.size(); ++i)
        if (companions[i].index >= words.size() || (i > 0 && companions[i].index <= companions[i - 1].index))
            badCompanions(address);
    if (overlay_ == nullptr && psx::storeRun(*core_, address, words, kSource)) {
        // Each record takes the place of the one the store cleared, as the word path's would.
        const std::uint32_t tag = core_->dispatchPc;
        for (const RunCompanion& c : companions)
            core_->preciseShadow.setWord(address + 4 * c.index, words[c.index], payloadOf(c.companion, tag));
        return;
    }
    std::size_t next = 0;
    // With companions at 0 and 2 in a run of four, words 0 and 2 go through writeShadowed and
    // words 1 and 3 through write32.
    for (std::uint32_t i = 0; i < words.size(); ++i) {
        if (next < companions.size() && companions[next].index == i) {
            writeShadowed(address + 4 * i, words[i], companions[next++].companion);
        } else {
            write32(address + 4 * i, words[i]);
        }
    }
}

void GuestWriter::writeRun(std::uint32_t address, std::span<const std::uint16_t> halfwords) const {
    if (overlay_ == nullptr && psx::storeRun(*core_, address, halfwords, kSource)) return;
    for (std::uint32_t i = 0; i < halfwords.size(); ++i) write16(address + 2 * i, halfwords[i]);
}

// The link's three bytes in one store where the Core allows it, else as a halfword and a byte.
void GuestWriter::setLink(std::uint32_t packet, std::uint32_t next) const {
    // A next of 0x80012340 is stored as the bytes 40 23 01; its top byte is dropped, and the
    // packet's own fourth byte stays as it was.
    const std::array<std::uint8_t, 3> link{static_cast<std::uint8_t>(next), static_cast<std::uint8_t>(next >> 8),
                                           static_cast<std::uint8_t>(next >> 16)};
    if (overlay_ == nullptr && psx::storeRun(*core_, packet, std::span(link), kSource)) return;
    write16(packet, static_cast<std::uint16_t>(next));
    write8(packet + 2, static_cast<std::uint8_t>(next >> 16));
}

// The old tail must be read before it is overwritten, as it decides what happens next: a non-empty
// chain keeps its head and gets a link from the old tail, an empty one gets first as its head. The
// link of last is not touched, so the caller must have ended it already.
std::uint32_t GuestWriter::appendToChain(std::uint32_t block, std::uint32_t first, std::uint32_t last) const {
    const std::uint32_t previous = readWord(block);
    write32(block, last);
    if (previous != 0)
        setLink(previous, first);
    else
        write32(block + 4, first);
    return previous;
}

// The list word is followed once to reach the block. A single packet is both first and last of
// what is appended.
std::uint64_t linkOverlayPacket(const GuestWriter& writer, std::uint32_t listWord, std::uint32_t packet) {
    const std::uint32_t block = writer.readWord(listWord);
    const std::uint32_t previous = writer.appendToChain(block, packet, packet);
    return std::uint64_t{block} | std::uint64_t{previous} << 32;
}

}  // namespace orvik
