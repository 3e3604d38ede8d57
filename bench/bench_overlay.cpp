// The overlay menu's cost per frame, open on its first tab with the shipped faces and document, no
// title running:
// - a whole frame: the menu's refresh, the context's update and render through the GPU render
//   interface into a 1280 x 720 target of the swapchain's format, submitted and waited for until
//   the GPU is idle;
// - the markup layer's share of it: refresh, update and render into a render interface that draws
//   nothing;
// - per frame, the geometries the view compiles, the draws it asks for and the command buffers
//   the render interface submits besides the frame's own.
// Both with the menu alone and with the debugger open over it.
// Each time is the median of the frames after a few of warm-up.
//
// It needs a display server and a GPU device (lavapipe will do) and says so, failing, without them.

#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "bench/gpu_bench_support.hpp"
#include "host/window/device_renderer.hpp"
#include "ui/menu_document.hpp"
#include "ui/render/rml_render_interface_gpu.hpp"
#include "ui/rml/context.hpp"
#include "ui/rml/fonts.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace psx::rml;

constexpr int kWarmUp = 10;
constexpr int kFrames = 200;
constexpr Vector2i kSize{1280, 720};

using gpu_bench::median;
using gpu_bench::ScratchConfig;

// Passes everything on to another interface (or nowhere) and counts what the view asks for.
class Counting final : public RenderInterface {
public:
    explicit Counting(RenderInterface* next) : next_(next) {}

    CompiledGeometryHandle compileGeometry(std::span<const Vertex> vertices, std::span<const int> indices) override {
        ++compiled;
        return next_ != nullptr ? next_->compileGeometry(vertices, indices) : 1;
    }
    void renderGeometry(CompiledGeometryHandle geometry, Vector2f translation, TextureHandle texture) override {
        ++draws;
        if (next_ != nullptr) next_->renderGeometry(geometry, translation, texture);
    }
    void renderGeometryRange(CompiledGeometryHandle geometry, Vector2f translation, TextureHandle texture,
                             std::size_t first, std::size_t count) override {
        ++draws;
        if (next_ != nullptr) next_->renderGeometryRange(geometry, translation, texture, first, count);
    }
    void releaseGeometry(CompiledGeometryHandle geometry) override {
        if (next_ != nullptr) next_->releaseGeometry(geometry);
    }
    TextureHandle loadTexture(Vector2i& dimensions, const std::string& source) override {
        return next_ != nullptr ? next_->loadTexture(dimensions, source) : 0;
    }
    TextureHandle generateTexture(std::span<const std::uint8_t> bytes, Vector2i dimensions) override {
        return next_ != nullptr ? next_->generateTexture(bytes, dimensions) : 1;
    }
    void releaseTexture(TextureHandle texture) override {
        if (next_ != nullptr) next_->releaseTexture(texture);
    }
    void enableScissorRegion(bool enable) override {
        if (next_ != nullptr) next_->enableScissorRegion(enable);
    }
    void setScissorRegion(Rectanglei region) override {
        if (next_ != nullptr) next_->setScissorRegion(region);
    }

    std::uint64_t compiled = 0;
    std::uint64_t draws = 0;

private:
    RenderInterface* next_;
};

// The shipped menu, open, in a context of its own drawing through `target`.
class OpenMenu {
public:
    OpenMenu(RenderInterface* target, FontAtlas& fonts) : counting(target), context("bench", kSize, &counting, &fonts) {
        ElementDocument* document = context.loadDocument(fs::path(TANDREL_SOURCE_DIR) / "assets/rml/menu.rml");
        if (document == nullptr) return;
        menu = std::make_unique<psx::ui::MenuDocument>(&context, document, nullptr);
        menu->open();
    }
    bool ready() const { return menu != nullptr && menu->is_open(); }
    void update() {
        menu->refresh();
        context.update();
    }

    Counting counting;
    Context context;
    std::unique_ptr<psx::ui::MenuDocument> menu;
};

// Milliseconds of the median frame after the warm-up.
double medianMs(const std::function<void()>& frame) {
    for (int i = 0; i < kWarmUp; ++i) frame();
    std::vector<double> times;
    for (int i = 0; i < kFrames; ++i) {
        const Clock::time_point start = Clock::now();
        frame();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median(std::move(times));
}

}  // namespace

