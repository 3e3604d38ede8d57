// The tester's report and summary: the exact JSON document, its failure texts, JSON quoting, and
// the summary lines at teardown before the final write.

#include <gtest/gtest.h>

#include <filesystem>
#include <format>
#include <fstream>
#include <sstream>

#include "override_diff_machine.hpp"
#include "support/json_text.hpp"

namespace {

using namespace override_diff_test;
using Config = OverrideDifferential::Config;

// Binary mode keeps the bytes as they are on disk, so the exact comparison below means what it
// says. A path that cannot be opened yields an empty string, which then fails the expectation in
// the caller.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The document's opening, cut off just before "complete". That field reads false from arming until
// teardown, so the text around it is kept in two constants and each test can put in the value it
// expects.
constexpr std::string_view kHead =
    "{\n"
    "  \"schema\": \"tandrel.override-differential/1\",\n";
// These two texts are compared byte for byte, so rewording them in the tester means rewording them
// here too.
constexpr std::string_view kFixedTexts =
    "  \"compared\": \"MIPS O32 results and callee-saved registers (v0 v1 s0-s7 gp sp s8 ra; v0 v1 not for an "
    "override registered as NativeReturn::Void), the continuation pc, COP0 status, all 64 GTE registers, every "
    "main-RAM and scratchpad byte outside the dead-stack window below the entry sp, and the ordered log of device "
    "accesses and host services made through Core's memory API and guest dispatch\",\n"
    "  \"not_observed\": \"device or host state that a native override changes by calling a device model directly "
    "instead of through the Core memory API, and the caller-saved registers (at a0-a3 t0-t9 k0 k1 hi lo)\",\n";

// The selector string splits at the space into a name and an address. No guest call is made at
// all, so whatever is in the file was written when the tester was constructed.
TEST(OverrideDiffReport, ASelectorThatNothingDispatchesIsAFailureInAReportWrittenAtArming) {
    const std::string path = reportPath("nested/never/report");
    std::filesystem::remove_all(reportPath("nested"));
    DiffMachine m;
    machine_test::captureLog("", [&] {
        m.registry.setDifferentialTester(
            std::make_unique<OverrideDifferential>(m.core, Config::parse("never 0x8001FFF0", 3, 0, 512, path)));
    });
    // A name selector has no address and prints null, while a numeric one prints its address in
    // both fields. The three numbers given to Config::parse come back as first_calls 3, every_kth
    // 0 and dead_stack_bytes 512. Each selector without a sample adds its own line to "failures".
    EXPECT_EQ(readFile(path),
              std::string(kHead) + "  \"complete\": false,\n" + std::string(kFixedTexts) +
                  "  \"config\": {\"first_calls\": 3, \"every_kth\": 0, \"dead_stack_bytes\": 512},\n"
                  "  \"selectors\": [\n"
                  "    {\"selector\": \"never\", \"address\": null, \"keys_matched\": 0, \"sampled\": 0},\n"
                  "    {\"selector\": \"0x8001FFF0\", \"address\": \"0x8001FFF0\", \"keys_matched\": 0, \"sampled\": 0}\n"
                  "  ],\n"
                  "  \"keys\": [],\n"
                  "  \"failures\": [\n"
                  "    \"selector 'never' sampled 0 calls (0 installed override(s) matched it and were called)\",\n"
                  "    \"selector '0x8001FFF0' sampled 0 calls (0 installed override(s) matched it and were called)\"\n"
                  "  ]\n"
                  "}\n");
    // Replacing the tester with null ends it: that is when the summary is logged and the report is
    // written again, now as complete.
    const std::string log = machine_test::captureLog("", [&] { m.registry.setDifferentialTester(nullptr); });
    EXPECT_NE(readFile(path).find("  \"complete\": true,\n"), std::string::npos);
    EXPECT_NE(log.find("FAILED: selector 'never' sampled 0 calls"), std::string::npos) << log;
    EXPECT_NE(log.find("summary: 2 selector(s), 0 override key(s) called, 2 failure(s); report " + path), std::string::npos)
        << log;
}

// The guest routine only returns, so v0 keeps the 0 it had, and the native puts 1 there. That
// makes exactly one differing register and no differing memory.
TEST(OverrideDiffReport, AMismatchingKeyShowsItsFirstDifferenceAndFails) {
    const std::string path = reportPath("mismatch");
    DiffMachine m;
    m.loadRoutine("jr $ra\nnop\n");
    std::string log = machine_test::captureLog("", [&] {
        // The first 16 calls are sampled, so the single call below is certain to be compared.
        m.arm([](psx::Core& core) { core.regs[psx::kRegV0] = 1; }, Config::parse("routine", 16, 64, 8192, path));
        m.call();
    });
    // Doubled braces are std::format's escape for literal ones. The image number and generation
    // are taken from the machine because they are assigned at run time; everything else in the
    // entry is fixed by the one call.
    const std::string key = std::format(
        "    {{\"name\": \"routine\", \"address\": \"0x80011000\", \"image_id\": {}, \"image_generation\": {}, "
        "\"calls_seen\": 1, \"sampled\": 1, \"match\": 0, \"mismatch\": 1, \"incomparable\": 0, "
        "\"incomparable_by_reason\": {{}}, \"dead_stack_bytes_ignored\": 0, \"restored_ranges\": 0, "
        "\"largest_sampled_call_effects\": 0, \"largest_sampled_call_number\": 0, \"effects_bound\": 1048576, "
        "\"journal_bound_faults\": 0, \"first_journal_bound\": null, \"first_mismatch\": {{\"call\": 1, \"what\": "
        "\"register v0\", \"original\": \"0x00000000\", \"native\": \"0x00000001\", \"registers_differing\": 1, "
        "\"memory_ranges_differing\": 0, \"memory_bytes_differing\": 0}}}}\n",
        m.program.number, m.program.generation);
    // The tester is still installed here, so this is the report as rewritten when the verdict went
    // from none to mismatch. Matching the closing bracket right after the entry shows that it is
    // the only key.
    const std::string report = readFile(path);
    EXPECT_NE(report.find("  \"keys\": [\n" + key + "  ],\n"), std::string::npos) << report;
    EXPECT_NE(report.find("    \"routine @0x80011000: 1 of 1 sampled call(s) mismatched\"\n"), std::string::npos);
    EXPECT_NE(log.find("routine @0x80011000 call 1 (sample 1): verdict none -> mismatch — first difference register "
                       "v0: original 0x00000000 native 0x00000001 (1 register(s), 0 memory range(s) / 0 byte(s) "
                       "differ)"),
              std::string::npos)
        << log;
    // The log is assigned anew, so the searches below see only what teardown printed, not the line
    // from the call itself.
    log = machine_test::captureLog("", [&] { m.registry.setDifferentialTester(nullptr); });
    EXPECT_NE(log.find("summary routine @0x80011000: 1 call(s) seen, 1 sampled: 0 match, 1 mismatch, 0 incomparable\n"),
              std::string::npos)
        << log;
    // The routine touches no memory and calls no service, so nothing was journaled, and "call 0"
    // stands for no call having set a maximum.
    EXPECT_NE(log.find("summary routine @0x80011000: largest sampled call journaled 0 effect(s) (call 0 of 1 sampled) "
                       "against the 1048576-effect per-call bound; 0 call(s) reached the bound\n"),
              std::string::npos);
}

// A BIOS call has effects that cannot be undone and repeated for the native, so the tester keeps
// the original run and counts the call as incomparable. A selector whose samples all end that way
// has proved nothing and is reported as a failure.
TEST(OverrideDiffReport, ARoutineThatCallsTheBiosIsIncomparableAndItsSelectorFails) {
    const std::string path = reportPath("incomparable");
    DiffMachine m;
    // The routine saves ra because jal overwrites it. The li sits in the delay slot, so t1 already
    // holds 0x12 when control arrives at 0x800000B0, and that is the function number in the reason
    // below.
    m.loadRoutine(R"(
    addiu $sp, $sp, -8
    sw    $ra, 0($sp)
    jal   0x800000b0
    li    $t1, 0x12
    lw    $ra, 0($sp)
    addiu $sp, $sp, 8
    jr    $ra
    nop
)");
    // The routine stores ra through sp, so sp has to point into RAM. It is set again before the
    // second call so that both start from the same state.
    m.core.regs[psx::kRegSp] = 0x801FFF00;
    bool nativeRan = false;
    std::string log = machine_test::captureLog("", [&] {
        m.arm([&](psx::Core&) { nativeRan = true; }, Config::parse("routine", 16, 64, 8192, path));
        m.call();
        m.core.regs[psx::kRegSp] = 0x801FFF00;
        m.call();
    });
    EXPECT_FALSE(nativeRan) << "the routine's effects stand; the native is not run";
    const std::string reason = "original path performed bios-call @0x800000B0 function 0x12";
    // Two calls were made, yet the file still counts one: only the first changed the verdict. The
    // second shows up once teardown writes the report.
    EXPECT_NE(readFile(path).find("\"incomparable\": 1,"), std::string::npos)
        << "a verdict that stays the same does not rewrite the report";
    log = machine_test::captureLog("", [&] { m.registry.setDifferentialTester(nullptr); });
    EXPECT_NE(log.find("0 match, 0 mismatch, 2 incomparable — " + reason + " x2\n"), std::string::npos) << log;
    const std::string report = readFile(path);
    EXPECT_NE(report.find("\"incomparable\": 2, \"incomparable_by_reason\": {\"" + reason + "\": 2}"), std::string::npos)
        << report;
    EXPECT_NE(report.find("\"selector 'routine' sampled 2 call(s) and every one was incomparable\""), std::string::npos);
}

TEST(OverrideDiffReport, TheSummaryComesBeforeTheFinalWriteAndAFailedWriteIsLogged) {
    const std::string path = reportPath("a-directory");
    // A directory left here by an earlier run would already block the write at arming.
    std::filesystem::remove_all(path);
    DiffMachine m;
    std::string log = machine_test::captureLog("", [&] {
        m.registry.setDifferentialTester(
            std::make_unique<OverrideDifferential>(m.core, Config::parse("never", 16, 64, 8192, path)));
    });
    // Arming wrote a regular file at this path, which has to go before a directory can take its
    // name.
    std::filesystem::remove(path);
    std::filesystem::create_directories(path);  // the final write cannot replace a directory
    log = machine_test::captureLog("", [&] { m.registry.setDifferentialTester(nullptr); });
    const std::size_t summary = log.find("summary: 1 selector(s)");
    const std::size_t failed = log.find("[override-diff:error] could not write the report: ");
    // Both texts must be present before their positions are compared, since npos is the largest
    // value and would make the order check meaningless.
    ASSERT_NE(summary, std::string::npos) << log;
    ASSERT_NE(failed, std::string::npos) << log;
    EXPECT_LT(summary, failed);
    std::filesystem::remove_all(path);
}

// A reader that holds the report while it is rewritten sees the whole earlier document, never a
// file cut short and written again in place.
TEST(OverrideDiffReport, ARewriteReplacesTheReportInsteadOfWritingIntoIt) {
    const std::string path = reportPath("replaced");
    const std::string held = reportPath("replaced-held");
    std::filesystem::remove(path);
    // create_hard_link fails if the new name already exists, so a leftover from an earlier run is
    // removed first.
    std::filesystem::remove(held);
    DiffMachine m;
    m.loadRoutine("jr $ra\nnop\n");
    machine_test::captureLog("", [&] { m.arm([](psx::Core&) {}, Config::parse("routine", 16, 64, 8192, path)); });
    const std::string armed = readFile(path);
    // The second name refers to the same file, as an open reader would. Writing in place would
    // change what it shows; putting a new file at the path leaves it with the armed text.
    std::filesystem::create_hard_link(path, held);
    machine_test::captureLog("", [&] { m.call(); });
    // Without proof that a rewrite took place, the unchanged held copy would say nothing.
    EXPECT_NE(readFile(path).find("\"calls_seen\": 1"), std::string::npos) << "the verdict rewrote the report";
    EXPECT_EQ(readFile(held), armed);
    machine_test::captureLog("", [&] { m.registry.setDifferentialTester(nullptr); });
    std::filesystem::remove(held);
}

TEST(OverrideDiffReport, NamesAndReasonsAreQuotedAsJsonStrings) {
    const struct {
        // A std::string, because one row contains a NUL byte and is built with an explicit length
        // of 3.
        std::string text;
        std::string quoted;
    } rows[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
        {"\x7f\xc3\xa9\xff", "\"\x7f\xc3\xa9\xff\""},
    };
    for (const auto& row : rows) EXPECT_EQ(psx::host::jsonQuote(row.text), row.quoted);
    const std::uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(psx::host::toHex(bytes), "000fa5ff");
    EXPECT_EQ(OverrideDifferential::addressJson(0x8001abcd), "\"0x8001ABCD\"");

    const std::string path = reportPath("quoted");
    DiffMachine m;
    m.loadRoutine("jr $ra\nnop\n");
    // Installed directly because arm() always uses the name "routine". The selector is then the
    // address, which avoids having to spell this name in a selector list.
    ASSERT_TRUE(psx::hle::tryInstallOverride(m.core, kRoutine, "odd\"name\\\x1f", [](psx::Core&) {}).installed);
    machine_test::captureLog("", [&] {
        m.registry.setDifferentialTester(
            std::make_unique<OverrideDifferential>(m.core, Config::parse("0x80011000", 16, 64, 8192, path)));
        m.call();
    });
    // The quoting checked above as a function must also be applied to names inside the report.
    EXPECT_NE(readFile(path).find("{\"name\": \"odd\\\"name\\\\\\u001f\", "), std::string::npos) << readFile(path);
    machine_test::captureLog("", [&] { m.registry.setDifferentialTester(nullptr); });
}

}  // namespace
