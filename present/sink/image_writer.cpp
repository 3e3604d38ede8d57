/*
 * Writes one RGB8 picture to disk as a PPM or a PNG, chosen by the path. writeImage checks the
 * byte count against the size, has the parent directory made, encodes the whole file in memory and
 * only then hands it to writePictureFile. An encoder that fails gives back an empty vector, so the
 * path is not touched.
 */
#include "present/sink/image_writer.hpp"

#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_surface.h>
#include <SDL3_image/SDL_image.h>

#include <string_view>
#include <vector>

#include "present/sink/picture_file.hpp"
#include "support/log.hpp"

namespace psx::debug {

namespace {

using vantor::log::kError;
using vantor::log::logf;

// Only the exact lower-case extension after a name: "shot.PPM" and ".ppm" are PNGs.
bool namesPpm(std::string_view path) { return path.size() > 4 && path.ends_with(".ppm"); }

// The header is text and the pixels follow its last newline unchanged; a 320x240 picture starts
// with "P6\n320 240\n255\n" and goes on with 230400 bytes.
std::vector<std::uint8_t> encodePpm(std::span<const std::uint8_t> rgb, std::int32_t width, std::int32_t height) {
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<std::uint8_t> file(header.begin(), header.end());
    file.insert(file.end(), rgb.begin(), rgb.end());
    return file;
}

// SDL_image encodes the caller's pixels in place into memory; empty when it could not.
std::vector<std::uint8_t> encodePng(const std::string& path, std::span<const std::uint8_t> rgb, std::int32_t width,
                                    std::int32_t height) {
    // The surface borrows the caller's pixels, so rgb must outlive it. The rows are tightly
    // packed, hence the pitch of width * 3.
    SDL_Surface* surface = SDL_CreateSurfaceFrom(width, height, SDL_PIXELFORMAT_RGB24,
                                                 const_cast<std::uint8_t*>(rgb.data()), width * 3);
    if (surface == nullptr) {
        logf(kError, "image_write", "SDL_CreateSurfaceFrom failed for {}: {}", path, SDL_GetError());
        return {};
    }
    std::vector<std::uint8_t> file;
    SDL_IOStream* memory = SDL_IOFromDynamicMem();
    // The false keeps the stream open after saving, since its buffer and position are still read
    // below.
    if (memory != nullptr && IMG_SavePNG_IO(surface, memory, false)) {
        // This memory belongs to the stream and goes away with SDL_CloseIO, so it is copied into
        // the vector first.
        const auto* bytes = static_cast<const std::uint8_t*>(
            SDL_GetPointerProperty(SDL_GetIOProperties(memory), SDL_PROP_IOSTREAM_DYNAMIC_MEMORY_POINTER, nullptr));
        const Sint64 size = SDL_TellIO(memory);
        if (bytes != nullptr && size > 0) file.assign(bytes, bytes + size);
    }
    // Logged ahead of the clean-up calls, so that they cannot replace the SDL error text.
    if (file.empty()) logf(kError, "image_write", "IMG_SavePNG({}) failed: {}", path, SDL_GetError());
    if (memory != nullptr) SDL_CloseIO(memory);
    SDL_DestroySurface(surface);
    return file;
}

}  // namespace

bool writeImage(const std::string& path, std::span<const std::uint8_t> rgb, std::int32_t width, std::int32_t height) {
    // The product is formed in size_t, so a large width and height do not overflow 32-bit
    // arithmetic before the comparison.
    if (path.empty() || rgb.empty() || width <= 0 || height <= 0 ||
        rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
        logf(kError, "image_write", "refusing to write: path={} rgb={} {}x{}", path,
             static_cast<const void*>(rgb.data()), width, height);
        return false;
    }
    if (!preparePictureDirectory(path)) return false;
    const std::vector<std::uint8_t> file =
        namesPpm(path) ? encodePpm(rgb, width, height) : encodePng(path, rgb, width, height);
    return !file.empty() && writePictureFile(path, file);
}

}  // namespace psx::debug
