#pragma once
// The overlay's render interface: the markup layer's meshes, textures and scissor rectangles
// drawn with the SDL GPU API into the swapchain pass the present sink has open, over the game
// picture. One per process, made when the GPU device comes up; every overlay context draws
// through it. Every GPU object goes through the renderer, which owns the device. Main thread.
//
// Textures and vertex colours are premultiplied RGBA8 and blended ONE / ONE_MINUS_SRC_ALPHA.
// Handles count from 1 and are never reused; 0 means none.

#include <SDL3/SDL_gpu.h>

#include <cstdint>
#include <span>
#include <unordered_map>

#include "ui/rml/render_interface.hpp"

namespace psx::host {
class DeviceRenderer;
}

namespace psx::ui {

class RmlRenderInterfaceGpu final : public rml::RenderInterface {
public:
    // Makes the pipeline and the white texture; the renderer's failures end the process.
    explicit RmlRenderInterfaceGpu(host::DeviceRenderer* renderer);
    ~RmlRenderInterfaceGpu() override;
    RmlRenderInterfaceGpu(const RmlRenderInterfaceGpu&) = delete;
    RmlRenderInterfaceGpu& operator=(const RmlRenderInterfaceGpu&) = delete;

    // Binds the frame being drawn; the scissor rectangle becomes the whole target, its enable
    // flag stays as it was.
    void beginFrame(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, std::int32_t width, std::int32_t height);
    // The pass is ending: nothing draws into it after this.
    void endFrame();
    bool active() const { return active_; }

    // Empty spans, or a buffer the device refuses, give 0.
    rml::CompiledGeometryHandle compileGeometry(std::span<const rml::Vertex> vertices,
                                                std::span<const int> indices) override;
    // Draws only inside a bound frame; an unknown texture draws with the white one.
    void renderGeometry(rml::CompiledGeometryHandle geometry, rml::Vector2f translation,
                        rml::TextureHandle texture) override;
    void releaseGeometry(rml::CompiledGeometryHandle geometry) override;
    // The image premultiplied; 0 when it cannot be read or has no texels.
    rml::TextureHandle loadTexture(rml::Vector2i& dimensions, const std::string& source) override;
    // The bytes as they are (premultiplied RGBA8, row after row).
    rml::TextureHandle generateTexture(std::span<const std::uint8_t> bytes, rml::Vector2i dimensions) override;
    void releaseTexture(rml::TextureHandle texture) override;
    void enableScissorRegion(bool enable) override;
    void setScissorRegion(rml::Rectanglei region) override;

    // A device buffer holding the bytes, uploaded and submitted; null for no bytes or when the
    // device refuses the buffer or its upload.
    SDL_GPUBuffer* uploadBuffer(std::span<const std::uint8_t> bytes, SDL_GPUBufferUsageFlags usage);

private:
    struct Geometry {
        SDL_GPUBuffer* vertices = nullptr;
        SDL_GPUBuffer* indices = nullptr;
        std::uint32_t indexCount = 0;
    };
    struct Scissor {
        std::int32_t x = 0, y = 0, width = 0, height = 0;
    };

    rml::TextureHandle keepTexture(SDL_GPUTexture* texture);

    host::DeviceRenderer* renderer_;
    SDL_GPUGraphicsPipeline* pipeline_ = nullptr;
    SDL_GPUCommandBuffer* commandBuffer_ = nullptr;
    SDL_GPURenderPass* renderPass_ = nullptr;
    std::int32_t targetWidth_ = 0;
    std::int32_t targetHeight_ = 0;
    bool active_ = false;
    bool scissorEnabled_ = false;
    Scissor scissor_;
    std::unordered_map<rml::CompiledGeometryHandle, Geometry> geometries_;
    std::unordered_map<rml::TextureHandle, SDL_GPUTexture*> textures_;
    rml::CompiledGeometryHandle nextGeometry_ = 1;
    rml::TextureHandle nextTexture_ = 1;
    SDL_GPUTexture* whiteTexture_ = nullptr;
};

}  // namespace psx::ui
