/*
 * Turns the markup layer's geometry and texture calls into SDL GPU draws. Between beginFrame and
 * endFrame nothing reaches the GPU pass: each render call copies its mesh into the frame's arrays,
 * if it is not there yet, and records a draw with the texture and scissor of that moment. endFrame
 * uploads the arrays through a command buffer of its own and then replays the draws into the
 * caller's pass. A texture released while a recorded draw uses it is kept until the frame is
 * dropped. Handle 0 stands for no geometry or no texture.
 */
#include "ui/render/rml_render_interface_gpu.hpp"

#include <SDL3/SDL_error.h>
#include <SDL3_image/SDL_image.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/window/device_renderer.hpp"
#include "support/log.hpp"

#include "overlay_frag.h"
#include "overlay_vert.h"

namespace psx::ui {

namespace {

using vantor::log::kError;
using vantor::log::logf;

constexpr const char* kChannel = "rmlui";

// The counts in these two records must agree with what issueDraws supplies: one vertex uniform
// block at slot 0 and one fragment sampler at slot 0.
const host::ShaderRecord kVertexShader{
    .code = overlay_vert, .size = sizeof(overlay_vert), .samplers = 0, .uniformBuffers = 1, .otherBuffers = 0};
const host::ShaderRecord kFragmentShader{
    .code = overlay_frag, .size = sizeof(overlay_frag), .samplers = 1, .uniformBuffers = 0, .otherBuffers = 0};

// The source factor is ONE because colours arrive already multiplied by their alpha. A grey of 128
// at alpha 128 over a 200 background gives 128 + 200 * 127 / 255, about 228; a source not
// premultiplied would come out too bright.
SDL_GPUColorTargetBlendState premultiplied_blend() {
    SDL_GPUColorTargetBlendState blend{};
    blend.enable_blend = true;
    blend.src_color_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
    blend.dst_color_blendfactor = SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA;
    blend.color_blend_op = SDL_GPU_BLENDOP_ADD;
    blend.src_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
    blend.dst_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA;
    blend.alpha_blend_op = SDL_GPU_BLENDOP_ADD;
    return blend;
}

// Position, premultiplied colour, texture coordinate: the markup layer's 20-byte vertex.
constexpr SDL_GPUVertexBufferDescription kVertexBuffer{
    .slot = 0, .pitch = sizeof(rml::Vertex), .input_rate = SDL_GPU_VERTEXINPUTRATE_VERTEX, .instance_step_rate = 0};
// The offsets follow the struct, but the formats do not: changing a member's type in rml::Vertex
// needs a change here. UBYTE4_NORM hands the shader each colour byte as 0.0 to 1.0.
constexpr SDL_GPUVertexAttribute kAttributes[] = {
    {.location = 0, .buffer_slot = 0, .format = SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, .offset = offsetof(rml::Vertex, x)},
    {.location = 1,
     .buffer_slot = 0,
     .format = SDL_GPU_VERTEXELEMENTFORMAT_UBYTE4_NORM,
     .offset = offsetof(rml::Vertex, r)},
    {.location = 2, .buffer_slot = 0, .format = SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, .offset = offsetof(rml::Vertex, u)},
};

template <class T>
std::span<const std::uint8_t> bytes_of(std::span<const T> items) {
    // Only a view: it is valid until the underlying vector is changed or destroyed.
    return {reinterpret_cast<const std::uint8_t*>(items.data()), items.size_bytes()};
}

// A surface in memory order R, G, B, A, with every colour channel multiplied by its alpha
// (truncating), row after row without padding.
std::vector<std::uint8_t> premultiplied_texels(const SDL_Surface& surface) {
    std::vector<std::uint8_t> texels(std::size_t(std::max(surface.w, 0)) * std::size_t(std::max(surface.h, 0)) * 4);
    for (int y = 0; y < surface.h; ++y) {
        // Source rows are stepped by pitch, which may include padding, and output rows by the bare
        // width.
        const auto* row = static_cast<const std::uint8_t*>(surface.pixels) + std::size_t(y) * surface.pitch;
        std::uint8_t* out = texels.data() + std::size_t(y) * surface.w * 4;
        for (int x = 0; x < surface.w; ++x) {
            const std::uint8_t* in = row + x * 4;
            const unsigned alpha = in[3];
            // For example, 200 at alpha 128 becomes 25600 / 255, cut to 100. The alpha byte itself
            // is copied unscaled, as blending still needs it.
            for (int c = 0; c < 3; ++c) out[x * 4 + c] = static_cast<std::uint8_t>(in[c] * alpha / 255);
            out[x * 4 + 3] = in[3];
        }
    }
    return texels;
}

}  // namespace

RmlRenderInterfaceGpu::RmlRenderInterfaceGpu(host::DeviceRenderer* renderer) : renderer_(renderer) {
    const SDL_GPUColorTargetBlendState blend = premultiplied_blend();
    const SDL_GPUVertexInputState input{.vertex_buffer_descriptions = &kVertexBuffer,
                                        .num_vertex_buffers = 1,
                                        .vertex_attributes = kAttributes,
                                        .num_vertex_attributes = 3};
    // The pipeline is built for the swapchain's colour format, so the pass given to beginFrame
    // must draw into a target of that format.
    pipeline_ = renderer_->createPipeline(kVertexShader, kFragmentShader, renderer_->swapchainFormat(), &blend, nullptr,
                                          nullptr, &input);
    const std::uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Bound for draws that name no known texture, so that the pipeline's one sampler slot is
    // always filled.
    whiteTexture_ = renderer_->createTextureWithPixels({1, 1}, white);
}

RmlRenderInterfaceGpu::~RmlRenderInterfaceGpu() {
    // Textures waiting in releasedInFrame_ have already left textures_, so dropping the frame
    // first and then walking the map releases each one exactly once.
    dropFrame();
    renderer_->releaseBuffer(vertexBuffer_.buffer);
    renderer_->releaseBuffer(indexBuffer_.buffer);
    renderer_->releaseTransferBuffer(transfer_);
    for (auto& [handle, texture] : textures_) renderer_->releaseTexture(texture);
    renderer_->releaseTexture(whiteTexture_);
    renderer_->releasePipeline(pipeline_);
}

void RmlRenderInterfaceGpu::beginFrame(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, std::int32_t width,
                                       std::int32_t height) {
    dropFrame();  // what a frame that never ended gathered
    // The new number marks every mesh as not yet staged, without visiting any of them.
    ++frame_;
    commandBuffer_ = commands;
    renderPass_ = pass;
    targetWidth_ = width;
    targetHeight_ = height;
    // The scissor switch is not reset here, but with the region set to the whole target a switch
    // left on from the last frame cuts nothing off.
    scissor_ = {0, 0, width, height};
    active_ = true;
}

void RmlRenderInterfaceGpu::endFrame() {
    // If the upload fails, the overlay is missing for this frame only; the state below is cleared
    // either way, so the next frame starts afresh.
    if (active_ && renderPass_ != nullptr && !draws_.empty() && upload()) issueDraws();
    dropFrame();
    active_ = false;
    commandBuffer_ = nullptr;
    renderPass_ = nullptr;
}

void RmlRenderInterfaceGpu::dropFrame() {
    frameVertices_.clear();
    frameIndices_.clear();
    draws_.clear();
    // The draws that pointed at these textures were cleared just above, or have already been
    // issued, so nothing recorded here refers to them any longer.
    for (SDL_GPUTexture*& texture : releasedInFrame_) renderer_->releaseTexture(texture);
    releasedInFrame_.clear();
}

bool RmlRenderInterfaceGpu::reserve(GrowingBuffer& buffer, SDL_GPUBufferUsageFlags usage, std::size_t bytes) {
    if (bytes <= buffer.capacity) return true;
    // At least doubling keeps reallocations rare as the overlay grows: with a capacity of 1000, a
    // need of 1200 gives 2000 and a need of 5000 gives 5000.
    std::size_t grown = std::max<std::size_t>(bytes, std::size_t{buffer.capacity} * 2);
    if (grown > UINT32_MAX) return false;
    // Not the renderer's createBuffer, which ends the process on a refusal: the overlay loses
    // its frame rather than the session its picture.
    const SDL_GPUBufferCreateInfo info{.usage = usage, .size = static_cast<std::uint32_t>(grown), .props = 0};
    SDL_GPUBuffer* larger = SDL_CreateGPUBuffer(renderer_->device(), &info);
    if (larger == nullptr) {
        logf(kError, kChannel, "SDL_CreateGPUBuffer of {} bytes failed: {}", grown, SDL_GetError());
        return false;
    }
    // The old buffer goes only once the new one exists, so a failure leaves the previous buffer
    // and capacity intact. Its contents are not carried over, since upload rewrites everything
    // from offset 0.
    renderer_->releaseBuffer(buffer.buffer);
    buffer = {larger, static_cast<std::uint32_t>(grown)};
    return true;
}

bool RmlRenderInterfaceGpu::upload() {
    const auto vertices = bytes_of(std::span<const rml::Vertex>(frameVertices_));
    const auto indices = bytes_of(std::span<const int>(frameIndices_));
    if (!reserve(vertexBuffer_, SDL_GPU_BUFFERUSAGE_VERTEX, vertices.size()) ||
        !reserve(indexBuffer_, SDL_GPU_BUFFERUSAGE_INDEX, indices.size()))
        return false;
    // One transfer buffer carries both arrays, vertices first. With 100 vertices of 20 bytes and
    // 150 indices of 4 bytes it needs 2600 bytes, and the indices start at offset 2000.
    const std::size_t total = vertices.size() + indices.size();
    if (total > transferCapacity_) {
        const auto grown = static_cast<std::uint32_t>(std::max<std::size_t>(total, std::size_t{transferCapacity_} * 2));
        renderer_->releaseTransferBuffer(transfer_);
        transfer_ = renderer_->createTransferBuffer(host::TransferUsage::Upload, grown);
        transferCapacity_ = grown;
    }
    SDL_GPUDevice* device = renderer_->device();
    // Cycled: the last frame's upload may still be reading it.
    auto* mapped = static_cast<std::uint8_t*>(SDL_MapGPUTransferBuffer(device, transfer_, true));
    if (mapped == nullptr) {
        logf(kError, kChannel, "SDL_MapGPUTransferBuffer failed: {}", SDL_GetError());
        return false;
    }
    std::memcpy(mapped, vertices.data(), vertices.size());
    std::memcpy(mapped + vertices.size(), indices.data(), indices.size());
    SDL_UnmapGPUTransferBuffer(device, transfer_);
    // Its own command buffer, submitted before the frame's: the pass that draws is already open.
    SDL_GPUCommandBuffer* commands = renderer_->acquireCommandBuffer();
    SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands);
    const SDL_GPUTransferBufferLocation vertexSource{.transfer_buffer = transfer_, .offset = 0};
    const SDL_GPUBufferRegion vertexDestination{
        .buffer = vertexBuffer_.buffer, .offset = 0, .size = static_cast<std::uint32_t>(vertices.size())};
    const SDL_GPUTransferBufferLocation indexSource{.transfer_buffer = transfer_,
                                                    .offset = static_cast<std::uint32_t>(vertices.size())};
    const SDL_GPUBufferRegion indexDestination{
        .buffer = indexBuffer_.buffer, .offset = 0, .size = static_cast<std::uint32_t>(indices.size())};
    // Cycled too: the last frame's draws may still be reading them.
    SDL_UploadToGPUBuffer(pass, &vertexSource, &vertexDestination, true);
    SDL_UploadToGPUBuffer(pass, &indexSource, &indexDestination, true);
    SDL_EndGPUCopyPass(pass);
    // The result decides whether endFrame draws at all: after a failed submit the buffers would
    // not hold this frame's data.
    return renderer_->submit(commands, "rmlui buffer upload");
}

