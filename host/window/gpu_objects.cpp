// The renderer's resource operations: every GPU object of the program is made and released here.

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_gpu.h>

#include <cstring>

#include "host/window/device_renderer.hpp"
#include "host/window/sdl_failure.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace {

// Passes a non-null object through and ends the process on null, so callers use the result without
// a test; call is the SDL function named in the failure.
template <typename Object>
Object* created(Object* object, const char* call) {
    if (object == nullptr) exit_on_sdl_failure(call);
    return object;
}

// The shader leaves with the scope; a pipeline keeps what it needs of it.
class ScopedShader {
public:
    // Nothing is checked after createShader here, and the device must outlive this object because
    // the destructor uses it.
    ScopedShader(SDL_GPUDevice* device, const ShaderRecord& record, ShaderStage stage)
        : device_(device), shader_(Renderer::createShader(device, record, stage)) {}
    ~ScopedShader() { SDL_ReleaseGPUShader(device_, shader_); }
    // A copy would release the same shader a second time.
    ScopedShader(const ScopedShader&) = delete;
    ScopedShader& operator=(const ScopedShader&) = delete;
    SDL_GPUShader* get() const { return shader_; }

private:
    SDL_GPUDevice* device_;
    SDL_GPUShader* shader_;
};

}  // namespace

SDL_GPUGraphicsPipeline* DeviceRenderer::createPipeline(const ShaderRecord& vertex, const ShaderRecord& fragment,
                                                        SDL_GPUTextureFormat colour,
                                                        const SDL_GPUColorTargetBlendState* blend,
                                                        const SDL_GPUColorComponentFlags* writeMask,
                                                        const DepthStencilTarget* depth,
                                                        const SDL_GPUVertexInputState* vertexInput) {
    // Both shaders stay alive until the function returns, which is after the pipeline has been
    // created from them.
    const ScopedShader vertexShader(device_, vertex, ShaderStage::Vertex);
    const ScopedShader fragmentShader(device_, fragment, ShaderStage::Fragment);
    // Zeroed, the description has blending off, which is what a null blend leaves in place.
    SDL_GPUColorTargetDescription target{};
    target.format = colour;
    if (blend != nullptr) target.blend_state = *blend;
    // The mask goes in after the blend state, since that assignment overwrites the whole
    // structure, mask included. SDL ignores the mask unless the enable flag is set too.
    if (writeMask != nullptr) {
        target.blend_state.color_write_mask = *writeMask;
        target.blend_state.enable_color_write_mask = true;
    }
    SDL_GPUGraphicsPipelineCreateInfo info{};
    info.vertex_shader = vertexShader.get();
    info.fragment_shader = fragmentShader.get();
    if (vertexInput != nullptr) info.vertex_input_state = *vertexInput;
    info.primitive_type = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
    info.rasterizer_state.fill_mode = SDL_GPU_FILLMODE_FILL;
    // Without culling, the winding order of a caller's triangles does not matter.
    info.rasterizer_state.cull_mode = SDL_GPU_CULLMODE_NONE;
    info.multisample_state.sample_count = SDL_GPU_SAMPLECOUNT_1;
    // This points at the local description, which must stay alive until the create call below.
    info.target_info.color_target_descriptions = &target;
    info.target_info.num_color_targets = 1;
    // Without a depth target the flag stays false and the zeroed format is not used.
    if (depth != nullptr) {
        info.depth_stencil_state = depth->state;
        info.target_info.depth_stencil_format = depth->format;
        info.target_info.has_depth_stencil_target = true;
    }
    return created(SDL_CreateGPUGraphicsPipeline(device_, &info), "SDL_CreateGPUGraphicsPipeline");
}

SDL_GPUTexture* DeviceRenderer::createTexture(TextureSize size, SDL_GPUTextureFormat format,
                                              SDL_GPUTextureUsageFlags usage) {
    SDL_GPUTextureCreateInfo info{};
    info.type = SDL_GPU_TEXTURETYPE_2D;
    info.format = format;
    info.usage = usage;
    info.width = size.width;
    info.height = size.height;
    info.layer_count_or_depth = 1;
    info.num_levels = 1;
    info.sample_count = SDL_GPU_SAMPLECOUNT_1;
    return created(SDL_CreateGPUTexture(device_, &info), "SDL_CreateGPUTexture");
}

// The span must hold width × height × 4 bytes in rows without padding: a 2 by 2 texture takes 16.
// The upload buffer is sized from the span, the copied region from size.
SDL_GPUTexture* DeviceRenderer::createTextureWithPixels(TextureSize size, std::span<const std::uint8_t> rgba) {
    SDL_GPUTexture* texture = createTexture(size, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, SDL_GPU_TEXTUREUSAGE_SAMPLER);
    SDL_GPUTransferBuffer* upload =
        createTransferBuffer(TransferUsage::Upload, static_cast<std::uint32_t>(rgba.size()));
    SDL_GPUCommandBuffer* commands = acquireCommandBuffer();
    uploadPixels(commands, upload, rgba, texture, size);
    // A refusal latches the fault, but the texture is still returned, so the caller has a handle
    // to release either way.
    submit(commands, "texture upload");
    // No wait is needed first: SDL puts off freeing a released buffer until the GPU has finished
    // with it.
    releaseTransferBuffer(upload);
    return texture;
}

