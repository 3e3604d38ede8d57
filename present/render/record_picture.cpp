#include "present/render/record_picture.hpp"

#include <algorithm>

#include "platform/files.hpp"

namespace psx::present {

namespace {

std::uint8_t faded(std::uint32_t five, std::int32_t mode, std::int32_t amount) {
    const std::int32_t c = static_cast<std::int32_t>((five << 3) | (five >> 2));
    if (mode == 2) return static_cast<std::uint8_t>(std::max(c - amount, 0));
    if (mode == 1) return static_cast<std::uint8_t>(std::min(c + amount, 255));
    return static_cast<std::uint8_t>(c);
}

void putBig32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (char byte : bytes) {
        crc ^= static_cast<std::uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void putChunk(std::string& out, std::string_view type, std::string_view data) {
    putBig32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.append(type);
    out.append(data);
    putBig32(out, crc32(std::string_view(out).substr(start)));
}

// A PNG of 8-bit RGB rows without filtering, its image data in stored (uncompressed) deflate
// blocks: large, but needs no compressor.
std::string encodePng(const RgbPicture& picture) {
    const auto rowBytes = static_cast<std::size_t>(picture.width) * 3;
    std::string raw;
    raw.reserve((rowBytes + 1) * static_cast<std::size_t>(picture.height));
    for (std::int32_t y = 0; y < picture.height; ++y) {
        raw.push_back('\0');
        raw.append(reinterpret_cast<const char*>(picture.rgb.data()) + static_cast<std::size_t>(y) * rowBytes, rowBytes);
    }
    std::string zlib = {'\x78', '\x01'};
    std::size_t at = 0;
    do {
        const std::size_t length = std::min<std::size_t>(raw.size() - at, 0xFFFF);
        zlib.push_back(at + length == raw.size() ? '\x01' : '\x00');
        for (std::uint32_t v : {static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(~length & 0xFFFF)}) {
            zlib.push_back(static_cast<char>(v & 0xFF));
            zlib.push_back(static_cast<char>((v >> 8) & 0xFF));
        }
        zlib.append(raw, at, length);
        at += length;
    } while (at < raw.size());
    std::uint32_t a = 1, b = 0;
    for (char byte : raw) {
        a = (a + static_cast<std::uint8_t>(byte)) % 65521;
        b = (b + a) % 65521;
    }
    putBig32(zlib, (b << 16) | a);

    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    putBig32(header, static_cast<std::uint32_t>(picture.width));
    putBig32(header, static_cast<std::uint32_t>(picture.height));
    header += std::string{'\x08', '\x02', '\x00', '\x00', '\x00'};
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", zlib);
    putChunk(png, "IEND", {});
    return png;
}

}  // namespace

RgbPicture recordPictureRgb(std::span<const std::uint16_t> texels, const PresentSource& source,
                            const std::array<std::int32_t, 4>& fade) {
    const std::int32_t s = std::max(source.scale, 1);
    RgbPicture picture;
    picture.width = (source.presented.x1 - source.presented.x0) * s;
    picture.height = (source.presented.y1 - source.presented.y0) * s;
    if (picture.width <= 0 || picture.height <= 0) return {};
    picture.rgb.assign(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3, 0);
    const std::int32_t first = std::max((source.drawn.x0 - source.presented.x0) * s, 0);
    const std::int32_t end = std::min((source.drawn.x1 - source.presented.x0) * s, picture.width);
    for (std::int32_t y = 0; y < picture.height; ++y) {
        for (std::int32_t x = first; x < end; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                                   static_cast<std::size_t>(x);
            if (at >= texels.size()) continue;
            const std::uint16_t pixel = texels[at];
            std::uint8_t* out = picture.rgb.data() + at * 3;
            for (int component = 0; component < 3; ++component)
                out[component] = faded((pixel >> (5 * component)) & 0x1F, fade[0], fade[1 + component]);
        }
    }
    return picture;
}

bool writeRgbPicture(const std::string& path, const RgbPicture& picture, std::string& error) {
    std::string bytes;
    if (path.ends_with(".png")) {
        bytes = encodePng(picture);
    } else {
        bytes = "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
        bytes.append(reinterpret_cast<const char*>(picture.rgb.data()), picture.rgb.size());
    }
    return platform::write_file_atomically(path, bytes, error);
}

}  // namespace psx::present
