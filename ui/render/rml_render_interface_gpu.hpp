#pragma once
// The overlay's render interface: the markup layer's meshes, textures and scissor rectangles
// drawn with the SDL GPU API into the swapchain pass the present sink has open, over the game
// picture. One per process, made when the GPU device comes up; every overlay context draws
// through it. Every GPU object goes through the renderer, which owns the device. Main thread.
//
// Textures and vertex colours are premultiplied RGBA8 and blended ONE / ONE_MINUS_SRC_ALPHA.
// Handles count from 1 and are never reused; 0 means none.
//
// A geometry is kept in memory. What a frame draws is gathered while it is bound and issued when
// it ends: every mesh it drew goes up in one upload into vertex and index buffers that the
// interface keeps from frame to frame and only ever grows, then the draws go into the pass in
// the order they were asked for.

#include <SDL3/SDL_gpu.h>

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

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
    // Uploads what the frame drew and issues its draws into the pass, which is ending: nothing
    // draws into it after this. When the device refuses the larger buffers a frame needs, the
    // frame's overlay is not drawn (logged).
    void endFrame();
    bool active() const { return active_; }

    // Empty spans give 0.
    rml::CompiledGeometryHandle compileGeometry(std::span<const rml::Vertex> vertices,
                                                std::span<const int> indices) override;
    // Draws only inside a bound frame; an unknown texture draws with the white one.
    void renderGeometry(rml::CompiledGeometryHandle geometry, rml::Vector2f translation,
                        rml::TextureHandle texture) override;
    void renderGeometryRange(rml::CompiledGeometryHandle geometry, rml::Vector2f translation,
                             rml::TextureHandle texture, std::size_t first, std::size_t count) override;
    void releaseGeometry(rml::CompiledGeometryHandle geometry) override;
    // The image premultiplied; 0 when it cannot be read or has no texels.
    rml::TextureHandle loadTexture(rml::Vector2i& dimensions, const std::string& source) override;
    // The bytes as they are (premultiplied RGBA8, row after row).
    rml::TextureHandle generateTexture(std::span<const std::uint8_t> bytes, rml::Vector2i dimensions) override;
    // A texture drawn in the bound frame goes once the frame has ended.
    void releaseTexture(rml::TextureHandle texture) override;
    void enableScissorRegion(bool enable) override;
    void setScissorRegion(rml::Rectanglei region) override;

private:
    struct Geometry {
        std::vector<rml::Vertex> vertices;
        std::vector<int> indices;
        std::uint64_t stagedIn = 0;  // the frame whose upload holds it, 0 for none
        std::uint32_t firstVertex = 0, firstIndex = 0;  // where in that upload
    };
    struct Scissor {
        std::int32_t x = 0, y = 0, width = 0, height = 0;
    };
    struct Draw {
        std::uint32_t firstIndex = 0, indexCount = 0;
        std::uint32_t firstVertex = 0;
        rml::Vector2f translation;
        SDL_GPUTexture* texture = nullptr;
        Scissor scissor;
    };
    // A device buffer that holds at least `bytes`, grown when it does not; false when the device
    // refuses a larger one.
    struct GrowingBuffer {
        SDL_GPUBuffer* buffer = nullptr;
        std::uint32_t capacity = 0;
    };

    rml::TextureHandle keepTexture(SDL_GPUTexture* texture);
    bool reserve(GrowingBuffer& buffer, SDL_GPUBufferUsageFlags usage, std::size_t bytes);
    bool upload();
    void issueDraws();
    void dropFrame();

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
    std::uint64_t frame_ = 0;  // counts bound frames from 1
    std::vector<rml::Vertex> frameVertices_;
    std::vector<int> frameIndices_;
    std::vector<Draw> draws_;
    std::vector<SDL_GPUTexture*> releasedInFrame_;
    GrowingBuffer vertexBuffer_, indexBuffer_;
    SDL_GPUTransferBuffer* transfer_ = nullptr;
    std::uint32_t transferCapacity_ = 0;
    std::unordered_map<rml::TextureHandle, SDL_GPUTexture*> textures_;
    rml::CompiledGeometryHandle nextGeometry_ = 1;
    rml::TextureHandle nextTexture_ = 1;
    SDL_GPUTexture* whiteTexture_ = nullptr;
};

}  // namespace psx::ui
