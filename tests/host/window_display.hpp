#pragma once
// The window tests need a display server: tools/test starts Xvfb, and the GPU device is
// whatever Vulkan driver the machine has (lavapipe in CI). Without a display they skip.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define WINDOW_TEST_LSAN 1
#endif
#endif

#include "tests/machine/log_capture.hpp"
#include "tests/support/saved_env.hpp"
#include "tests/support/scratch_dir.hpp"

namespace window_test {

// What SDL's video and GPU back-ends (X11, the Vulkan driver, D-Bus) keep until the process ends
// is theirs: the leak checker does not track what this thread allocates while one of these
// lives. The libraries that own the blocks are unloaded before the check, so no suppression by
// library name can find them.
class UntrackedAllocations {
public:
#ifdef WINDOW_TEST_LSAN
    UntrackedAllocations() { __lsan_disable(); }
    ~UntrackedAllocations() { __lsan_enable(); }
#else
    UntrackedAllocations() = default;
#endif
    UntrackedAllocations(const UntrackedAllocations&) = delete;
    UntrackedAllocations& operator=(const UntrackedAllocations&) = delete;
};

// A device's bring-up reads and writes the GPU-fault marker in the user's configuration
// directory: each window test has one of its own.
class WindowDisplayTest : public testing::Test {
protected:
    WindowDisplayTest() { env_.set("XDG_CONFIG_HOME", config_.path().c_str()); }
    const std::filesystem::path& configDir() const { return config_.path(); }

    UntrackedAllocations untracked_;
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
            GTEST_SKIP() << "no display server: window tests need DISPLAY (tools/test starts Xvfb)";
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
        videoUp_ = true;
    }
    void TearDown() override {
        if (videoUp_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

private:
    bool videoUp_ = false;
    SavedEnv env_{"XDG_CONFIG_HOME"};
    ScratchDir config_{"window-config"};
};

// A device for SPIR-V shaders, released at the end of the scope.
class GpuDevice {
public:
    GpuDevice() : device_(SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, false, nullptr)) {
        EXPECT_NE(device_, nullptr) << "SDL_CreateGPUDevice: " << SDL_GetError();
    }
    ~GpuDevice() {
        if (device_ != nullptr) SDL_DestroyGPUDevice(device_);
    }
    GpuDevice(const GpuDevice&) = delete;
    GpuDevice& operator=(const GpuDevice&) = delete;
    SDL_GPUDevice* get() const { return device_; }

private:
    SDL_GPUDevice* device_;
};

inline std::string render_log(auto&& body) { return machine_test::captureLog("", body); }

}  // namespace window_test