void RmlRenderInterfaceGpu::issueDraws() {
    const SDL_GPUViewport viewport{
        .x = 0, .y = 0, .w = float(targetWidth_), .h = float(targetHeight_), .min_depth = 0, .max_depth = 1};
    const SDL_GPUBufferBinding vertices{.buffer = vertexBuffer_.buffer, .offset = 0};
    const SDL_GPUBufferBinding indices{.buffer = indexBuffer_.buffer, .offset = 0};
    // Pipeline, viewport and buffers are the same for all draws and are bound once; translation,
    // scissor and texture change per draw and are set in the loop.
    SDL_BindGPUGraphicsPipeline(renderPass_, pipeline_);
    SDL_SetGPUViewport(renderPass_, &viewport);
    SDL_BindGPUVertexBuffers(renderPass_, 0, &vertices, 1);
    // The index size must match the int elements that frameIndices_ is made of.
    SDL_BindGPUIndexBuffer(renderPass_, &indices, SDL_GPU_INDEXELEMENTSIZE_32BIT);
    for (const Draw& draw : draws_) {
        const float uniforms[4] = {draw.translation.x, draw.translation.y, float(targetWidth_), float(targetHeight_)};
        SDL_PushGPUVertexUniformData(commandBuffer_, 0, uniforms, sizeof(uniforms));
        // setScissorRegion already clamps its sizes, but the whole-target rectangle takes the
        // frame's size as it was given, so negative sizes are caught here too.
        const SDL_Rect scissor{draw.scissor.x, draw.scissor.y, std::max(draw.scissor.width, 0),
                               std::max(draw.scissor.height, 0)};
        const SDL_GPUTextureSamplerBinding sampler{.texture = draw.texture, .sampler = renderer_->linearSampler()};
        SDL_SetGPUScissor(renderPass_, &scissor);
        SDL_BindGPUFragmentSamplers(renderPass_, 0, &sampler, 1);
        // The GPU adds firstVertex to each index, so a mesh's indices can stay relative to its own
        // first vertex. In a mesh staged after 4 other vertices, index 2 reads vertex 6.
        SDL_DrawGPUIndexedPrimitives(renderPass_, draw.indexCount, 1, draw.firstIndex,
                                     static_cast<std::int32_t>(draw.firstVertex), 0);
    }
}

