/*
 * Turns the calling thread's return addresses into one log line. Capturing stores bare addresses;
 * modules are looked up only when the line is built, so the two can happen apart.
 */
#include "support/backtrace_log.hpp"

#include <algorithm>
#include <string_view>

#include "platform/backtrace.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace {

std::string_view file_name(std::string_view path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

// Kept out of line because the skip count of 1 stands for this function's own frame; inlined, it
// would drop the caller's instead.
[[gnu::noinline]] std::uint16_t capture_backtrace(void** frames, std::uint16_t maxFrames) {
    return static_cast<std::uint16_t>(platform::capture_return_addresses(frames, maxFrames, 1));
}

void log_backtrace(int level, const char* channel, HostFrames frames) {
    vantor::log::LineBuffer line;
    line.append(vantor::log::safe_format("host backtrace: {} frame(s) captured", frames.count));
    for (std::int32_t i = 0; i < frames.count; ++i) {
        const void* address = frames.addresses[i];
        const platform::ModuleAddress module = platform::module_of(address);
        const std::string_view name = module.base != 0 ? file_name(module.path) : std::string_view("?");
        // Without a module the base is 0, so the number after "?" is the whole address.
        const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(address) - module.base;
        line.append(vantor::log::safe_format(" | [{}] {}+0x{:x}", i, name, offset));
    }
    line.flush(level, channel);
}

[[gnu::noinline]] void log_host_backtrace(std::uint16_t maxFrames) {
    void* frames[32];
    // A request for 100 frames is cut to the array's 32.
    const int count = platform::capture_return_addresses(frames, std::min<int>(maxFrames, 32), 1);
    log_backtrace(vantor::log::kInfo, "host-backtrace", {frames, count});
}

}  // namespace psx::host