int main() {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        std::fprintf(stderr, "bench_overlay: no display server (DISPLAY unset): it needs one and a GPU device\n");
        return 1;
    }
    const ScratchConfig config("bench_overlay");
    if (config.path().empty()) {
        std::fprintf(stderr, "bench_overlay: could not make a configuration directory\n");
        return 1;
    }
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    unsetenv("TANDREL_SHOW_WINDOW");

    FontAtlas fonts;
    for (const char* face : {"FiraSans-Regular.ttf", "FiraSans-Bold.ttf", "FiraSansCondensed-Bold.ttf"})
        if (!fonts.loadFontFace(fs::path(TANDREL_SOURCE_DIR) / "assets/rml/fonts" / face))
            std::fprintf(stderr, "bench_overlay: no face %s; ImGui's own stands in\n", face);

    // The menu alone, and with the debugger (ImGui's metrics window) over it: many more draw lists
    // and clip rectangles.
    constexpr struct {
        const char* name;
        bool debugger;
    } kScenes[] = {{"overlay_menu", false}, {"overlay_menu_debugger", true}};

    for (const auto& scene : kScenes) {
        OpenMenu menu(nullptr, fonts);
        if (!menu.ready()) {
            std::fprintf(stderr, "bench_overlay: the menu document did not open\n");
            return 1;
        }
        menu.context.setDebuggerVisible(scene.debugger);
        const double ms = medianMs([&] {
            menu.update();
            menu.context.render();
        });
        std::printf("%s_view: %.4f ms/frame\n", scene.name, ms);
    }

    psx::host::DeviceRenderer host;
    host.bringUp();
    if (host.device() == nullptr || host.faultLatched()) {
        std::fprintf(stderr, "bench_overlay: the GPU did not come up\n");
        return 1;
    }
    // Every submission but the frame's own is the render interface's.
    std::uint64_t submissions = 0;
    psx::host::GpuSubmission sdl = psx::host::sdl_gpu_submission();
    psx::host::GpuSubmission counted = sdl;
    counted.submit = [&](SDL_GPUCommandBuffer* commands) {
        ++submissions;
        return sdl.submit(commands);
    };
    counted.submitWithFence = [&](SDL_GPUCommandBuffer* commands) {
        ++submissions;
        return sdl.submitWithFence(commands);
    };
    host.setSubmission(counted);

    int status = 0;
    for (const auto& scene : kScenes) {
        psx::ui::RmlRenderInterfaceGpu gpu(&host);
        OpenMenu menu(&gpu, fonts);
        menu.context.setDebuggerVisible(scene.debugger);
        submissions = 0;
        SDL_GPUTexture* target = host.createTexture(
            {static_cast<std::uint32_t>(kSize.x), static_cast<std::uint32_t>(kSize.y)}, host.swapchainFormat(),
            SDL_GPU_TEXTUREUSAGE_COLOR_TARGET | SDL_GPU_TEXTUREUSAGE_SAMPLER);
        std::uint64_t frames = 0;
        const double ms = medianMs([&] {
            menu.update();
            SDL_GPUCommandBuffer* commands = host.acquireCommandBuffer();
            SDL_GPUColorTargetInfo info{};
            info.texture = target;
            info.load_op = SDL_GPU_LOADOP_CLEAR;
            info.store_op = SDL_GPU_STOREOP_STORE;
            SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &info, 1, nullptr);
            gpu.beginFrame(commands, pass, kSize.x, kSize.y);
            menu.context.render();
            gpu.endFrame();
            SDL_EndGPURenderPass(pass);
            host.submit(commands, "bench overlay frame");
            SDL_WaitForGPUIdle(host.device());
            ++frames;
        });
        host.releaseTexture(target);
        if (host.faultLatched() || frames == 0) {
            std::fprintf(stderr, "bench_overlay: the GPU latched a fault\n");
            status = 1;
        } else {
            const auto per = [&](std::uint64_t count) { return static_cast<double>(count) / static_cast<double>(frames); };
            std::printf("%s_frame: %.4f ms/frame\n", scene.name, ms);
            std::printf("%s_geometries: %.1f compiled/frame\n", scene.name, per(menu.counting.compiled));
            std::printf("%s_draws: %.1f draws/frame\n", scene.name, per(menu.counting.draws));
            std::printf("%s_uploads: %.1f submissions/frame\n", scene.name, per(submissions - frames));
        }
    }
    host.release();
    return status;
}