rml::CompiledGeometryHandle RmlRenderInterfaceGpu::compileGeometry(std::span<const rml::Vertex> vertices,
                                                                   std::span<const int> indices) {
    if (vertices.empty() || indices.empty()) return 0;
    const rml::CompiledGeometryHandle handle = nextGeometry_++;
    // The mesh is copied, so the caller's arrays may go as soon as this returns. No GPU work
    // happens until the mesh is drawn.
    geometries_.emplace(handle, Geometry{.vertices = {vertices.begin(), vertices.end()},
                                         .indices = {indices.begin(), indices.end()}});
    return handle;
}

void RmlRenderInterfaceGpu::renderGeometry(rml::CompiledGeometryHandle geometry, rml::Vector2f translation,
                                           rml::TextureHandle texture) {
    renderGeometryRange(geometry, translation, texture, 0, SIZE_MAX);
}

void RmlRenderInterfaceGpu::renderGeometryRange(rml::CompiledGeometryHandle geometry, rml::Vector2f translation,
                                                rml::TextureHandle texture, std::size_t first, std::size_t count) {
    if (!active_ || renderPass_ == nullptr) return;
    const auto found = geometries_.find(geometry);
    if (found == geometries_.end()) return;
    Geometry& mesh = found->second;
    if (first >= mesh.indices.size() || count == 0) return;
    // Clipping against the remainder avoids computing first + count, which would overflow for the
    // SIZE_MAX that renderGeometry passes. With 12 indices and first at 6, that leaves 6.
    count = std::min(count, mesh.indices.size() - first);
    // A mesh is copied into the frame once, however often it is drawn; later draws differ only in
    // range, translation, texture or scissor.
    if (mesh.stagedIn != frame_) {
        mesh.stagedIn = frame_;
        mesh.firstVertex = static_cast<std::uint32_t>(frameVertices_.size());
        mesh.firstIndex = static_cast<std::uint32_t>(frameIndices_.size());
        frameVertices_.insert(frameVertices_.end(), mesh.vertices.begin(), mesh.vertices.end());
        frameIndices_.insert(frameIndices_.end(), mesh.indices.begin(), mesh.indices.end());
    }
    const auto known = texture != 0 ? textures_.find(texture) : textures_.end();
    // The draw keeps the texture pointer, not the handle, which is why releaseTexture has to look
    // through the recorded draws. Scissor changes made later do not touch it.
    draws_.push_back({.firstIndex = mesh.firstIndex + static_cast<std::uint32_t>(first),
                      .indexCount = static_cast<std::uint32_t>(count),
                      .firstVertex = mesh.firstVertex,
                      .translation = translation,
                      .texture = known != textures_.end() ? known->second : whiteTexture_,
                      .scissor = scissorEnabled_ ? scissor_ : Scissor{0, 0, targetWidth_, targetHeight_}});
}

