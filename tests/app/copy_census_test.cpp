// The copy census: its slot table, its dump text, and the whole path through the linker's
// wrapping in the guard probe, whose copies are counted per call site and dumped at exit.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/copy_census.hpp"
#include "guard_probe_run.hpp"

namespace {

using psx::host::CopyCensus;

// An array rather than a pointer, so that sizeof gives its length; the memory map test steps past
// the text with sizeof less one for the terminator.
constexpr char kHeaderTail[] =
    "# BLIND TO: compiler-inlined copies (no call to wrap), copies made INSIDE a shared object\n"
    "# (--wrap only rewrites references from this link), and anything outside the armed window.\n";

// Runs write() against memory streams and returns what it printed. With no map text the second
// stream is null, and the dump then has to do without map lines.
std::string written(const CopyCensus& census, const std::string& maps = "") {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    // The stream is opened for reading, so the text behind the const_cast is not written to.
    std::FILE* in = maps.empty() ? nullptr : fmemopen(const_cast<char*>(maps.data()), maps.size(), "r");
    census.write(out, in);
    if (in != nullptr) std::fclose(in);
    // open_memstream settles text and size when the stream is flushed or closed, so the close must
    // come before the string is built. The buffer then belongs to the caller, who frees it.
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

// The first `count` sites, from `from` up, whose probes start at `home`.
std::vector<std::uint64_t> sites_homed_at(int home, int count, std::uint64_t from = 1) {
    std::vector<std::uint64_t> sites;
    // Tries each number in turn and keeps those that hash to the wanted slot. The search starts at
    // 1 by default because an unused slot reads as site 0.
    for (std::uint64_t site = from; static_cast<int>(sites.size()) < count; ++site)
        if (CopyCensus::home_slot(site) == home) sites.push_back(site);
    return sites;
}

TEST(CopyCensusTable, CountsPerSiteInSlotOrderWithTotals) {
    auto census = std::make_unique<CopyCensus>();
    const std::uint64_t low = sites_homed_at(7, 1)[0];
    const std::uint64_t high = sites_homed_at(3000, 1)[0];
    // The site with the higher slot is counted first, so a dump in order of arrival would put 3000
    // before 7 and fail. The totals are four calls and 100 + 8 + 0 + 8 = 116 bytes.
    census->count(high, 100);
    census->count(low, 8);
    census->count(high, 0);  // a copy of nothing is still a call
    census->count(low, 8);
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "# memcensus calls=4 bytes=116 sites=2/4096 dropped_calls=0 dropped_bytes=0\n%s"
                  "%016llx 2 16\n%016llx 2 100\n",
                  kHeaderTail, static_cast<unsigned long long>(low), static_cast<unsigned long long>(high));
    EXPECT_EQ(written(*census), expected);
}

// Home slot 4095: the neighbourhood wraps to slot 0, and a 33rd site finds no slot.
TEST(CopyCensusTable, ASiteWhoseNeighbourhoodIsFullIsCountedAsDropped) {
    auto census = std::make_unique<CopyCensus>();
    const std::vector<std::uint64_t> sites = sites_homed_at(4095, 33);
    // These 32 sites share one home and fill its whole neighbourhood: slot 4095 and then slots 0
    // to 30.
    for (std::size_t i = 0; i < 32; ++i) census->count(sites[i], 1);
    // The 33rd site is turned away both times, which gives two dropped calls and 40 + 2 = 42
    // dropped bytes.
    census->count(sites[32], 40);
    census->count(sites[32], 2);
    census->count(sites[0], 5);  // a site keeps its slot

    EXPECT_EQ(census->slots[4095].site.load(), sites[0]);
    // The first site had one call of 1 byte and then, with the table full around it, one of 5, so
    // its slot holds 2 calls and 6 bytes.
    EXPECT_EQ(census->slots[4095].calls.load(), 2u);
    EXPECT_EQ(census->slots[4095].bytes.load(), 6u);
    for (int slot = 0; slot < 31; ++slot) EXPECT_EQ(census->slots[slot].site.load(), sites[slot + 1]) << slot;
    // Slot 31 is free but lies one past the 32 slots a site homed at 4095 may use, so it stays
    // empty.
    EXPECT_EQ(census->slots[31].site.load(), 0u);
    EXPECT_EQ(census->droppedCalls.load(), 2u);
    EXPECT_EQ(census->droppedBytes.load(), 42u);
    // The totals include what was dropped: 32 + 2 + 1 = 35 calls, and 32 + 42 + 5 = 79 bytes.
    EXPECT_EQ(census->calls.load(), 35u);
    EXPECT_EQ(census->bytes.load(), 79u);
    EXPECT_TRUE(written(*census).starts_with(
        "# memcensus calls=35 bytes=79 sites=32/4096 dropped_calls=2 dropped_bytes=42\n"));
}

// Only executable ranges with a path whose range parses whole are listed.
TEST(CopyCensusTable, TheMemoryMapAddsExecutableRangesWithAPath) {
    // One row for each reason to keep or skip a range. The second row also has trailing blanks to
    // trim, the fourth has nothing but blanks where a path would be, and the fifth has a start
    // address that is valid hex up to the g.
    const std::string maps =
        "55d0c0a00000-55d0c0a21000 r--p 00000000 fd:01 1234   /opt/t/tandrel\n"
        "55d0c0a21000-55d0c0b40000 r-xp 00021000 fd:01 1234   /opt/t/tandrel  \n"
        "7f0000000000-7f0000001000 r-xp 00000000 00:00 0\n"
        "7f0000001000-7f0000002000 r-xp 00000000 00:00 0 \t \n"
        "7f00000g2000-7f0000003000 r-xp 00000000 fd:01 99 /lib/bad-start.so\n"
        "7f0000003000 r-xp 00000000 fd:01 99 /lib/no-dash.so\n"
        "7f0000004000-7f0000005000 rw 00000000 fd:01 99 /lib/short-perms.so\n"
        "7ffd1a000000-7ffd1a002000 r-xp 00000000 00:00 0      [vdso]\n"
        "7f1c2a000000-7f1c2a100000 r-xp 00028000 fd:01 77 /usr/lib/x86_64-linux-gnu/libc.so.6\n";
    // Nothing was counted in this census, so the map lines follow the header directly, with no
    // site rows between.
    const std::string text = written(CopyCensus{}, maps);
    EXPECT_EQ(text.substr(text.find(kHeaderTail) + sizeof kHeaderTail - 1),
              "# map 55d0c0a21000 55d0c0b40000 /opt/t/tandrel\n"
              "# map 7ffd1a000000 7ffd1a002000 [vdso]\n"
              "# map 7f1c2a000000 7f1c2a100000 /usr/lib/x86_64-linux-gnu/libc.so.6\n");
}

struct SiteRow {
    std::uint64_t site;
    std::uint64_t calls;
    std::uint64_t bytes;
};

struct Dump {
    std::string header;
    std::vector<SiteRow> rows;
    // Each pair is a start and an end, with the end itself outside the range.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> probeRanges;  // executable maps of the probe
    std::string text;
};

// Takes the first line as the header, then sorts the rest into map lines and site rows. Other
// lines that begin with # are passed over, and the full text is kept for failure messages.
Dump parse_dump(const std::string& text) {
    Dump dump;
    dump.text = text;
    std::istringstream lines(text);
    std::getline(lines, dump.header);
    for (std::string line; std::getline(lines, line);) {
        unsigned long long a = 0, b = 0, c = 0;
        char path[4096];
        // The width of 4095 leaves room for the terminator in path.
        if (line.starts_with("# map ") && std::sscanf(line.c_str(), "# map %llx %llx %4095s", &a, &b, path) == 3) {
            if (std::string_view(path).ends_with("/guard_probe")) dump.probeRanges.emplace_back(a, b);
        } else if (!line.starts_with("#") && std::sscanf(line.c_str(), "%16llx %llu %llu", &a, &b, &c) == 3) {
            dump.rows.push_back({a, b, c});
        }
    }
    return dump;
}

// Finds "name=" in the probe's output and reads the hex address after it. A name that was not
// printed gives 0, and row_in then looks among sites 1 to 1023.
std::uint64_t printed(const std::string& out, const std::string& name) {
    const std::size_t at = out.find(name + "=");
    return at == std::string::npos ? 0 : std::stoull(out.substr(at + name.size() + 1), nullptr, 16);
}

// The row of the copy made inside the small function at `function`: the first site after its
// start.
std::optional<SiteRow> row_in(const Dump& dump, std::uint64_t function) {
    std::optional<SiteRow> found;
    // Rows come in slot order, not address order, so all of them are looked at and the lowest site
    // within 1024 bytes of the start wins.
    for (const SiteRow& row : dump.rows)
        if (row.site > function && row.site < function + 1024 && (!found || row.site < found->site)) found = row;
    return found;
}

class CopyCensusRun : public testing::Test {
protected:
    guard_probe::Probe probe_;
};

TEST_F(CopyCensusRun, EveryWrappedCopyIsCountedAtItsCallSiteAndDumpedAtExit) {
    const std::string out = (probe_.dir() / "census.txt").string();
    const guard_probe::Outcome outcome =
        probe_.run({"census"}, {{"TANDREL_MEMCENSUS", "1"}, {"TANDREL_MEMCENSUS_OUT", out}});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const Dump dump = parse_dump(guard_probe::read_file(out));
    ASSERT_THAT(dump.text, testing::HasSubstr(kHeaderTail));

    struct Expected {
        const char* function;
        std::uint64_t calls;
        std::uint64_t bytes;
    };
    // The byte counts are calls times size: 3 calls of 34 bytes make 102, and 5 calls of 58 make
    // 290. The empty copy must still leave a row, with one call and no bytes.
    for (const Expected& e : {Expected{"copy_a", 3, 3 * 2 * 17}, Expected{"move_b", 5, 5 * 2 * 29},
                              Expected{"copy_empty", 1, 0}}) {
        const std::optional<SiteRow> row = row_in(dump, printed(outcome.out, e.function));
        ASSERT_TRUE(row.has_value()) << e.function << "\n" << dump.text;
        EXPECT_EQ(row->calls, e.calls) << e.function;
        EXPECT_EQ(row->bytes, e.bytes) << e.function;
        bool mapped = false;
        // Sites are run-time addresses, so they can be matched against the ranges the same dump
        // lists.
        for (const auto& [start, end] : dump.probeRanges) mapped = mapped || (row->site >= start && row->site < end);
        EXPECT_TRUE(mapped) << e.function << " is not inside an executable map of the probe\n" << dump.text;
    }

    // The dropped counts start at 1, so the zeros expected below can come from nothing but the
    // header.
    unsigned long long calls = 0, bytes = 0, droppedCalls = 1, droppedBytes = 1;
    int sites = 0, slots = 0;
    ASSERT_EQ(std::sscanf(dump.header.c_str(),
                          "# memcensus calls=%llu bytes=%llu sites=%d/%d dropped_calls=%llu dropped_bytes=%llu", &calls,
                          &bytes, &sites, &slots, &droppedCalls, &droppedBytes),
              6)
        << dump.header;
    EXPECT_EQ(sites, static_cast<int>(dump.rows.size()));
    EXPECT_EQ(slots, 4096);
    EXPECT_EQ(droppedCalls, 0u);
    EXPECT_EQ(droppedBytes, 0u);
    // With nothing dropped, the rows must add up to the totals in the header.
    std::uint64_t rowCalls = 0, rowBytes = 0;
    for (const SiteRow& row : dump.rows) rowCalls += row.calls, rowBytes += row.bytes;
    EXPECT_EQ(calls, rowCalls);
    EXPECT_EQ(bytes, rowBytes);
}

TEST_F(CopyCensusRun, WithoutAChosenPathTheDumpGoesToScratchRaw) {
    // The directory is made beforehand because the dump does not create one; the next test holds
    // it to that.
    std::filesystem::create_directories(probe_.dir() / "scratch/raw");
    const guard_probe::Outcome outcome = probe_.run({"census"}, {{"TANDREL_MEMCENSUS", "1"}});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_TRUE(guard_probe::read_file(probe_.dir() / "scratch/raw/memcensus.txt").starts_with("# memcensus calls="));
}

TEST_F(CopyCensusRun, NoDumpWhenTheCensusIsOffOrItsDirectoryIsMissing) {
    const std::filesystem::path chosen = probe_.dir() / "census.txt";
    const std::filesystem::path missing = probe_.dir() / "missing/census.txt";
    struct Case {
        const char* census;
        std::filesystem::path out;
    };
    // The first case has a usable path and the census off, the second has the census on and no
    // directory to write in.
    for (const Case& c : {Case{"0", chosen}, Case{"1", missing}}) {
        const guard_probe::Outcome outcome =
            probe_.run({"census"}, {{"TANDREL_MEMCENSUS", c.census}, {"TANDREL_MEMCENSUS_OUT", c.out.string()}});
        EXPECT_EQ(outcome.exitCode, 0) << c.out;
        // A dump that cannot be opened must not disturb the program: no message and a normal exit
        // code.
        EXPECT_EQ(outcome.err, "") << c.out;
        EXPECT_FALSE(std::filesystem::exists(c.out)) << c.out;
    }
    EXPECT_FALSE(std::filesystem::exists(missing.parent_path())) << "no directory is made for the dump";
}

}  // namespace
