// The "PSXSTATE" container: what the writer lays down and refuses, and the reader's checks, each
// with its message, for images with a check value and for the older ones without.

#include <gtest/gtest.h>

#include <cstring>
#include <format>
#include <string>
#include <vector>

#include "machine/section_reader.hpp"
#include "state/image.hpp"
#include "support/crc32c.hpp"

namespace {

using psx::state::ImageReader;
using psx::state::ImageWriter;
using Bytes = std::vector<std::uint8_t>;

// A header of either layout; the check value of version 2 is left 0, for the caller to set.
Bytes header(std::uint32_t version, std::uint32_t count) {
    // Magic at byte 0, version at 8, count at 12 and, in version 2 alone, the check value at 16.
    // Sections therefore start at 20 in version 2 and at 16 otherwise.
    Bytes out{'P', 'S', 'X', 'S', 'T', 'A', 'T', 'E'};
    psx::state::putU32(out, version);
    psx::state::putU32(out, count);
    if (version == 2) psx::state::putU32(out, 0);
    return out;
}

// Reads a little-endian word; the caller must keep at + 3 inside the bytes. The top byte is
// widened before its shift because a promoted int could not hold 0x80 or more shifted by 24.
std::uint32_t wordAt(const Bytes& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

// The CRC-32C of everything after a version 2 header, stored in it.
Bytes sealed(Bytes image) {
    // The image must hold at least the 20 header bytes. The check value lies outside the range it
    // covers, so sealing an already sealed image changes nothing, which the writer test relies on.
    const std::uint32_t crc = psx::host::crc32c(0, std::span<const std::uint8_t>(image).subspan(20));
    for (int i = 0; i < 4; ++i) image[16 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    return image;
}

// A section header with any name field and length word, then the payload bytes given.
void section(Bytes& out, std::string_view name, std::uint32_t length, std::size_t payload) {
    // The length word and the payload size are separate so that a case can claim more bytes than
    // it supplies. Growing the buffer with zeros pads the name with NULs; a 32-character name
    // fills the field and leaves none.
    const std::size_t at = out.size();
    out.resize(at + 32, 0);
    std::memcpy(out.data() + at, name.data(), std::min<std::size_t>(name.size(), 32));
    psx::state::putU32(out, length);
    out.resize(out.size() + payload, 0xA5);
}

TEST(ImageWriter, TheFirstSectionMakesAHeaderAndADuplicateChangesNothing) {
    ImageWriter writer;
    const Bytes payload{1, 2, 3};
    ASSERT_TRUE(writer.append("cpu", payload));
    Bytes expected = header(2, 1);
    // The helper would fill a payload with 0xA5, so it adds only the section header here and the
    // real bytes follow.
    section(expected, "cpu", 3, 0);
    expected.insert(expected.end(), payload.begin(), payload.end());
    expected = sealed(expected);
    EXPECT_EQ(writer.bytes, expected);
    EXPECT_FALSE(writer.append("cpu", Bytes{9}));
    EXPECT_EQ(writer.bytes, expected);
    ASSERT_TRUE(writer.append("ram", {}));
    // Byte 12 is the low byte of the count.
    EXPECT_EQ(writer.bytes[12], 2) << "the count follows every append";
    ASSERT_TRUE(writer.append("gte", Bytes{4, 5}));
    EXPECT_EQ(writer.bytes, sealed(writer.bytes)) << "the check value follows every append";
}

TEST(ImageWriter, NamesOfOneTo31CharactersAreTaken) {
    ImageWriter writer;
    EXPECT_FALSE(writer.append("", {}));
    // The name field is 32 bytes, and 31 characters are the most that leave room for a closing
    // NUL.
    EXPECT_FALSE(writer.append(std::string(32, 'n'), {}));
    EXPECT_TRUE(writer.bytes.empty()) << "a refused first append leaves no header either";
    EXPECT_TRUE(writer.append(std::string(31, 'n'), {}));
}

TEST(ImageReader, AWrittenImageParsesBackWithItsPayloadsAndJunkAfterIsIgnored) {
    ImageWriter writer;
    ASSERT_TRUE(writer.append("cpu", Bytes{7, 8}));
    ASSERT_TRUE(writer.append("ram", {}));
    Bytes bytes = writer.bytes;
    // The reader stops after the number of sections the header counts. Its check value must stop
    // there as well, or these three bytes would make the image look damaged.
    bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF});
    std::string error;
    const auto image = ImageReader::parse(bytes, error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->names, (std::vector<std::string>{"cpu", "ram"}));
    ASSERT_TRUE(image->find("cpu"));
    EXPECT_EQ(Bytes(image->find("cpu")->begin(), image->find("cpu")->end()), (Bytes{7, 8}));
    // An empty section is found with size 0, unlike a missing one, for which find gives nothing.
    EXPECT_EQ(image->find("ram")->size(), 0u);
    EXPECT_FALSE(image->find("gte"));
}

struct Refusal {
    const char* what;
    Bytes bytes;
    const char* message;
};

// Builds a header claiming the given count, then runs the adders from left to right. The count is
// not tied to the number of adders, and a version 2 check value stays 0.
Bytes withSections(std::uint32_t version, std::uint32_t count, auto... add) {
    Bytes out = header(version, count);
    (add(out), ...);
    return out;
}

// The faults of the layout, which are named before the check value is looked at.
TEST(ImageReader, EveryFaultIsRefusedWithItsMessage) {
    // In the version 2 pass the check value is left unset, so getting the layout message shows
    // that the layout is judged first.
    for (const std::uint32_t v : {1u, 2u}) {
        // In the last case 35 bytes follow the first section, one short of the 36 that a section
        // header takes.
        const std::vector<Refusal> cases{
            {"15 bytes", Bytes(15, 0), "shorter than the 16-byte header"},
            {"magic", [&] { Bytes b = header(v, 1); b[0] = 'Q'; return b; }(), "magic is not PSXSTATE"},
            {"version 0", header(0, 1), "format version 0, this build writes 2 and reads 1 and 2"},
            {"version 3", header(3, 1), "format version 3, this build writes 2 and reads 1 and 2"},
            {"count 0", header(v, 0), "section count 0 outside 1..64"},
            {"count 65", header(v, 65), "section count 65 outside 1..64"},
            {"nothing behind the header", header(v, 1), "section 0 of 1 starts past the end of the image"},
            {"empty name", withSections(v, 1, [](Bytes& b) { section(b, "", 0, 0); }), "section 0 has an empty name"},
            {"32-character name", withSections(v, 1, [](Bytes& b) { section(b, std::string(32, 'c'), 0, 0); }),
             "unknown section 'cccccccccccccccccccccccccccccccc'"},
            {"foo", withSections(v, 1, [](Bytes& b) { section(b, "foo", 0, 0); }), "unknown section 'foo'"},
            {"claims", withSections(v, 1, [](Bytes& b) { section(b, "cpu", 300, 217); }),
             "section 'cpu' claims 300 bytes but only 217 remain"},
            {"twice",
             withSections(v, 2, [](Bytes& b) { section(b, "ram", 0, 0); }, [](Bytes& b) { section(b, "ram", 0, 0); }),
             "section 'ram' appears twice"},
            {"second header cut",
             withSections(v, 2, [](Bytes& b) { section(b, "cpu", 1, 1); b.resize(b.size() + 35); }),
             "section 1 of 2 starts past the end of the image"},
        };
        for (const Refusal& c : cases) {
            // Text already in the string must be replaced, not added to.
            std::string error = "stale";
            EXPECT_FALSE(ImageReader::parse(c.bytes, error)) << c.what << ", version " << v;
            EXPECT_EQ(error, c.message) << c.what << ", version " << v;
        }
    }
    std::string error;
    // 19 bytes are enough to read the version but not the check value, so the message names the
    // longer header.
    Bytes cut = header(2, 1);
    cut.pop_back();
    EXPECT_FALSE(ImageReader::parse(cut, error));
    EXPECT_EQ(error, "shorter than the 20-byte header of format version 2");
}

// Every byte after the header takes part in the check value.
TEST(ImageReader, AnyFlippedByteOfTheSectionsIsRefusedAsDamage) {
    ImageWriter writer;
    ASSERT_TRUE(writer.append("cpu", Bytes{7, 8, 9}));
    ASSERT_TRUE(writer.append("ram", {}));
    ASSERT_TRUE(writer.append("title", Bytes(40, 0x3C)));
    std::string error;
    const auto image = ImageReader::parse(writer.bytes, error);
    ASSERT_TRUE(image) << error;
    // A flip in a name or a length word may break the layout first; one in a payload, or in a
    // name field after its NUL, breaks only the check value.
    const auto layoutKept = [&](std::size_t at) {
        for (const psx::state::ImageSection& section : image->sections) {
            // The offset points at the payload, which its 36-byte header precedes.
            const std::size_t start = section.offset - 36;
            // The NUL itself is left out, since flipping it would lengthen the name. For "cpu" the
            // bytes that count are 4 to 31 of the field.
            if (at > start + section.name.size() && at < start + 32) return true;
            if (at >= section.offset && at < section.offset + section.length) return true;
        }
        return false;
    };
    const std::uint32_t stored = wordAt(writer.bytes, 16);
    for (std::size_t at = 20; at < writer.bytes.size(); ++at) {
        // The lowest bit, the highest bit and all eight; none of the masks is 0, so the byte
        // always changes.
        for (const std::uint8_t flip : {0x01, 0x80, 0xFF}) {
            Bytes damaged = writer.bytes;
            damaged[at] ^= flip;
            ASSERT_FALSE(ImageReader::parse(damaged, error)) << "byte " << at << " ^ " << int(flip);
            // Elsewhere a flip may be reported as a layout error, so only the refusal is required.
            if (!layoutKept(at)) continue;
            // Nothing follows the last section here, so this covers the same bytes as the reader's
            // own calculation.
            const std::uint32_t found = psx::host::crc32c(0, std::span<const std::uint8_t>(damaged).subspan(20));
            EXPECT_EQ(error, std::format("the image is damaged: its sections give the check value {:08x}, its header "
                                         "says {:08x}",
                                         found, stored))
                << "byte " << at;
        }
    }
}

// An image written before the check value came, laid out by hand as that writer did.
TEST(ImageReader, AnImageWithoutACheckValueIsStillRead) {
    const Bytes old =
        withSections(1, 2, [](Bytes& b) { section(b, "cpu", 2, 2); }, [](Bytes& b) { section(b, "ram", 0, 0); });
    std::string error;
    const auto image = ImageReader::parse(old, error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->version, 1u);
    EXPECT_EQ(image->names, (std::vector<std::string>{"cpu", "ram"}));
    // The 16-byte header plus one section header gives 52; in version 2 it would be 56.
    EXPECT_EQ(image->sections[0].offset, 16u + 36u);
    EXPECT_EQ(Bytes(image->find("cpu")->begin(), image->find("cpu")->end()), (Bytes{0xA5, 0xA5}));
}

TEST(ImageReader, BytesAfterTheNameFieldsNulAreNotExamined) {
    Bytes bytes = withSections(1, 1, [](Bytes& b) { section(b, "gte", 0, 0); });
    // Version 1 carries no check value, so the byte can be changed without sealing the image
    // again.
    bytes[16 + 4] = 'x';  // after "gte" and its NUL
    std::string error;
    const auto image = ImageReader::parse(bytes, error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->names[0], "gte");
}

}  // namespace
