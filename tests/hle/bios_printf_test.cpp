// The kernel's formatted print and its output line: conversions parsed and formatted by the
// kernel itself, arguments from a1-a3 and then the guest stack, and a bounded output.

#include <gtest/gtest.h>

#include <string>

#include "bios_machine.hpp"
#include "hle/guest_printf.hpp"

namespace {

using bios_test::captureLog;
using bios_test::kData;

constexpr std::uint32_t kFormat = 0x80031000;
constexpr std::uint32_t kStack = 0x80032000;

struct PrintfFixture : testing::Test, bios_test::BiosMachine {
    // The "guest" line of one A0:0x3F print, without the log prefix.
    std::string print(std::string_view format, std::uint32_t a1 = 0, std::uint32_t a2 = 0, std::uint32_t a3 = 0) {
        putString(kFormat, format);
        core.regs[psx::kRegSp] = kStack;
        const std::string log = captureLog("guest", [&] { EXPECT_EQ(call('A', 0x3F, kFormat, a1, a2, a3), 0u); });
        return lineText(log);
    }

    static std::string lineText(const std::string& log) {
        const std::string tag = "[guest] ";
        const std::size_t at = log.find(tag);
        if (at == std::string::npos) return "<no line>";
        const std::size_t end = log.find('\n', at);
        return log.substr(at + tag.size(), end - at - tag.size());
    }
};

TEST_F(PrintfFixture, ConversionsOfTheKernelsFormattedPrint) {
    putString(kData, "ab");
    core.write32(kStack + 16, 255, psx::InvalidationSource::Debugger);
    EXPECT_EQ(print("%5d|%s|%c|%%|%x", 42, kData, 0x141), "   42|ab|A|%|ff");
}

TEST_F(PrintfFixture, FourthAndLaterArgumentsComeFromTheStack) {
    for (std::uint32_t i = 0; i < 3; ++i) core.write32(kStack + 16 + 4 * i, 4 + i, psx::InvalidationSource::Debugger);
    EXPECT_EQ(print("%d %d %d %d %d %d", 1, 2, 3), "1 2 3 4 5 6");
}

TEST_F(PrintfFixture, IntegerFlagsWidthsPrecisionsAndLengths) {
    struct Case {
        const char* format;
        std::uint32_t argument;
        const char* text;
    };
    const Case cases[] = {
        {"%d", 0xFFFFFFFF, "-1"},         {"%u", 0xFFFFFFFF, "4294967295"}, {"%i", 0x80000000, "-2147483648"},
        {"%-5d|", 7, "7    |"},           {"%05d", 0xFFFFFFF9, "-0007"},    {"%+d", 3, "+3"},
        {"% d", 3, " 3"},                 {"%.3d", 5, "005"},               {"%8.3x", 0xA, "     00a"},
        {"%#x", 0xBEEF, "0xbeef"},        {"%#X", 0xBEEF, "0XBEEF"},        {"%#x", 0, "0"},
        {"%o", 8, "10"},                  {"%#o", 8, "010"},                {"%.0d", 0, ""},
        {"%hd", 0x1FFFF, "-1"},           {"%hhu", 0x1FF, "255"},           {"%ld", 12, "12"},
        {"%lld", 12, "12"},               {"%08X", 0xC0DE, "0000C0DE"},     {"%p", 0x80010000, "0x80010000"},
        {"%.2f", 3, "3.00"},              {"%g", 42, "42"},                 {"%-6s|", kData, "ab|"},
        {"%5c|", 'z', "z|"},
    };
    putString(kData, "ab");
    for (const Case& c : cases) EXPECT_EQ(print(c.format, c.argument), c.text) << c.format;
}

// The format is guest data: nothing in it may reach the host's formatting, and a conversion
// the kernel cannot parse is printed as written without consuming an argument.
TEST_F(PrintfFixture, UnknownConversionsAreCopiedAsText) {
    EXPECT_EQ(print("%nd|%d", 5), "%nd|5");
    EXPECT_EQ(print("%n|%d", 5), "%d");  // the second "%" ends the conversion: whatever stood between is dropped
    EXPECT_EQ(print("%*d|%d", 7, 8), "%*d|7");
    EXPECT_EQ(print("%1$d|%d", 9), "%1$d|9");
    EXPECT_EQ(print("%ad|%d", 9), "%ad|9");
}

TEST_F(PrintfFixture, AnUnfinishedConversionEndsTheOutputWhereItsPercentStood) {
    EXPECT_EQ(print("ab%" + std::string(30, 'k') + "d"), "ab");
    EXPECT_EQ(print("ab%" + std::string(29, 'k') + "d"), "ab%" + std::string(29, 'k') + "d");  // unknown: as text
    EXPECT_EQ(print("ab%5"), "ab");
}

TEST_F(PrintfFixture, OutputStopsAt1023Characters) {
    EXPECT_EQ(print(std::string(1023, 'q')).size(), 1023u);
    EXPECT_EQ(print(std::string(1024, 'q')).size(), 1023u);
    EXPECT_EQ(print(std::string(1020, 'q') + "%d", 123456).size(), 1023u);
    EXPECT_EQ(print(std::string(1020, 'q') + "%1000d", 1).size(), 1023u);
}

TEST_F(PrintfFixture, StringArgumentsAreBoundedTo255Characters) {
    putString(kData, std::string(300, 's'));
    EXPECT_EQ(print("%s", kData), std::string(255, 's'));
}

TEST_F(PrintfFixture, OneTrailingNewlineIsDropped) {
    EXPECT_EQ(print("hi\n"), "hi");
    const std::string log = captureLog("guest", [&] {
        putString(kData, "a\nb\n\n");
        call('B', 0x3F, kData);
    });
    // The guest's own line breaks cannot start log lines: they are written as escapes.
    EXPECT_NE(log.find("[guest] a\\nb\\n\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("[guest] a\\nb\\n\\n"), std::string::npos) << log;
}

TEST(FormatConversion, WidthsCannotExceedTheOutput) {
    const std::optional<std::string> text = psx::hle::formatConversion("99999999999", 'd', 1);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 1023u);
}

}  // namespace
