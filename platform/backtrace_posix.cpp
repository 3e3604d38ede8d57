#include "platform/backtrace.hpp"

#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>

namespace platform {

namespace {

constexpr int kMaxCapture = 256;

}  // namespace

[[gnu::noinline]] int capture_return_addresses(void** frames, int maxFrames, int skip) {
    if (maxFrames <= 0) return 0;
    void* captured[kMaxCapture];
    const int got = ::backtrace(captured, kMaxCapture);
    // The caller's frame is found by its return address rather than counted: an interposed
    // backtrace (a sanitizer's) adds frames of its own above this one.
    void* const intoCaller = __builtin_return_address(0);
    int first = 1;
    for (int i = 0; i < got; ++i) {
        if (captured[i] != intoCaller) continue;
        first = i;
        break;
    }
    first += std::max(0, skip);
    const int count = std::clamp(got - first, 0, maxFrames);
    for (int i = 0; i < count; ++i) frames[i] = captured[first + i];
    // Not a tail position: the frame above stays this function's caller.
    asm volatile("" ::: "memory");
    return count;
}

void warm_up_backtrace() {
    void* frames[4];
    capture_return_addresses(frames, 4, 0);
}

ModuleAddress module_of(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fbase == nullptr) return {};
    return {.path = info.dli_fname != nullptr ? std::string_view(info.dli_fname) : std::string_view(),
            .base = reinterpret_cast<std::uintptr_t>(info.dli_fbase)};
}

std::uintptr_t executable_base() {
    // The platform library is linked statically, so this function lies in the executable.
    return module_of(reinterpret_cast<const void*>(&executable_base)).base;
}

}  // namespace platform