// This can be done at any time, even mid-frame: draws already recorded read the copy in the
// frame's arrays, not the mesh.
void RmlRenderInterfaceGpu::releaseGeometry(rml::CompiledGeometryHandle geometry) { geometries_.erase(geometry); }

// The map takes over the texture, which then lives until releaseTexture or the destructor.
rml::TextureHandle RmlRenderInterfaceGpu::keepTexture(SDL_GPUTexture* texture) {
    const rml::TextureHandle handle = nextTexture_++;
    textures_.emplace(handle, texture);
    return handle;
}

rml::TextureHandle RmlRenderInterfaceGpu::loadTexture(rml::Vector2i& dimensions, const std::string& source) {
    SDL_Surface* loaded = IMG_Load(source.c_str());
    if (loaded == nullptr) {
        logf(kError, kChannel, "cannot load image {}: {}", source, SDL_GetError());
        return 0;
    }
    // On a little-endian machine ABGR8888 lies in memory as R, G, B, A, the byte order
    // premultiplied_texels reads.
    SDL_Surface* converted = SDL_ConvertSurface(loaded, SDL_PIXELFORMAT_ABGR8888);
    SDL_DestroySurface(loaded);
    if (converted == nullptr) {
        logf(kError, kChannel, "cannot convert image {} to RGBA: {}", source, SDL_GetError());
        return 0;
    }
    const std::vector<std::uint8_t> texels = premultiplied_texels(*converted);
    // The size is taken before the surface is destroyed. A file that cannot be read or converted
    // leaves the caller's dimensions untouched.
    dimensions = {converted->w, converted->h};
    SDL_DestroySurface(converted);
    if (dimensions.x <= 0 || dimensions.y <= 0) return 0;
    return keepTexture(renderer_->createTextureWithPixels(
        {static_cast<std::uint32_t>(dimensions.x), static_cast<std::uint32_t>(dimensions.y)}, texels));
}

