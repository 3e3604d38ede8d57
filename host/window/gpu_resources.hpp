#pragma once
// The small shapes that travel with the renderer's resource operations: a texture's size, a
// transfer buffer's direction, a depth-stencil target and the mapped bytes of a download.

#include <SDL3/SDL_gpu.h>

#include <cstdint>

namespace psx::host {

struct TextureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const TextureSize&, const TextureSize&) = default;
};

enum class TransferUsage : std::uint8_t { Upload = 0, Download = 1 };

// A pipeline that has one is drawn with a depth-stencil texture of this format.
struct DepthStencilTarget {
    SDL_GPUTextureFormat format = SDL_GPU_TEXTUREFORMAT_INVALID;
    SDL_GPUDepthStencilState state{};
};

// The bytes of a finished texture download, mapped from the caller's download buffer (which is
// never released here). Empty (null bytes) when the download failed. Unmaps when it goes.
class MappedDownload {
public:
    MappedDownload() = default;
    MappedDownload(SDL_GPUDevice* device, SDL_GPUTransferBuffer* buffer, const std::uint8_t* bytes)
        : device_(device), buffer_(buffer), bytes_(bytes) {}
    ~MappedDownload() { unmap(); }
    MappedDownload(MappedDownload&& other) noexcept
        : device_(other.device_), buffer_(other.buffer_), bytes_(other.bytes_) {
        other.bytes_ = nullptr;
    }
    MappedDownload& operator=(MappedDownload&& other) noexcept {
        if (this != &other) {
            unmap();
            device_ = other.device_;
            buffer_ = other.buffer_;
            bytes_ = other.bytes_;
            other.bytes_ = nullptr;
        }
        return *this;
    }
    MappedDownload(const MappedDownload&) = delete;
    MappedDownload& operator=(const MappedDownload&) = delete;

    SDL_GPUDevice* device() const { return device_; }
    SDL_GPUTransferBuffer* buffer() const { return buffer_; }
    const std::uint8_t* bytes() const { return bytes_; }
    explicit operator bool() const { return bytes_ != nullptr; }

private:
    void unmap() {
        if (bytes_ != nullptr) SDL_UnmapGPUTransferBuffer(device_, buffer_);
        bytes_ = nullptr;
    }

    SDL_GPUDevice* device_ = nullptr;
    SDL_GPUTransferBuffer* buffer_ = nullptr;
    const std::uint8_t* bytes_ = nullptr;
};

}  // namespace psx::host