SDL_GPUTransferBuffer* DeviceRenderer::createTransferBuffer(TransferUsage usage, std::uint32_t bytes) {
    SDL_GPUTransferBufferCreateInfo info{};
    info.usage = usage == TransferUsage::Upload ? SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD : SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD;
    info.size = bytes;
    return created(SDL_CreateGPUTransferBuffer(device_, &info), "SDL_CreateGPUTransferBuffer");
}

// Tests for null itself because created takes a C string, while the caller's name for the buffer
// is a string_view.
SDL_GPUBuffer* DeviceRenderer::createBuffer(SDL_GPUBufferUsageFlags usage, std::uint32_t bytes, std::string_view what) {
    SDL_GPUBufferCreateInfo info{};
    info.usage = usage;
    info.size = bytes;
    SDL_GPUBuffer* buffer = SDL_CreateGPUBuffer(device_, &info);
    if (buffer == nullptr) exit_on_sdl_failure(what);
    return buffer;
}

// SDL expects an acquired command buffer to be submitted or cancelled, so a caller should end it
// with submit or submitAndWait.
SDL_GPUCommandBuffer* DeviceRenderer::acquireCommandBuffer() {
    return created(SDL_AcquireGPUCommandBuffer(device_), "SDL_AcquireGPUCommandBuffer");
}

void DeviceRenderer::uploadPixels(SDL_GPUCommandBuffer* commands, SDL_GPUTransferBuffer* upload,
                                  std::span<const std::uint8_t> bytes, SDL_GPUTexture* texture, TextureSize size) {
    // Cycling keeps an upload still in flight from being overwritten, but the mapped memory then
    // no longer holds the earlier bytes, so whatever is uploaded must be written anew.
    void* mapped = created(SDL_MapGPUTransferBuffer(device_, upload, true), "SDL_MapGPUTransferBuffer");
    // The upload buffer must be at least as large as the span.
    std::memcpy(mapped, bytes.data(), bytes.size());
    // SDL requires the buffer to be unmapped before the upload is recorded.
    SDL_UnmapGPUTransferBuffer(device_, upload);
    // SDL allows one pass at a time on a command buffer, so the caller must have no pass open.
    SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands);
    const SDL_GPUTextureTransferInfo source{
        .transfer_buffer = upload, .offset = 0, .pixels_per_row = size.width, .rows_per_layer = size.height};
    SDL_GPUTextureRegion region{};
    region.texture = texture;
    region.w = size.width;
    region.h = size.height;
    // A 2D region is one layer deep; left at zero it would cover nothing.
    region.d = 1;
    // The texture is not cycled, so texels outside the region keep their contents.
    SDL_UploadToGPUTexture(pass, &source, &region, false);
    SDL_EndGPUCopyPass(pass);
}

MappedDownload DeviceRenderer::downloadTexture(SDL_GPUTexture* texture, std::uint32_t x, std::uint32_t y,
                                               std::uint32_t width, std::uint32_t height,
                                               SDL_GPUTransferBuffer* download, std::string_view label) {
    // The copy gets a command buffer of its own, so the wait below does not submit a caller's
    // unfinished commands.
    SDL_GPUCommandBuffer* commands = acquireCommandBuffer();
    SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands);
    SDL_GPUTextureRegion region{};
    region.texture = texture;
    region.x = x;
    region.y = y;
    region.w = width;
    region.h = height;
    region.d = 1;
    // Rows are packed at the region's width, so a 320 by 240 region of RGBA8 needs 307200 bytes in
    // the download buffer.
    const SDL_GPUTextureTransferInfo destination{
        .transfer_buffer = download, .offset = 0, .pixels_per_row = width, .rows_per_layer = height};
    SDL_DownloadFromGPUTexture(pass, &region, &destination);
    SDL_EndGPUCopyPass(pass);
    // The bytes are in the buffer only once the GPU has run the copy, hence the wait before
    // mapping.
    if (!submitAndWait(commands, label)) return {};
    // Cycling here could hand back other memory than the copy just filled.
    void* mapped = SDL_MapGPUTransferBuffer(device_, download, false);
    // A failed map is logged and gives an empty result without latching a fault, so an empty
    // result alone does not prove one.
    if (mapped == nullptr) {
        vantor::log::logf(vantor::log::kError, "render", "SDL_MapGPUTransferBuffer failed: {}", SDL_GetError());
        return {};
    }
    return MappedDownload(device_, download, static_cast<const std::uint8_t*>(mapped));
}

// The slot is taken by reference so that it can be cleared: a second release finds null and does
// nothing. The device must still exist, which is why release() frees its objects before destroying
// it.
void DeviceRenderer::releasePipeline(SDL_GPUGraphicsPipeline*& slot) {
    if (slot != nullptr) SDL_ReleaseGPUGraphicsPipeline(device_, slot);
    slot = nullptr;
}

void DeviceRenderer::releaseTexture(SDL_GPUTexture*& slot) {
    if (slot != nullptr) SDL_ReleaseGPUTexture(device_, slot);
    slot = nullptr;
}

// Clearing the slot matters here as well, since SDL forbids using a buffer after its release even
// while the GPU is still reading it.
void DeviceRenderer::releaseTransferBuffer(SDL_GPUTransferBuffer*& slot) {
    if (slot != nullptr) SDL_ReleaseGPUTransferBuffer(device_, slot);
    slot = nullptr;
}

void DeviceRenderer::releaseBuffer(SDL_GPUBuffer*& slot) {
    if (slot != nullptr) SDL_ReleaseGPUBuffer(device_, slot);
    slot = nullptr;
}

}  // namespace psx::host
