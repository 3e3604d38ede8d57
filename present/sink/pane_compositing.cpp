// The title selector's present: its panels drawn into the present image in one pass.

#include "host/window/device_renderer.hpp"
#include "present/sink/present_sink.hpp"
#include "present/sink/sink_passes.hpp"
#include "support/log.hpp"

namespace psx::present {

namespace {

// The pane pipeline's vertex block: the parallelogram's origin and axes and the target's size.
struct PaneGeometry {
    // Four pairs of floats, 32 bytes without padding, copied as they stand into the uniform block.
    // The order and types of the members must match what the shader declares.
    std::array<float, 2> origin;
    std::array<float, 2> axisU;
    std::array<float, 2> axisV;
    std::array<float, 2> viewport;
};

// Two four-float vectors, pushed as raw bytes to the fragment stage.
struct PaneShade {
    std::array<float, 4> tint;
    std::array<float, 4> seam;
};

}  // namespace

// Draws the panes in span order, so a later pane lands over an earlier one where they overlap.
// Without a live renderer or a present image it returns before recording anything, and the
// previous viewport stays.
void PresentSink::drawPanes(std::span<const host::PaneRecord> panes) {
    if (!renderer_->live()) return;
    ensureDevice();
    const host::WindowSize sink = sinkSize();
    ensurePresentImage(textureSizeOf(sink));
    if (presentImage_ == nullptr) return;
    SDL_GPUCommandBuffer* commands = renderer_->acquireCommandBuffer();
    SDL_GPURenderPass* pass = beginCleared(commands, presentImage_, presentSize_.width, presentSize_.height);
    const auto width = static_cast<float>(sink.width);
    const auto height = static_cast<float>(sink.height);
    setViewport(pass, {0, 0, sink.width, sink.height});
    SDL_BindGPUGraphicsPipeline(pass, renderer_->panePipeline());
    std::size_t drawn = 0;
    for (const host::PaneRecord& pane : panes) {
        // A flat pane has no picture of its own, so the white texture is bound in its place and
        // one pipeline serves both kinds.
        SDL_GPUTexture* texture = pane.flat ? renderer_->whiteTexture() : pane.texture;
        // A pane without a texture is left out and not counted, which is why the log line can show
        // fewer drawn than given.
        if (texture == nullptr) continue;
        const PaneGeometry geometry{.origin = {pane.x, pane.y},
                                    .axisU = {pane.width, 0.0F},
                                    .axisV = {0.0F, pane.height},
                                    .viewport = {width, height}};
        // Pushed uniform data applies to the draws recorded after it, so both blocks are pushed
        // anew before each pane's draw.
        SDL_PushGPUVertexUniformData(commands, 0, &geometry, sizeof(geometry));
        const PaneShade shade{.tint = pane.tint, .seam = pane.seam};
        SDL_PushGPUFragmentUniformData(commands, 0, &shade, sizeof(shade));
        const SDL_GPUTextureSamplerBinding binding{.texture = texture, .sampler = renderer_->nearestSampler()};
        SDL_BindGPUFragmentSamplers(pass, 0, &binding, 1);
        // Six vertices with no vertex buffer bound: the corners have to come from the vertex index
        // and the pushed geometry.
        SDL_DrawGPUPrimitives(pass, 6, 1, 0, 0);
        ++drawn;
    }
    SDL_EndGPURenderPass(pass);
    // Comes after the render pass has ended, because SDL permits no blit or copy inside one, and
    // before the submit, after which the command buffer may not be used.
    keepClip(commands);
    renderer_->submit(commands, "panes build");
    lastViewport_ = {0, 0, sink.width, sink.height};
    endBuild(true);
    vantor::log::logf(vantor::log::kDebug, "pane", "{} of {} pane(s) drawn into {}x{}", drawn, panes.size(), sink.width,
                      sink.height);
}

}  // namespace psx::present
