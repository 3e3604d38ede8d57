// The PS-X EXE header checks: each refusal with its text, in the order they run, the edges of every
// rule, and the facts of the headers that pass.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "provision/psx_exe.hpp"
#include "tests/support_exe/psx_exe_writer.hpp"

namespace provision_test {
namespace {

using psx::host::parse_psx_exe;
using psx::host::ParsedExe;
using psx::host::PsxExeHeader;
using psx::testing::ExeLayout;
using psx::testing::makePsxExe;

// Checks parse_psx_exe with tables of headers, without a machine. Each row of the main table edits
// one valid layout; imageOf turns the row into file bytes, parseExact hands them to the parser,
// and the loop compares the refusal text. Rows that break two rules at once pin the order of the
// checks, so moving a check in the parser changes which text they get. Two further tests cover the
// values an accepted header yields and the header bytes that must have no influence.
constexpr std::string_view kSize = "PS-X EXE size must contain the 0x800-byte header and fit main RAM";
constexpr std::string_view kMagic = "invalid PS-X EXE magic";
// One text for several rules: the address and size must be multiples of 4, the size must not be 0,
// and the whole range must lie in RAM through one of its windows. A row that expects it does not
// tell which rule failed.
constexpr std::string_view kText = "PS-X EXE text must be aligned and fit contiguous main RAM";
// Reported only for text that could be placed in RAM, since the placement check runs first.
constexpr std::string_view kPayload = "truncated PS-X EXE text payload";
constexpr std::string_view kEntry = "PS-X EXE entry instruction must lie inside its loaded text";
constexpr std::string_view kGp = "PS-X EXE global pointer is not null or mapped main RAM";
// An offset alone gets its own text, while a bad sum of base and offset gets the next one.
constexpr std::string_view kNoBase = "PS-X EXE stack offset has no stack base";
constexpr std::string_view kStack = "PS-X EXE stack base plus offset must be aligned and inside main RAM";
// An accepted file has an empty refusal, and the main loop also uses this to decide whether a
// header must be present.
constexpr std::string_view kAccepted = "";

// A well-formed header: 0x100 bytes of text at 0x80010000, entered at its first word.
ExeLayout base() { return {.entry = 0x80010000, .gp = 0x80090000, .textAddress = 0x80010000, .padToSectors = false}; }

// Each call edits a fresh copy of the base layout, so rows cannot affect each other. An edit that
// moves only the text address leaves the entry behind; rows meant to pass must therefore move
// both.
template <typename Edit>
ExeLayout with(Edit edit) {
    ExeLayout layout = base();
    edit(layout);
    return layout;
}

struct Case {
    std::string_view what;
    ExeLayout layout;
    // Independent of the size the header declares. When a row leaves layout.textSize alone, the
    // writer takes the declared size from these bytes; setting it makes header and file disagree.
    std::size_t payload = 0x100;  // text bytes in the file
    std::string_view refusal;
    std::optional<std::size_t> length = std::nullopt;  // the file cut or extended to this many bytes
    // Must hold at least 8 characters, because imageOf copies that many without looking at the
    // length.
    std::string_view magic = "PS-X EXE";
};

std::vector<std::uint8_t> imageOf(const Case& c) {
    std::vector<std::uint8_t> text(c.payload);
    // The step of 7 gives 256 different bytes before the pattern repeats.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>(i * 7 + 1);
    std::vector<std::uint8_t> image = makePsxExe(c.layout, text);
    // Done before the magic is written, so a row can cut the file to any length and still get its
    // magic if 8 bytes remain. The rows here only shorten: to 0, 8 and 0x7FF bytes.
    if (c.length) image.resize(*c.length, 0x5A);
    // The guard keeps the copy inside the buffer for the empty file.
    if (image.size() >= 8) std::memcpy(image.data(), c.magic.data(), 8);
    return image;
}

// Parses from a heap block of exactly the image's length, so that the sanitizers see any read
// past its end.
ParsedExe parseExact(const std::vector<std::uint8_t>& image) {
    // An empty vector may have a null data pointer, so this case skips the copy and passes an
    // empty span.
    if (image.empty()) return parse_psx_exe({});
    // A vector shortened by resize keeps its old capacity, so a read past its size could land in
    // memory it still owns. The block is freed on return, so the result must not point into the
    // image.
    const auto exact = std::make_unique<std::uint8_t[]>(image.size());
    std::memcpy(exact.get(), image.data(), image.size());
    return parse_psx_exe({exact.get(), image.size()});
}

TEST(PsxExeParse, EachCheckRefusesWithItsTextAndTheFirstFailingCheckWins) {
    // Most rows come in pairs around a limit. A file of 0x800 + 0x200000 bytes passes and one byte
    // more is refused, even with only 8 bytes of text. Text at physical 0x10000 with size 0x1F0000
    // ends at 0x200000, exactly the end of RAM, and passes. The magic is compared with case, so
    // lower-case letters are refused.
    const std::vector<Case> cases = {
        {"the base image", base(), 0x100, kAccepted},
        // Size.
        {"an empty file", base(), 0x100, kSize, 0},
        {"eight bytes", base(), 0x100, kSize, 8},
        {"one byte short of the header", base(), 0x100, kSize, 0x7FF},
        {"the header alone, text size 0", with([](ExeLayout& l) { l.textSize = 0; }), 0, kText},
        {"the header alone, text size 4", with([](ExeLayout& l) { l.textSize = 4; }), 0, kPayload},
        {"header and 2 MiB", with([](ExeLayout& l) { l.textSize = 8; }), 0x200000, kAccepted},
        {"one byte past header and 2 MiB, small text", with([](ExeLayout& l) { l.textSize = 8; }), 0x200001, kSize},
        {"too long with a bad magic", base(), 0x200001, kSize, std::nullopt, "PS-X EXF"},
        // Magic.
        {"a bad magic", base(), 0x100, kMagic, std::nullopt, "ps-x exe"},
        {"a bad magic and a bad text address", with([](ExeLayout& l) { l.textAddress = 0x30000000; }), 0x100, kMagic,
         std::nullopt, "PS-X EXF"},
        // Text placement.
        {"text ending at the top of RAM", with([](ExeLayout& l) { l.textSize = 0x1F0000; }), 0x1F0000, kAccepted},
        {"text one byte past the top of RAM", with([](ExeLayout& l) { l.textSize = 0x1F0001; }), 0x1F0001, kText},
        {"text in KSEG1", with([](ExeLayout& l) { l.textAddress = l.entry = 0xA0010000; }), 0x100, kAccepted},
        {"text in KUSEG", with([](ExeLayout& l) { l.textAddress = l.entry = 0x00010000; }), 0x100, kAccepted},
        {"text at 0x20000000", with([](ExeLayout& l) { l.textAddress = l.entry = 0x20000000; }), 0x100, kText},
        {"text at 0x7FFFFFFC", with([](ExeLayout& l) { l.textAddress = l.entry = 0x7FFFFFFC; }), 0x100, kText},
        {"text at 0xC0000000", with([](ExeLayout& l) { l.textAddress = l.entry = 0xC0000000; }), 0x100, kText},
        {"text at 0xFFFFFF00", with([](ExeLayout& l) { l.textAddress = l.entry = 0xFFFFFF00; }), 0x100, kText},
        {"text at the end of RAM", with([](ExeLayout& l) { l.textAddress = l.entry = 0x80200000; }), 0x100, kText},
        {"text in a RAM window past RAM", with([](ExeLayout& l) { l.textAddress = l.entry = 0x9FE00000; }), 0x100,
         kText},
        {"text on the scratchpad", with([](ExeLayout& l) { l.textAddress = l.entry = 0x1F800000; }), 0x100, kText},
        {"text on the I/O registers", with([](ExeLayout& l) { l.textAddress = l.entry = 0x1F801070; }), 0x100, kText},
        {"the last word of RAM", with([](ExeLayout& l) { l.textAddress = l.entry = 0x801FFFFC; }), 4, kAccepted},
        {"an unaligned text address", with([](ExeLayout& l) { l.textAddress = 0x80010002; }), 0x100, kText},
        {"text size 3", with([](ExeLayout& l) { l.textSize = 3; }), 0x100, kText},
        {"text size 5", with([](ExeLayout& l) { l.textSize = 5; }), 0x100, kText},
        {"text size 0x102", with([](ExeLayout& l) { l.textSize = 0x102; }), 0x104, kText},
        {"text size 0xFFFFFFFF", with([](ExeLayout& l) { l.textSize = 0xFFFFFFFF; }), 0x100, kText},
        {"text size wrapping the physical end", with([](ExeLayout& l) { l.textSize = 0xFFF00000; }), 0x100, kText},
        {"a bad text address and a short payload", with([](ExeLayout& l) {
             // Two faults: the address is odd, and the header asks for 0x1000 bytes where the file
             // has 0x100. The placement text wins over the payload text.
             l.textAddress = 0x80010001;
             l.textSize = 0x1000;
         }),
         0x100, kText},
        // Payload.
        {"a payload one word short", with([](ExeLayout& l) { l.textSize = 0x104; }), 0x100, kPayload},
        {"a payload longer than the text", with([](ExeLayout& l) { l.textSize = 0x80; }), 0x100, kAccepted},
        {"a short payload and an entry outside", with([](ExeLayout& l) {
             // The declared 0x104 bytes are 4 more than the file holds, and the entry lies below
             // the text. The payload is checked first.
             l.textSize = 0x104;
             l.entry = 0x80000000;
         }),
         0x100, kPayload},
        // Entry.
        {"the entry at the text's last word", with([](ExeLayout& l) { l.entry = 0x800100FC; }), 0x100, kAccepted},
        {"the entry at the text's end", with([](ExeLayout& l) { l.entry = 0x80010100; }), 0x100, kEntry},
        {"the entry below the text", with([](ExeLayout& l) { l.entry = 0x8000FFFC; }), 0x100, kEntry},
        {"an unaligned entry", with([](ExeLayout& l) { l.entry = 0x80010002; }), 0x100, kEntry},
        {"the entry through KSEG1", with([](ExeLayout& l) { l.entry = 0xA0010040; }), 0x100, kAccepted},
        {"the entry through KUSEG", with([](ExeLayout& l) { l.entry = 0x00010040; }), 0x100, kAccepted},
        {"the entry outside the RAM windows", with([](ExeLayout& l) { l.entry = 0x20010040; }), 0x100, kEntry},
        {"the entry in KSEG2", with([](ExeLayout& l) { l.entry = 0xE0010040; }), 0x100, kEntry},
        {"text size 8 entered at its last word", with([](ExeLayout& l) {
             // Two words of text, 0x80010000 to 0x80010008. An entry at 0x80010004 still has its
             // whole instruction inside.
             l.textSize = 8;
             l.entry = 0x80010004;
         }),
         8, kAccepted},
        {"text size 8 entered past its end", with([](ExeLayout& l) {
             l.textSize = 8;
             // The first address after the 8 bytes. It is aligned and in RAM, so only the
             // exclusive end of the text rules it out.
             l.entry = 0x80010008;
         }),
         8, kEntry},
        {"a bad entry and a bad gp", with([](ExeLayout& l) {
             // Physical 0 is below the text at 0x10000, and the gp is outside the RAM windows too.
             // The entry is reported because it is checked before gp.
             l.entry = 0;
             l.gp = 0xFFFFFFFF;
         }),
         0x100, kEntry},
        // Global pointer.
        {"gp 0", with([](ExeLayout& l) { l.gp = 0; }), 0x100, kAccepted},
        {"gp at the last byte of RAM", with([](ExeLayout& l) { l.gp = 0x801FFFFF; }), 0x100, kAccepted},
        {"gp in KUSEG", with([](ExeLayout& l) { l.gp = 0x00001000; }), 0x100, kAccepted},
        {"gp at the end of RAM", with([](ExeLayout& l) { l.gp = 0x80200000; }), 0x100, kGp},
        {"gp on the scratchpad", with([](ExeLayout& l) { l.gp = 0x1F800000; }), 0x100, kGp},
        {"gp outside the RAM windows", with([](ExeLayout& l) { l.gp = 0x40000000; }), 0x100, kGp},
        {"gp in KSEG2", with([](ExeLayout& l) { l.gp = 0xC0000000; }), 0x100, kGp},
        {"a bad gp and a bad stack", with([](ExeLayout& l) {
             // The first address after RAM, together with an offset that has no base. The gp text
             // wins over the stack text. Unlike the other addresses gp has no alignment rule: the
             // row with 0x801FFFFF passes.
             l.gp = 0x80200000;
             l.stackOffset = 4;
         }),
         0x100, kGp},
        // Stack.
        {"no stack", base(), 0x100, kAccepted},
        {"an offset without a base", with([](ExeLayout& l) { l.stackOffset = 0x100; }), 0x100, kNoBase},
        {"a stack whose top is the end of RAM", with([](ExeLayout& l) {
             // The sum is 0x80200000. The top may equal the end of RAM, while gp and the text
             // address may not.
             l.stackBase = 0x801FFF00;
             l.stackOffset = 0x100;
         }),
         0x100, kAccepted},
        {"a stack whose top is past the end of RAM", with([](ExeLayout& l) {
             l.stackBase = 0x801FFF00;
             // The sum 0x80200004 is aligned, so this row fails on the range alone.
             l.stackOffset = 0x104;
         }),
         0x100, kStack},
        {"a base at the end of RAM", with([](ExeLayout& l) { l.stackBase = 0x80200000; }), 0x100, kAccepted},
        {"a base past the end of RAM", with([](ExeLayout& l) { l.stackBase = 0x80200004; }), 0x100, kStack},
        {"a KUSEG stack", with([](ExeLayout& l) {
             // The low window counts as RAM for a stack as well: the top is 0x00100010.
             l.stackBase = 0x00100000;
             l.stackOffset = 0x10;
         }),
         0x100, kAccepted},
        {"a KSEG1 stack", with([](ExeLayout& l) { l.stackBase = 0xA0100000; }), 0x100, kAccepted},
        {"a base outside the RAM windows", with([](ExeLayout& l) { l.stackBase = 0x20000000; }), 0x100, kStack},
        {"a base in KSEG2", with([](ExeLayout& l) {
             // In 32 bits 0xFFFFFFF0 + 0x10 wraps to 0, which would look like the start of RAM.
             // The row demands a refusal all the same, so testing the wrapped sum alone is not
             // enough.
             l.stackBase = 0xFFFFFFF0;
             l.stackOffset = 0x10;
         }),
         0x100, kStack},
        {"a base on the scratchpad", with([](ExeLayout& l) { l.stackBase = 0x1F800400; }), 0x100, kStack},
        {"an unaligned top", with([](ExeLayout& l) {
             l.stackBase = 0x80100000;
             // The base is aligned and the sum 0x80100002 is not.
             l.stackOffset = 2;
         }),
         0x100, kStack},
        {"an unaligned base with an aligned top", with([](ExeLayout& l) {
             // The sum is 0x80100004. Alignment is asked of the top alone, so a base that is off
             // by 2 passes when the offset makes up for it.
             l.stackBase = 0x80100002;
             l.stackOffset = 2;
         }),
         0x100, kAccepted},
        {"an offset of 4 GiB - 4", with([](ExeLayout& l) {
             l.stackBase = 0x80100000;
             // In 32 bits the sum wraps to 0x800FFFFC, an aligned address inside RAM just 4 below
             // the base. The offset must therefore be judged without wrapping.
             l.stackOffset = 0xFFFFFFFC;
         }),
         0x100, kStack},
    };
    for (const Case& c : cases) {
        const ParsedExe parsed = parseExact(imageOf(c));
        EXPECT_EQ(parsed.refusal, c.refusal) << c.what;
        // Ties the two results together: a header is present exactly when the refusal is empty.
        EXPECT_EQ(parsed.header.has_value(), c.refusal.empty()) << c.what;
    }
}

TEST(PsxExeParse, AnAcceptedHeaderCarriesItsNineFacts) {
    struct Accepted {
        ExeLayout layout;
        std::size_t payload;
        // The expected result. Fields a row leaves out must be 0 in the parsed header.
        PsxExeHeader header;
    };
    // The second row pads 0x30 bytes to a sector, so the size is 0x800 and the text ends at
    // 0x40800. The third declares 12 of its 0x40 bytes and ends at 0x2000C; with no offset its
    // stack top equals the base. Text start and end are physical, but the stack top keeps its
    // window. Designators must follow declaration order, which puts textSize after the stack
    // fields in ExeLayout and before them in PsxExeHeader.
    const std::vector<Accepted> cases = {
        {{.entry = 0x80010000, .gp = 0, .textAddress = 0x80010000, .textSize = 0x1F0000, .padToSectors = false},
         0x1F0000,
         {.entry = 0x80010000,
          .gp = 0,
          .textAddress = 0x80010000,
          .textSize = 0x1F0000,
          .textStart = 0x10000,
          .textEnd = 0x200000}},
        {{.entry = 0x00040010,
          .gp = 0x800A0000,
          .textAddress = 0xA0040000,
          .stackBase = 0x801FFF00,
          .stackOffset = 0x100},
         0x30,
         {.entry = 0x00040010,
          .gp = 0x800A0000,
          .textAddress = 0xA0040000,
          .textSize = 0x800,
          .stackBase = 0x801FFF00,
          .stackOffset = 0x100,
          .stackTop = 0x80200000,
          .textStart = 0x40000,
          .textEnd = 0x40800}},
        {{.entry = 0x80020004,
          .gp = 0x80030000,
          .textAddress = 0x80020000,
          .stackBase = 0x801E0000,
          .textSize = 12,
          .padToSectors = false},
         0x40,
         {.entry = 0x80020004,
          .gp = 0x80030000,
          .textAddress = 0x80020000,
          .textSize = 12,
          .stackBase = 0x801E0000,
          .stackTop = 0x801E0000,
          .textStart = 0x20000,
          .textEnd = 0x2000C}},
    };
    // Flattens the header to a vector, so a failure prints all nine numbers. A field added to the
    // header must be added here too, or this test will not compare it.
    const auto fields = [](const PsxExeHeader& h) {
        return std::vector<std::uint32_t>{h.entry,       h.gp,       h.textAddress, h.textSize, h.stackBase,
                                          h.stackOffset, h.stackTop, h.textStart,   h.textEnd};
    };
    for (const Accepted& c : cases) {
        // The image is a temporary that is gone after this statement, so the checks below rely on
        // the header being held by value.
        const ParsedExe parsed = parse_psx_exe(makePsxExe(c.layout, std::vector<std::uint8_t>(c.payload, 0x11)));
        ASSERT_TRUE(parsed.header.has_value()) << parsed.refusal;
        EXPECT_EQ(fields(*parsed.header), fields(c.header)) << std::hex << c.layout.textAddress;
        EXPECT_EQ(parsed.refusal, "");
    }
}

// Noise is written everywhere except the magic at 0x00, the four words from 0x10 and the two from
// 0x30. Those six words are the entry, gp, text address, text size, stack base and stack offset;
// the other three facts are computed from them.
TEST(PsxExeParse, EveryOtherHeaderByteIsIgnored) {
    const std::vector<std::uint8_t> clean = makePsxExe({.entry = 0x80010000,
                                                        .gp = 0x80090000,
                                                        .textAddress = 0x80010000,
                                                        .stackBase = 0x801FFF00,
                                                        .stackOffset = 0x10},
                                                       std::vector<std::uint8_t>(0x100, 0x22));
    std::vector<std::uint8_t> noisy = clean;
    // Each pair is a half-open range of file offsets. The last stops at 0x800, where the text
    // begins, so only header bytes change.
    for (const auto [from, to] : {std::pair{0x08, 0x10}, std::pair{0x20, 0x30}, std::pair{0x38, 0x800}})
        for (std::size_t i = from; i < static_cast<std::size_t>(to); ++i)
            noisy[i] = static_cast<std::uint8_t>(0xFF - i);
    const ParsedExe a = parse_psx_exe(clean);
    const ParsedExe b = parse_psx_exe(noisy);
    // Both must have parsed before they are dereferenced below. Both refusals are printed, since
    // either file could be the one that failed.
    ASSERT_TRUE(a.header && b.header) << a.refusal << b.refusal;
    // Compares the raw bytes of the two structs, so a field missing from the list in the test
    // above is still covered. This works while the struct has no padding, whose bytes need not
    // match.
    EXPECT_EQ(std::memcmp(&*a.header, &*b.header, sizeof(PsxExeHeader)), 0);
}

}  // namespace
}  // namespace provision_test
