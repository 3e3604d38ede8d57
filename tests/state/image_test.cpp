// The "PSXSTATE" container: what the writer lays down and refuses, and the reader's checks, each
// with its message.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/section_reader.hpp"
#include "state/image.hpp"

namespace {

using psx::state::ImageReader;
using psx::state::ImageWriter;
using Bytes = std::vector<std::uint8_t>;

Bytes header(std::uint32_t version, std::uint32_t count) {
    Bytes out{'P', 'S', 'X', 'S', 'T', 'A', 'T', 'E'};
    psx::state::putU32(out, version);
    psx::state::putU32(out, count);
    return out;
}

// A section header with any name field and length word, then the payload bytes given.
void section(Bytes& out, std::string_view name, std::uint32_t length, std::size_t payload) {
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
    Bytes expected = header(1, 1);
    section(expected, "cpu", 3, 0);
    expected.insert(expected.end(), payload.begin(), payload.end());
    EXPECT_EQ(writer.bytes, expected);
    EXPECT_FALSE(writer.append("cpu", Bytes{9}));
    EXPECT_EQ(writer.bytes, expected);
    ASSERT_TRUE(writer.append("ram", {}));
    EXPECT_EQ(writer.bytes[12], 2) << "the count follows every append";
}

TEST(ImageWriter, NamesOfOneTo31CharactersAreTaken) {
    ImageWriter writer;
    EXPECT_FALSE(writer.append("", {}));
    EXPECT_FALSE(writer.append(std::string(32, 'n'), {}));
    EXPECT_TRUE(writer.bytes.empty()) << "a refused first append leaves no header either";
    EXPECT_TRUE(writer.append(std::string(31, 'n'), {}));
}

TEST(ImageReader, AWrittenImageParsesBackWithItsPayloadsAndJunkAfterIsIgnored) {
    ImageWriter writer;
    ASSERT_TRUE(writer.append("cpu", Bytes{7, 8}));
    ASSERT_TRUE(writer.append("ram", {}));
    Bytes bytes = writer.bytes;
    bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF});
    std::string error;
    const auto image = ImageReader::parse(bytes, error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->names, (std::vector<std::string>{"cpu", "ram"}));
    ASSERT_TRUE(image->find("cpu"));
    EXPECT_EQ(Bytes(image->find("cpu")->begin(), image->find("cpu")->end()), (Bytes{7, 8}));
    EXPECT_EQ(image->find("ram")->size(), 0u);
    EXPECT_FALSE(image->find("gte"));
}

struct Refusal {
    const char* what;
    Bytes bytes;
    const char* message;
};

Bytes withSections(std::uint32_t count, auto... add) {
    Bytes out = header(1, count);
    (add(out), ...);
    return out;
}

TEST(ImageReader, EveryFaultIsRefusedWithItsMessage) {
    const std::vector<Refusal> cases{
        {"15 bytes", Bytes(15, 0), "shorter than the 16-byte header"},
        {"magic", [] { Bytes b = header(1, 1); b[0] = 'Q'; return b; }(), "magic is not PSXSTATE"},
        {"version 2", header(2, 1), "format version 2, this build writes 1"},
        {"count 0", header(1, 0), "section count 0 outside 1..64"},
        {"count 65", header(1, 65), "section count 65 outside 1..64"},
        {"nothing behind the header", header(1, 1), "section 0 of 1 starts past the end of the image"},
        {"empty name", withSections(1, [](Bytes& b) { section(b, "", 0, 0); }), "section 0 has an empty name"},
        {"32-character name", withSections(1, [](Bytes& b) { section(b, std::string(32, 'c'), 0, 0); }),
         "unknown section 'cccccccccccccccccccccccccccccccc'"},
        {"foo", withSections(1, [](Bytes& b) { section(b, "foo", 0, 0); }), "unknown section 'foo'"},
        {"claims", withSections(1, [](Bytes& b) { section(b, "cpu", 300, 217); }),
         "section 'cpu' claims 300 bytes but only 217 remain"},
        {"twice", withSections(2, [](Bytes& b) { section(b, "ram", 0, 0); }, [](Bytes& b) { section(b, "ram", 0, 0); }),
         "section 'ram' appears twice"},
        {"second header cut", withSections(2, [](Bytes& b) { section(b, "cpu", 1, 1); b.resize(b.size() + 35); }),
         "section 1 of 2 starts past the end of the image"},
    };
    for (const Refusal& c : cases) {
        std::string error = "stale";
        EXPECT_FALSE(ImageReader::parse(c.bytes, error)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
    }
}

TEST(ImageReader, BytesAfterTheNameFieldsNulAreNotExamined) {
    Bytes bytes = withSections(1, [](Bytes& b) { section(b, "gte", 0, 0); });
    bytes[16 + 4] = 'x';  // after "gte" and its NUL
    std::string error;
    const auto image = ImageReader::parse(bytes, error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->names[0], "gte");
}

}  // namespace
