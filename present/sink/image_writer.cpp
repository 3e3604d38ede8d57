#include "present/sink/image_writer.hpp"

#include <string_view>
#include <vector>

#include "app/file_helpers.hpp"
#include "present/sink/png_encoding.hpp"
#include "support/log.hpp"

namespace psx::debug {

namespace {

std::vector<std::uint8_t> encodePpm(std::span<const std::uint8_t> rgb, std::int32_t width, std::int32_t height) {
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<std::uint8_t> file(header.begin(), header.end());
    file.insert(file.end(), rgb.begin(), rgb.end());
    return file;
}

std::vector<std::uint8_t> encodePng(std::span<const std::uint8_t> rgb, std::int32_t width, std::int32_t height) {
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    const std::vector<std::uint8_t> packed = deflateScanlines(rgb, w * 3, h);
    if (packed.empty()) return {};
    std::vector<std::uint8_t> file;
    appendPngSignature(file);
    appendPngHeader(file, w, h, kPngColourRgb);
    appendPngChunk(file, "IDAT", packed);
    appendPngChunk(file, "IEND", {});
    return file;
}

}  // namespace

bool writeImage(const std::string& path, std::span<const std::uint8_t> rgb, std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0 ||
        rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
        vantor::log::logf(vantor::log::kError, "shot", "no picture written to {}: {} bytes for {}x{}", path,
                          rgb.size(), width, height);
        return false;
    }
    const bool png = std::string_view(path).ends_with(".png");
    const std::vector<std::uint8_t> file = png ? encodePng(rgb, width, height) : encodePpm(rgb, width, height);
    std::string error = "the picture did not deflate";
    if (file.empty() || !host::write_file(path, file.data(), file.size(), error)) {
        vantor::log::logf(vantor::log::kError, "shot", "no picture written to {}: {}", path, error);
        return false;
    }
    return true;
}

}  // namespace psx::debug
