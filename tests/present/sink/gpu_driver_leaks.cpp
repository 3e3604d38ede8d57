// Under the leak checker: what the Vulkan driver (lavapipe, with LLVM) keeps until the process
// ends is its own, and much of it is allocated on the driver's worker threads, out of reach of a
// scope that stops tracking the test's thread. The checker runs after SDL has unloaded the
// driver, when such blocks can no longer be told apart by library; so the driver stays loaded for
// the life of the process and its blocks are suppressed by its name.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)

#include <dlfcn.h>

namespace {

[[maybe_unused]] const void* const kDriverStays = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);

}  // namespace

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvulkan_lvp.so\n"
           "leak:libLLVM\n";
}

#endif
#endif