// Unlike loadTexture, this takes the texels as they come, so the caller must supply colours
// already premultiplied, four bytes each. A 2x2 texture needs 16 bytes: fewer gives handle 0, and
// any surplus is cut off.
rml::TextureHandle RmlRenderInterfaceGpu::generateTexture(std::span<const std::uint8_t> bytes,
                                                          rml::Vector2i dimensions) {
    if (dimensions.x <= 0 || dimensions.y <= 0) return 0;
    // The upload reads width x height texels from the bytes: fewer would be read past their end.
    if (bytes.size() < std::uint64_t(dimensions.x) * std::uint64_t(dimensions.y) * 4) return 0;
    return keepTexture(renderer_->createTextureWithPixels(
        {static_cast<std::uint32_t>(dimensions.x), static_cast<std::uint32_t>(dimensions.y)},
        bytes.first(std::size_t(dimensions.x) * std::size_t(dimensions.y) * 4)));
}

void RmlRenderInterfaceGpu::releaseTexture(rml::TextureHandle texture) {
    const auto found = textures_.find(texture);
    if (found == textures_.end()) return;
    // A texture used by a draw of this frame must live until endFrame has issued it, so it is
    // parked instead of released. The handle is forgotten at once in both cases, and a later draw
    // that names it gets the white texture.
    const bool drawn = std::ranges::any_of(draws_, [&](const Draw& draw) { return draw.texture == found->second; });
    if (drawn)
        releasedInFrame_.push_back(found->second);
    else
        renderer_->releaseTexture(found->second);
    textures_.erase(found);
}

void RmlRenderInterfaceGpu::enableScissorRegion(bool enable) { scissorEnabled_ = enable; }

void RmlRenderInterfaceGpu::setScissorRegion(rml::Rectanglei region) {
    // Corners become origin and size. An inverted region, say from x 50 to x 40, gets width 0 and
    // so hides what is drawn under it.
    scissor_ = {region.p0.x, region.p0.y, std::max(region.p1.x - region.p0.x, 0),
                std::max(region.p1.y - region.p0.y, 0)};
}

}  // namespace psx::ui
