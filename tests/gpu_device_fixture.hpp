#pragma once
// The one fixture of every test that draws on the machine's GPU (lavapipe under Xvfb in CI): a
// renderer brought up for the test with its window hidden, in the test's own configuration
// directory, waiting for its fences as long as they take, and released with it.

#include <SDL3/SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/window/device_renderer.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/host/patient_submission.hpp"
#include "tests/host/window_display.hpp"

namespace window_test {

inline std::set<std::string> loaded_libraries() {
    std::set<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            if (info->dlpi_name != nullptr && *info->dlpi_name != '\0')
                static_cast<std::set<std::string>*>(out)->insert(info->dlpi_name);
            return 0;
        },
        &names);
    return names;
}

// The GPU driver's worker threads keep blocks that only the driver's own globals point to. When
// the device goes, the driver is unloaded and the leak checker, which cannot see into it any
// more, counts those blocks as lost. Every library the device brought in stays for the process.
inline void keep_libraries_loaded_since(const std::set<std::string>& before) {
    for (const std::string& name : loaded_libraries())
        if (!before.contains(name)) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// The bytes of a four-byte-per-texel texture, row after row; empty when the download failed.
inline std::vector<std::uint8_t> texture_bytes(psx::host::DeviceRenderer& renderer, SDL_GPUTexture* texture,
                                               psx::host::TextureSize size) {
    const std::uint32_t bytes = size.width * size.height * 4;
    SDL_GPUTransferBuffer* download = renderer.createTransferBuffer(psx::host::TransferUsage::Download, bytes);
    std::vector<std::uint8_t> pixels;
    {
        const psx::host::MappedDownload mapped =
            renderer.downloadTexture(texture, 0, 0, size.width, size.height, download, "test download");
        if (mapped) pixels.assign(mapped.bytes(), mapped.bytes() + bytes);
    }
    renderer.releaseTransferBuffer(download);
    return pixels;
}

class GpuRendererTest : public WindowDisplayTest {
protected:
    void SetUp() override {
        WindowDisplayTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        beforeBringUp();
        renderer = std::make_unique<psx::host::DeviceRenderer>();
        renderer->setSubmission(patient_submission());
        const std::set<std::string> before = loaded_libraries();
        bringUpLog = render_log([&] { renderer->bringUp(); });
        keep_libraries_loaded_since(before);
        ASSERT_NE(renderer->device(), nullptr) << bringUpLog;
    }
    void TearDown() override {
        if (renderer) render_log([&] { renderer.reset(); });
        WindowDisplayTest::TearDown();
    }

    // What the configuration directory holds before the device comes up.
    virtual void beforeBringUp() {}

    std::filesystem::path markerPath() const { return configDir() / "tandrel" / "gpu_fault"; }

    std::unique_ptr<psx::host::DeviceRenderer> renderer;
    std::string bringUpLog;

private:
    const knob_test::RuntimeKnob hidden_{"TANDREL_SHOW_WINDOW", "0"};
};

}  // namespace window_test
