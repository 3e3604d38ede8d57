/*
 * Packs a read-back picture into tight three-byte RGB, counts the pixels with some colour on the
 * way, and hands the result to writeImage; the share goes into the log line of either outcome, so
 * a black picture can be told from a failed write.
 */
#include "present/sink/shot_writer.hpp"

#include <vector>

#include "present/sink/image_writer.hpp"
#include "support/log.hpp"

namespace psx::debug {

bool writeShot(std::string_view channel, const std::string& path, const std::uint8_t* pixels, host::TextureSize size,
               bool bgra) {
    const std::size_t count = std::size_t{size.width} * size.height;
    std::vector<std::uint8_t> rgb(count * 3);
    std::size_t lit = 0;
    // Red and blue trade ends: with `bgra` red is byte 2 and blue is 2 - 2 = 0, otherwise red is 0
    // and blue 2. Green stays at 1.
    const std::size_t red = bgra ? 2 : 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* texel = pixels + i * 4;
        rgb[i * 3] = texel[red];
        rgb[i * 3 + 1] = texel[1];
        rgb[i * 3 + 2] = texel[2 - red];
        if ((texel[0] | texel[1] | texel[2]) != 0) ++lit;
    }
    // An empty picture reports 0% instead of dividing by zero; 1 lit pixel of 8 gives 12.50%.
    const double share = count != 0 ? static_cast<double>(lit) * 100.0 / static_cast<double>(count) : 0.0;
    if (!writeImage(path, rgb, static_cast<std::int32_t>(size.width), static_cast<std::int32_t>(size.height))) {
        vantor::log::logf(vantor::log::kError, channel, "nothing captured for {}; the picture was {:.2f}% non-black",
                          path, share);
        return false;
    }
    vantor::log::logf(vantor::log::kInfo, channel, "wrote {} ({}x{}) non-black {}/{} ({:.2f}%)", path, size.width,
                      size.height, lit, count, share);
    return true;
}

}  // namespace psx::debug
