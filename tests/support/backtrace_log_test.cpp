// Host back-traces: the frames captured for the caller, and the one log line that names each
// frame by its module and offset.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/backtrace_log.hpp"
#include "tests/config/knob_test_support.hpp"

namespace {

using psx::host::HostFrames;

// Where the test executable is loaded, from the kernel's map: its first mapping of the file.
std::uintptr_t test_binary_base() {
    // A line of the map starts with the address range in hexadecimal and ends with the path, so
    // the part before the first '-' is the start of the mapping. The search depends on the
    // executable being called support_tests.
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (!line.ends_with("/support_tests")) continue;
        return std::stoull(line.substr(0, line.find('-')), nullptr, 16);
    }
    // ASSERT and FAIL cannot be used in a function that returns a value, so the failure is
    // recorded and 0 returned.
    ADD_FAILURE() << "support_tests not in /proc/self/maps";
    return 0;
}

std::string logged(int level, const char* channel, HostFrames frames) {
    testing::internal::CaptureStderr();
    psx::host::log_backtrace(level, channel, frames);
    return testing::internal::GetCapturedStderr();
}

// Lower case and without a 0x prefix, as the log line writes its offsets after its own 0x.
std::string hex(std::uintptr_t value) {
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

TEST(HostBacktrace, EachFrameIsItsModuleAndOffsetAndCodeOutsideEveryModuleIsAQuestionMark) {
    // The first address lies in this executable. The second is in no module, so the address itself
    // stands where an offset would.
    void* const frames[] = {reinterpret_cast<void*>(&test_binary_base), reinterpret_cast<void*>(std::uintptr_t{0x10})};
    const std::string line = logged(2, "spin", {frames, 2});
    const std::string offset = hex(reinterpret_cast<std::uintptr_t>(&test_binary_base) - test_binary_base());
    EXPECT_EQ(knob_test::logged_lines(line),
              std::vector<std::string>{"[spin:warn] host backtrace: 2 frame(s) captured | [0] support_tests+0x" + offset +
                                       " | [1] ?+0x10"});
}

TEST(HostBacktrace, ALineOverItsLimitIsCutWithAnEllipsisAndStaysOneLine) {
    // The shortest entries take 13 characters and those from [100] on take 15, so 400 of them come
    // to 5890, well past the limit.
    std::vector<void*> frames(400, reinterpret_cast<void*>(std::uintptr_t{0x10}));
    const std::string line = logged(1, "io", {frames.data(), 400});
    const std::vector<std::string> lines = knob_test::logged_lines(line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("[io] host backtrace: 400 frame(s) captured | [0] ?+0x10 | [1] ?+0x10")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("...")) << lines[0];
    // The 4096 characters are counted after the channel prefix, and the three dots come on top of
    // them.
    EXPECT_EQ(lines[0].size(), std::string("[io] ").size() + 4096 + 3);
}

// The first frame returns into the caller, the second is where the caller returns to.
[[gnu::noinline]] [[clang::disable_tail_calls]] std::uint16_t capture_here(void** frames, std::uint16_t max,
                                                                          void*& callerReturn) {
    callerReturn = __builtin_return_address(0);
    // If this were a tail call, the frame of this function would be gone and the first captured
    // address would lie in the test instead.
    return psx::host::capture_backtrace(frames, max);
}

TEST(HostBacktrace, CaptureBeginsInsideItsCallerAndHonoursTheLimit) {
    void* frames[8] = {};
    void* callerReturn = nullptr;
    ASSERT_EQ(capture_here(frames, 8, callerReturn), 8u);
    // The subtraction is unsigned, so an address below the function wraps to a huge value and
    // fails the bound too.
    const auto inside = reinterpret_cast<std::uintptr_t>(frames[0]) - reinterpret_cast<std::uintptr_t>(&capture_here);
    EXPECT_LT(inside, 256u) << "the first frame is not inside the caller";
    EXPECT_EQ(frames[1], callerReturn);
    EXPECT_EQ(capture_here(frames, 2, callerReturn), 2u);
}

TEST(HostBacktrace, TheHostBacktraceIsAtMost32FramesOnItsOwnChannel) {
    testing::internal::CaptureStderr();
    // More is asked for than the limit of 32 allows; the second call asks for less and must get
    // exactly that.
    psx::host::log_host_backtrace(100);
    psx::host::log_host_backtrace(1);
    const std::vector<std::string> lines = knob_test::logged_lines(testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], testing::MatchesRegex("\\[host-backtrace\\] host backtrace: [0-9]+ frame\\(s\\) captured"
                                                "( \\| \\[[0-9]+\\] [^ ]+\\+0x[0-9a-f]+)+"));
    // Skips the 11 characters of "backtrace: ". The channel name does not match, since a bracket
    // follows it, and stoi stops at the blank after the number.
    const int count = std::stoi(lines[0].substr(lines[0].find("backtrace: ") + 11));
    EXPECT_GT(count, 1);
    EXPECT_LE(count, 32);
    EXPECT_THAT(lines[0], testing::HasSubstr("| [0] support_tests+0x"));
    EXPECT_THAT(lines[1], testing::MatchesRegex("\\[host-backtrace\\] host backtrace: 1 frame\\(s\\) captured \\| \\[0\\] "
                                                "support_tests\\+0x[0-9a-f]+"));
}

}  // namespace
