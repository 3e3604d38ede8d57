#include "titles/orvik/render/guest_writer.hpp"

#include <cstdlib>

#include "machine/core.hpp"

namespace orvik {

namespace {

constexpr auto kSource = psx::InvalidationSource::MappedStore;

[[noreturn]] void badSize(std::string_view what, std::uint32_t size, std::uint32_t address) {
    vantor::log::logf(vantor::log::kError, "guest-writer", "a {}-byte {} at 0x{:08X} is not a guest access", size,
                      what, address);
    std::abort();
}

psx::PrecisePayload payloadOf(const VertexCompanion& c, std::uint32_t tag) {
    return {.x = c.x, .y = c.y, .depth = c.depth, .depthOffset = c.layer, .extra = c.w, .provenance = tag};
}

VertexCompanion companionOf(const psx::PrecisePayload& p) {
    return {.x = p.x, .y = p.y, .depth = p.depth, .layer = p.depthOffset, .w = p.extra};
}

}  // namespace

std::uint32_t GuestWriter::readWord(std::uint32_t address) const { return core_->read32(address); }

void GuestWriter::readGuest(std::uint32_t address, std::uint32_t& out, std::uint32_t size) const {
    switch (size) {
        case 1: out = core_->read8(address); return;
        case 2: out = core_->read16(address); return;
        case 4: out = core_->read32(address); return;
        default: badSize("read", size, address);
    }
}

void GuestWriter::readWords(std::uint32_t address, std::span<std::uint32_t> out) const {
    for (std::uint32_t& word : out) {
        word = core_->read32(address);
        address += 4;
    }
}

void GuestWriter::readShadows(std::uint32_t address, std::span<ShadowRecord> out) const {
    for (ShadowRecord& record : out) {
        const auto found = core_->preciseShadow.lookup(address, core_->read32(address));
        record = found ? ShadowRecord{companionOf(*found), 1} : ShadowRecord{};
        address += 4;
    }
}

std::uint32_t GuestWriter::sharedShadowTag(std::uint32_t address, std::span<const std::uint32_t> words) const {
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
    switch (size) {
        case 1: core_->write8(address, static_cast<std::uint8_t>(value), kSource); return;
        case 2: core_->write16(address, static_cast<std::uint16_t>(value), kSource); return;
        case 4: core_->write32(address, value, kSource); return;
        default: badSize("write", size, address);
    }
}

void GuestWriter::writeShadowed(std::uint32_t address, std::uint32_t value, const VertexCompanion& companion) const {
    // The store drops the word's old record; the set makes the new one valid.
    core_->write32(address, value, kSource);
    core_->preciseShadow.setWord(address, value, payloadOf(companion, core_->dispatchPc));
}

void GuestWriter::setLink(std::uint32_t packet, std::uint32_t next) const {
    write16(packet, static_cast<std::uint16_t>(next));
    write8(packet + 2, static_cast<std::uint8_t>(next >> 16));
}

std::uint32_t GuestWriter::appendToChain(std::uint32_t block, std::uint32_t first, std::uint32_t last) const {
    const std::uint32_t previous = readWord(block);
    write32(block, last);
    if (previous != 0)
        setLink(previous, first);
    else
        write32(block + 4, first);
    return previous;
}

std::uint64_t linkOverlayPacket(const GuestWriter& writer, std::uint32_t listWord, std::uint32_t packet) {
    const std::uint32_t block = writer.readWord(listWord);
    const std::uint32_t previous = writer.appendToChain(block, packet, packet);
    return std::uint64_t{block} | std::uint64_t{previous} << 32;
}

}  // namespace orvik
