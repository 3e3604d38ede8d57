/*
 * Writes a logo to a small binary file and reads it back. load checks in stages, first the magic,
 * then the sizes, then the pixels, and returns an image only when all of them pass; save writes
 * the same fields in the same order, so the two have to change together. The path is worked out
 * once, in the constructor, and may be empty, in which case load finds nothing.
 */
#include "app/picker/saved_logo.hpp"

#include <array>
#include <cstring>
#include <fstream>

#include "provision/title_identity.hpp"
#include "support/file_helpers.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace {

using vantor::log::kWarn;
using vantor::log::logf;

constexpr std::array<char, 8> kMagic{'P', 'S', 'X', 'L', 'O', 'G', 'O', '1'};
// Also bounds the buffer that load allocates: 1024 x 1024 x 4 bytes, or 4 MiB.
constexpr std::uint32_t kLargestSide = 1024;

// Put together byte by byte, so the machine's own byte order does not matter: 00 01 00 00 reads as
// 256. The casts keep the top byte from being shifted into a sign bit.
std::uint32_t read_u32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void write_u32(std::ostream& out, std::uint32_t value) {
    const std::array<char, 4> bytes{static_cast<char>(value), static_cast<char>(value >> 8),
                                    static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    out.write(bytes.data(), bytes.size());
}

}  // namespace

SavedLogo::SavedLogo(const TitleIdentity& title) : path_(user_data_file(title, "picker-logo.rgba")) {}

std::optional<LogoImage> SavedLogo::load() const {
    if (!path_) return std::nullopt;
    std::ifstream in(*path_, std::ios::binary);
    std::array<char, 8> magic{};
    if (!in.read(magic.data(), magic.size()) || magic != kMagic) return std::nullopt;
    std::array<unsigned char, 8> size{};
    if (!in.read(reinterpret_cast<char*>(size.data()), size.size())) return std::nullopt;
    const std::uint32_t width = read_u32(size.data());
    const std::uint32_t height = read_u32(size.data() + 4);
    // The sides come straight from the file, so they are checked before they are made signed and
    // before a buffer is sized from them.
    if (width == 0 || width > kLargestSide || height == 0 || height > kLargestSide) {
        logf(kWarn, "picker", "{} holds a {}x{} logo; ignored", path_->string(), width, height);
        return std::nullopt;
    }
    LogoImage image{.width = static_cast<std::int32_t>(width),
                    .height = static_cast<std::int32_t>(height),
                    .pixels = std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    if (!in.read(reinterpret_cast<char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()))) {
        logf(kWarn, "picker", "{} is cut short; ignored", path_->string());
        return std::nullopt;
    }
    return image;
}

bool SavedLogo::save(const LogoImage& image) const {
    const std::optional<std::string> error =
        write_user_data_file(path_, std::ios::binary, [&image](std::ostream& out) {
            out.write(kMagic.data(), kMagic.size());
            write_u32(out, static_cast<std::uint32_t>(image.width));
            write_u32(out, static_cast<std::uint32_t>(image.height));
            // Written as it stands, so the caller has to pass width * height * 4 bytes; load
            // rejects a file with fewer.
            out.write(reinterpret_cast<const char*>(image.pixels.data()),
                      static_cast<std::streamsize>(image.pixels.size()));
        });
    if (error) {
        logf(kWarn, "picker", "cannot keep the logo: {}", *error);
        return false;
    }
    return true;
}

}  // namespace psx::host
