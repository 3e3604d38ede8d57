/*
 * Turns the memory card's contents, open-file table and directory search into a state payload, and
 * decodes such a payload with checks. The write and read methods walk the same field order, so a
 * field added to one needs the same place in the other. Decoding fills a local section that is
 * handed back only at the end; a failed check sets the error text and returns nullopt instead.
 */
#include "state/card_section.hpp"

#include <algorithm>
#include <cstring>
#include <span>

#include "state/payload_codec.hpp"
#include "support/log.hpp"

namespace psx::state {

using vantor::log::safe_format;

void CardSection::write(std::vector<std::uint8_t>& out) const {
    out.push_back(kDeviceLayout);
    putArray(out, image);
    putU32(out, kDescriptors);
    for (const Descriptor& d : descriptors) {
        out.push_back(d.inUse != 0 ? 1 : 0);
        for (std::uint32_t word : {d.frame, d.position, d.size}) putU32(out, word);
    }
    // The scan stops one short of the slot, so length is at most 63 and the stored count, which
    // includes the terminator, at most 64, the largest read accepts. For the pattern BU* the
    // length is 3, the count 4, and three characters and a zero follow.
    const std::size_t length = strnlen(pattern.data(), pattern.size() - 1);
    putU32(out, static_cast<std::uint32_t>(length + 1));
    out.insert(out.end(), pattern.begin(), pattern.begin() + length);
    out.push_back(0);
    putU32(out, cursor);
}

std::optional<CardSection> CardSection::read(SectionReader& in, std::string& error) {
    if (!in.expectLayout("card", kDeviceLayout, error)) return std::nullopt;
    CardSection section;
    if (!in.viewBlob(section.image) || section.image.size() != kImageBytes) {
        error = safe_format("the card section carries {} bytes of card image; {} were needed",
                            in.ok ? section.image.size() : 0, kImageBytes);
        return std::nullopt;
    }
    const std::uint32_t count = in.readU32();
    if (!in.ok || count != kDescriptors) {
        error = safe_format("the card section declares {} descriptors; this build has {}", count, kDescriptors);
        return std::nullopt;
    }
    for (std::size_t slot = 0; slot < section.descriptors.size(); ++slot) {
        Descriptor& d = section.descriptors[slot];
        // Any non-zero byte becomes 1. A descriptor not in use may carry any frame number, since
        // the range check below applies to open ones.
        d.inUse = in.readU8() != 0 ? 1 : 0;
        d.frame = in.readU32();
        d.position = in.readU32();
        d.size = in.readU32();
        if (!in.ok) {
            error = "the card section's descriptor table did not decode";
            return std::nullopt;
        }
        // The file services read and write the open file through its directory frame.
        if (d.inUse != 0 && (d.frame < kFirstDirectoryFrame || d.frame > kLastDirectoryFrame)) {
            error = safe_format("the card section's descriptor {} names directory frame {}, outside {}..{}", slot,
                                d.frame, kFirstDirectoryFrame, kLastDirectoryFrame);
            return std::nullopt;
        }
    }
    const std::uint32_t length = in.readU32();
    if (!in.ok || length < 1 || length > kPatternSlot) {
        error = safe_format("the card section's enumeration cursor names a {}-byte pattern; this build's slot is {}",
                            length, kPatternSlot);
        return std::nullopt;
    }
    // The memcpy below takes bytes straight from the payload, past the reader's own checks, so the
    // room is tested first and the position moved by hand.
    if (in.remaining() < length) {
        error = "the card section's enumeration pattern did not decode";
        return std::nullopt;
    }
    std::memcpy(section.pattern.data(), in.data + in.position, length);
    in.position += length;
    // A 64-byte pattern may arrive without a terminator; this zero keeps later string scans inside
    // the slot.
    section.pattern.back() = 0;
    section.cursor = in.readU32();
    if (!in.ok) {
        error = "the card section did not decode to its end";
        return std::nullopt;
    }
    return section;
}

}  // namespace psx::state
