#include "devices/cd/chd_check.hpp"

#include <libchdr/chd.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <format>

#include "devices/cd/disc.hpp"

namespace psx::cd {

namespace {

constexpr std::uint32_t kHeaderBytes = 124;  // version 5
constexpr std::uint32_t kMapHeaderBytes = 16;
constexpr std::uint32_t kMetadataHeaderBytes = 16;
// A CD carries one entry per track and a few more; a longer chain is a loop.
constexpr int kMaxMetadataEntries = 1024;
// No CD needs wider map fields (hunk lengths, self references); libchdr's bit reader holds 25.
constexpr std::uint8_t kMaxMapFieldBits = 24;

// Decoded map entry kinds (libchdr's and chdman's numbering).
constexpr std::uint8_t kLastCodecSlot = 3;
constexpr std::uint8_t kStored = 4;
constexpr std::uint8_t kSelf = 5;
constexpr std::uint8_t kParent = 6;

std::uint64_t bigEndian(const std::uint8_t* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

// Positioned reads, so the descriptor's offset stays where the caller left it.
class FileReader {
public:
    explicit FileReader(int descriptor) : descriptor(descriptor) {
        struct stat status {};
        opened = ::fstat(descriptor, &status) == 0 && status.st_size >= 0;
        if (opened) size = static_cast<std::uint64_t>(status.st_size);
    }
    bool ok() const { return opened; }
    std::uint64_t bytes() const { return size; }
    // False when the range is not wholly inside the file or cannot be read.
    bool read(std::uint64_t offset, std::uint8_t* out, std::uint32_t count) {
        if (offset > size || count > size - offset) return false;
        std::uint32_t got = 0;
        while (got < count) {
            const ssize_t n = ::pread(descriptor, out + got, count - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            got += static_cast<std::uint32_t>(n);
        }
        return true;
    }

private:
    int descriptor;
    bool opened = false;
    std::uint64_t size = 0;
};

bool fitsIn(std::uint64_t offset, std::uint64_t length, std::uint64_t fileBytes) {
    return offset <= fileBytes && length <= fileBytes - offset;
}

std::string checkMapPlace(FileReader& file, std::uint64_t mapOffset, std::uint64_t hunkCount, bool compressed) {
    if (mapOffset < kHeaderBytes) return "invalid CHD header (the map overlaps the header)";
    if (!compressed) {
        return fitsIn(mapOffset, hunkCount * 4, file.bytes())
                   ? ""
                   : "invalid CHD header (the map runs past the end of the file)";
    }
    std::uint8_t map[kMapHeaderBytes];
    if (!file.read(mapOffset, map, sizeof map)) return "invalid CHD header (the map runs past the end of the file)";
    const std::uint64_t mapBytes = bigEndian(map, 4);
    if (!fitsIn(mapOffset + kMapHeaderBytes, mapBytes, file.bytes()))
        return "invalid CHD header (the compressed map runs past the end of the "
               "file)";
    const std::uint8_t lengthBits = map[12], selfBits = map[13], parentBits = map[14];
    if (lengthBits > kMaxMapFieldBits || selfBits > kMaxMapFieldBits || parentBits > kMaxMapFieldBits)
        return "invalid CHD header (map fields wider than 24 bits)";
    return "";
}

// libchdr walks the chain for every metadata question and never stops on a loop.
std::string checkMetadataChain(FileReader& file, std::uint64_t offset) {
    for (int entries = 0; offset != 0; ++entries) {
        if (entries == kMaxMetadataEntries) return "invalid CHD metadata (the chain loops or is too long)";
        std::uint8_t entry[kMetadataHeaderBytes];
        if (!file.read(offset, entry, sizeof entry)) return "";  // libchdr ends the chain there too
        offset = bigEndian(entry + 8, 8);
    }
    return "";
}

std::string checkCompressedEntry(const chd_header& header, const std::uint8_t* entry, std::uint32_t hunk) {
    const std::uint8_t kind = entry[0];
    const std::uint64_t length = bigEndian(entry + 1, 3);
    const std::uint64_t offset = bigEndian(entry + 4, 6);
    if (kind <= kLastCodecSlot) {
        // The stored bytes go into a buffer of one hunk.
        if (length > header.hunkbytes)
            return std::format("invalid CHD hunk map (hunk {} claims {} compressed bytes)", hunk, length);
        return "";
    }
    if (kind == kStored || kind == kParent) return "";  // a parent is asked for, and there is none
    if (kind == kSelf) {
        // libchdr follows references until it reaches stored data, and never stops on a loop; chdman
        // refers only back, to an earlier hunk of the same bytes.
        if (offset >= hunk) return std::format("invalid CHD hunk map (hunk {} refers to hunk {})", hunk, offset);
        return "";
    }
    // libchdr reads an unknown kind as a success that leaves the buffer as it was.
    return std::format("invalid CHD hunk map (hunk {} is of unknown kind {})", hunk, kind);
}

}  // namespace

std::string checkChdFile(int descriptor) {
    FileReader file(descriptor);
    std::uint8_t header[kHeaderBytes];
    if (!file.ok() || !file.read(0, header, sizeof header) || std::memcmp(header, "MComprHD", 8) != 0) return "";
    const std::uint64_t length = bigEndian(header + 8, 4);
    const std::uint64_t version = bigEndian(header + 12, 4);
    if (version != 5)
        return std::format("invalid CHD header (version {} is not 5; `chdman copy` converts it)", version);
    if (length != kHeaderBytes)
        return std::format("invalid CHD header (its length is {} bytes, not {})", length, kHeaderBytes);

    const std::uint64_t logicalBytes = bigEndian(header + 32, 8);
    const std::uint64_t mapOffset = bigEndian(header + 40, 8);
    const std::uint64_t metaOffset = bigEndian(header + 48, 8);
    const std::uint64_t hunkBytes = bigEndian(header + 56, 4);
    const std::uint64_t unitBytes = bigEndian(header + 60, 4);
    if (hunkBytes < kFrameBytes || hunkBytes > kMaxHunkBytes || hunkBytes % kFrameBytes != 0)
        return "invalid CHD hunk geometry";
    if (unitBytes != kFrameBytes) return "invalid CHD hunk geometry (the unit is not one frame)";
    if (logicalBytes == 0 || logicalBytes > kMaxDiscFrames * kFrameBytes)
        return "invalid CHD header (the logical size is not that of a CD)";
    const std::uint64_t hunkCount = (logicalBytes + hunkBytes - 1) / hunkBytes;
    const bool compressed = bigEndian(header + 16, 4) != CHD_CODEC_NONE;
    if (std::string refusal = checkMapPlace(file, mapOffset, hunkCount, compressed); !refusal.empty()) return refusal;
    return checkMetadataChain(file, metaOffset);
}

std::string checkChdMap(const chd_header& header, std::uint64_t fileBytes) {
    for (std::uint32_t hunk = 0; hunk < header.totalhunks; ++hunk) {
        const std::uint8_t* entry = header.rawmap + std::size_t{header.mapentrybytes} * hunk;
        if (header.compression[0] != CHD_CODEC_NONE) {
            if (std::string refusal = checkCompressedEntry(header, entry, hunk); !refusal.empty()) return refusal;
            continue;
        }
        // libchdr reads a hunk of an uncompressed CHD without checking that the file held it all,
        // and then reports success with a stale buffer.
        const std::uint64_t unit = bigEndian(entry, 4);
        if (unit != 0 && (unit + 1) * header.hunkbytes > fileBytes)
            return "CHD is cut short (its hunks run past the end of the file)";
    }
    return "";
}

}  // namespace psx::cd
