// The directory search that firstfile starts and nextfile continues, the entry record it writes
// into guest memory, and the name patterns.

#include <gtest/gtest.h>

#include "tests/host/card_test_machine.hpp"

namespace {

using card_test::captureLog;
using card_test::CardMachine;
using card_test::kEntry;
using card_test::kName;
namespace card = psx::host::card;

// A star may match nothing, while a question mark needs one character, and the pattern has to
// cover the whole name. A star must also be able to give characters back: for *AB against AAB the
// first A tried is the wrong one. Case counts.
TEST(CardNamePattern, WildcardsMatchOneOrAnyRunOfCharacters) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"S?VE*", "SAVE0", true}, {"S?VE*", "SAVE", true},     {"SAVE", "SAVE0", false},  {"*0", "SAVE0", true},
        {"*", "", true},          {"", "", true},              {"", "A", false},          {"?", "", false},
        {"A**C", "ABBC", true},   {"A*B*C", "AxBxxBxC", true}, {"A*B", "AxxBx", false},   {"*AB", "AAB", true},
        {"save0", "SAVE0", false}, {"S*E0", "SAVE0E0", true},  {"*?", "", false},         {"A*", "BA", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx::host::card_name_matches(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
}

struct DirectorySearch : ::testing::Test {
    CardMachine m;

    void SetUp() override {
        // Files in directory frames 1 and 3: the one in between is erased again.
        ASSERT_EQ(m.open("bu00:SAVE0", 0x201), 3u);
        // Takes directory frame 2, which the deletion below frees again to leave a gap for the
        // searches.
        ASSERT_EQ(m.open("bu00:GONE", 0x201), 4u);
        // The upper half of the flags asks for two blocks, yet the file uses one directory frame,
        // 3.
        ASSERT_EQ(m.open("bu00:A_NAME_LONGER_THAN_NINETEEN", 0x20201), 5u);
        m.putString(kName, "bu00:GONE");
        ASSERT_EQ(m.b0(0x45, kName), 1u);
        // Drops the events of the setup calls, so that a test sees those of its own searches.
        m.takeEvents();
    }

    // The 40-byte record at the entry address, after filling it with a byte that shows what the
    // search left.
    void fillEntry() { m.putBytes(kEntry, std::vector<std::uint8_t>(40, 0xEE)); }
    // Little-endian size at byte 24 and block at byte 32, with zeros elsewhere. As fillEntry puts
    // 0xEE in all 40 bytes first, comparing the whole record shows that the search also clears the
    // gaps and the rest of the name field.
    std::vector<std::uint8_t> expectedEntry(std::string_view name, std::uint32_t size, std::uint32_t block) {
        std::vector<std::uint8_t> entry(40, 0);
        std::copy(name.begin(), name.end(), entry.begin());
        for (int i = 0; i < 4; ++i) {
            entry[24 + i] = static_cast<std::uint8_t>(size >> (8 * i));
            entry[32 + i] = static_cast<std::uint8_t>(block >> (8 * i));
        }
        return entry;
    }
};

TEST_F(DirectorySearch, FirstfileAndNextfileWalkTheMatchingEntries) {
    const std::uint32_t device = m.bios.findDevice("bu");
    ASSERT_NE(device, 0u);
    // Arbitrary nonzero values, so that the zeros read back after firstfile show that it cleared
    // both words.
    m.core.write32(device + 52, 0x1234, psx::InvalidationSource::Debugger);
    m.core.write32(device + 56, 0x5678, psx::InvalidationSource::Debugger);

    fillEntry();
    m.putString(kName, "bu00:*");
    std::string log = captureLog("card", [&] { EXPECT_EQ(m.b0(0x42, kName, kEntry), kEntry); });
    EXPECT_EQ(m.guestBytes(kEntry, 40), expectedEntry("SAVE0", 8192, 1));
    EXPECT_EQ(m.takeEvents(), "io-end");
    EXPECT_EQ(m.core.read32(device + 52), 0u);
    EXPECT_EQ(m.core.read32(device + 56), 0u);
    EXPECT_NE(log.find("[card] dir scan '*' -> 'SAVE0' (block 1, 8192 bytes)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[card] firstfile 'bu00:*' dirent=0x80060000 -> 0x80060000\n"), std::string::npos) << log;

    fillEntry();
    // nextfile receives just the entry address; pattern and cursor were stored in the card image
    // by firstfile.
    log = captureLog("card", [&] { EXPECT_EQ(m.b0(0x43, kEntry), kEntry); });
    // The name is cut to 19 characters, which leaves room for a terminator in 20 bytes. Frame 2 is
    // passed over because its file was erased.
    EXPECT_EQ(m.guestBytes(kEntry, 40), expectedEntry("A_NAME_LONGER_THAN_", 2 * 8192, 3));
    EXPECT_EQ(m.takeEvents(), "io-end");
    EXPECT_NE(log.find("[card] nextfile dirent=0x80060000 -> 0x80060000\n"), std::string::npos) << log;

    log = captureLog("card", [&] { EXPECT_EQ(m.b0(0x43, kEntry), 0u); });
    EXPECT_NE(log.find("[card] dir scan '*' -> no (further) match; 15 directory block(s) examined\n"), std::string::npos)
        << log;
    EXPECT_EQ(m.takeEvents(), "io-end");
    // The cursor only moves forward: nothing more until the next firstfile.
    EXPECT_EQ(m.b0(0x43, kEntry), 0u);
    // kName still holds bu00:*, and firstfile sets the cursor back to the start, so SAVE0 is found
    // again.
    EXPECT_EQ(m.b0(0x42, kName, kEntry), kEntry);
}

TEST_F(DirectorySearch, APatternSelectsItsNames) {
    m.putString(kName, "bu00:A*");
    EXPECT_EQ(m.b0(0x42, kName, kEntry), kEntry);
    EXPECT_EQ(m.core.read32(kEntry + 32), 3u);
    EXPECT_EQ(m.b0(0x43, kEntry), 0u);
    // A name without the device prefix is accepted too. SAVE finds nothing, because a pattern
    // without wildcards has to equal the whole name SAVE0.
    m.putString(kName, "SAVE");
    EXPECT_EQ(m.b0(0x42, kName, kEntry), 0u);
    // Three searches have run since the events were last taken, and a single io-end comes back: a
    // repeated event does not add up.
    EXPECT_EQ(m.takeEvents(), "io-end");
}

TEST_F(DirectorySearch, NoEntryAddressFindsNothingAndKeepsTheCursor) {
    m.putString(kName, "*");
    EXPECT_EQ(m.b0(0x42, kName, 0), 0u);
    // The pattern is stored and the cursor stands at the first frame even though nothing was
    // written, so the nextfile below finds SAVE0 there.
    EXPECT_EQ(m.image.cursor, 1);
    EXPECT_EQ(m.b0(0x43, kEntry), kEntry);
    EXPECT_EQ(m.core.read32(kEntry + 32), 1u);
}

TEST_F(DirectorySearch, TheStoredPatternIsCutTo63Characters) {
    const std::string pattern = std::string(70, 'P');
    m.putString(kName, "bu00:" + pattern);
    EXPECT_EQ(m.b0(0x42, kName, kEntry), 0u);
    // Reading the stored pattern as a C string relies on a terminator after the 63 characters.
    EXPECT_EQ(std::string(m.image.pattern.data()), pattern.substr(0, 63));
    // Replaces both the pattern and the cursor, so the search continues from frame 1 without a
    // firstfile.
    psx::host::name_guest_file(m.image, "SAVE?", 1);
    EXPECT_EQ(m.b0(0x43, kEntry), kEntry);
    EXPECT_EQ(m.core.read32(kEntry + 32), 1u);
}

// A restored search may start anywhere: nothing before the first directory frame can match, and
// the search starts there at once.
TEST_F(DirectorySearch, ASearchFromBeforeTheDirectoryStartsAtItsFirstFrame) {
    psx::host::name_guest_file(m.image, "*", -5);
    const std::string log = captureLog("", [&] { EXPECT_EQ(m.b0(0x43, kEntry), kEntry); });
    EXPECT_EQ(m.core.read32(kEntry + 32), 1u);
    // Expects the search to move straight to frame 1 instead of trying the frames from -5 upwards.
    EXPECT_EQ(log.find("refusing"), std::string::npos) << log;
}

TEST_F(DirectorySearch, ANewFileTakesTheFirstFreeDirectoryFrame) {
    // The frame of the erased file is used first. The size is stored as given, 100 bytes, and not
    // rounded up to a block.
    EXPECT_EQ(m.image.createEntry("THIRD", 100), 2);
    EXPECT_EQ(card::storedSize(m.frame(2)), 100u);
    // Frame 3 still belongs to the long name, so the free frames run from 4 to 15; once they are
    // taken, a new entry is refused with -1.
    for (int k = 4; k <= 15; ++k) EXPECT_EQ(m.image.createEntry("MORE", 1), k);
    EXPECT_EQ(m.image.createEntry("FULL", 1), -1);
}

}  // namespace
