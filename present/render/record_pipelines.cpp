// The record renderer's nine pipelines: one record vertex shader, three fragment variants and
// the depth-stencil states of the depth protocols.

#include <SDL3/SDL_gpu.h>

#include "host/window/device_renderer.hpp"
#include "present/render/record_renderer.hpp"
#include "record_fragment.h"
#include "record_fragment_biased.h"
#include "record_fragment_depth.h"
#include "record_vertex.h"

namespace psx::present {

namespace {

template <std::size_t N>
host::ShaderRecord shaderOf(const std::uint32_t (&words)[N], std::uint32_t samplers, std::uint32_t storage) {
    return {.code = words, .size = static_cast<std::uint32_t>(N * 4), .samplers = samplers, .uniformBuffers = 1,
            .otherBuffers = storage};
}

// The values index the fragments array in buildPipelines, so both must keep the same order.
enum class Fragment : std::uint8_t { Plain, Depth, Biased };

// With colour false the pipeline masks out its colour writes and serves only depth and stencil.
// With depthTarget false it is built for a pass without a depth attachment, and the fields after
// it are not used.
struct PipelineRow {
    Fragment fragment;
    bool colour;
    bool depthTarget;
    SDL_GPUCompareOp depthCompare;
    bool depthWrite;
    bool stencil;
    SDL_GPUCompareOp stencilCompare;
    SDL_GPUStencilOp stencilPass;
    // The compare mask picks the stencil bits the test sees, the write mask those the pass
    // operation may change. The group rows split the byte with them: the low seven bits hold a
    // group id, the top bit a temporary mark.
    std::uint8_t compareMask, writeMask;
};

constexpr SDL_GPUCompareOp kAlways = SDL_GPU_COMPAREOP_ALWAYS;
constexpr SDL_GPUCompareOp kLessEqual = SDL_GPU_COMPAREOP_LESS_OR_EQUAL;
constexpr SDL_GPUCompareOp kEqual = SDL_GPU_COMPAREOP_EQUAL;
constexpr SDL_GPUStencilOp kReplace = SDL_GPU_STENCILOP_REPLACE;
constexpr SDL_GPUStencilOp kZero = SDL_GPU_STENCILOP_ZERO;

// In RecordPipeline order.
constexpr PipelineRow kRows[kRecordPipelines] = {
    {Fragment::Plain, true, false, kAlways, false, false, kAlways, SDL_GPU_STENCILOP_KEEP, 0, 0},
    {Fragment::Plain, true, true, kAlways, false, false, kAlways, SDL_GPU_STENCILOP_KEEP, 0, 0},
    {Fragment::Depth, true, true, kLessEqual, false, true, kAlways, kReplace, 0xFF, 0xFF},
    {Fragment::Biased, false, true, kAlways, true, true, kEqual, kZero, 0xFF, 0xFF},
    {Fragment::Depth, true, true, kAlways, true, true, kAlways, kZero, 0xFF, 0xFF},
    {Fragment::Depth, true, true, kLessEqual, false, true, SDL_GPU_COMPAREOP_NOT_EQUAL, kReplace, 0x7F, 0x80},
    {Fragment::Depth, true, true, kAlways, false, true, kEqual, kReplace, 0x7F, 0x80},
    {Fragment::Biased, false, true, kLessEqual, true, true, kEqual, kReplace, 0x80, 0x7F},
    {Fragment::Depth, false, true, kAlways, false, true, kEqual, kZero, 0x00, 0x80},
};

}  // namespace

void RecordRenderer::buildPipelines() {
    const host::ShaderRecord vertex = shaderOf(record_vertex, 0, 1);
    // Five samplers and three storage buffers are what drawTargetBatch binds for each pass, so
    // these counts and its bindings have to change together.
    const host::ShaderRecord fragments[] = {shaderOf(record_fragment, 5, 3), shaderOf(record_fragment_depth, 5, 3),
                                            shaderOf(record_fragment_biased, 5, 3)};
    const SDL_GPUColorComponentFlags colourOff = 0;
    for (std::size_t i = 0; i < kRecordPipelines; ++i) {
        const PipelineRow& row = kRows[i];
        host::DepthStencilTarget depth{};
        depth.format = depthFormat_;
        // On for every row, since depth writes are ignored while the depth test is off; rows that
        // must not reject anything compare with ALWAYS instead.
        depth.state.enable_depth_test = true;
        depth.state.compare_op = row.depthCompare;
        depth.state.enable_depth_write = row.depthWrite;
        depth.state.enable_stencil_test = row.stencil;
        const SDL_GPUStencilOpState face{.fail_op = SDL_GPU_STENCILOP_KEEP,
                                         .pass_op = row.stencilPass,
                                         .depth_fail_op = SDL_GPU_STENCILOP_KEEP,
                                         .compare_op = row.stencilCompare};
        // Both faces get the same state, so a quad's winding has no effect on the stencil.
        depth.state.front_stencil_state = face;
        depth.state.back_stencil_state = face;
        depth.state.compare_mask = row.compareMask;
        depth.state.write_mask = row.writeMask;
        pipelines_[i] = host_.createPipeline(vertex, fragments[static_cast<std::size_t>(row.fragment)],
                                             SDL_GPU_TEXTUREFORMAT_R8G8_UNORM, nullptr, row.colour ? nullptr : &colourOff,
                                             row.depthTarget ? &depth : nullptr);
    }
}

}  // namespace psx::present
