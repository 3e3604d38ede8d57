// Files of the disc's ISO 9660 file system, found by path from the primary volume descriptor.

#include <cstring>
#include <string_view>

#include "devices/cd/disc.hpp"

namespace psx::cd {

namespace {

constexpr std::uint32_t kVolumeDescriptorLba = 16;
constexpr std::size_t kMaxComponent = 63;
constexpr std::size_t kNameOffset = 33;
constexpr std::uint32_t kMaxFileBytes = 0x200000;

std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24; }

bool isSeparator(char c) { return c == '/' || c == '\\'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// The record's name against a path component: equal up to the name's end or its ';' version
// mark, with the component ending (or reaching its own ';') right there.
bool nameMatches(std::string_view name, std::string_view component) {
    std::size_t i = 0;
    for (; i < name.size() && name[i] != ';'; ++i)
        if (i >= component.size() || upper(name[i]) != upper(component[i])) return false;
    return i == component.size() || component[i] == ';';
}

// Looks for `component` in the directory at `extent` of `length` bytes and moves both to the
// entry found. A failed read, or a record too short for its name or whose name runs past it
// (crafted or damaged), ends the search as not found.
bool searchDirectory(Disc& disc, std::uint32_t& extent, std::uint32_t& length, std::string_view component) {
    std::uint8_t sector[kUserSectorBytes];
    const std::uint32_t sectors = length / kUserSectorBytes + (length % kUserSectorBytes != 0);
    for (std::uint32_t s = 0; s < sectors; ++s) {
        if (!disc.readSector(extent + s, sector)) return false;
        std::size_t at = 0;
        while (at < kUserSectorBytes) {
            const std::size_t recordLength = sector[at];
            if (recordLength == 0 || at + recordLength > kUserSectorBytes) break;
            if (recordLength < kNameOffset) return false;
            const std::size_t nameLength = sector[at + 32];
            if (kNameOffset + nameLength > recordLength) return false;
            const std::string_view name(reinterpret_cast<const char*>(sector + at + kNameOffset), nameLength);
            if (nameMatches(name, component)) {
                extent = le32(sector + at + 2);
                length = le32(sector + at + 10);
                return true;
            }
            at += recordLength;
        }
    }
    return false;
}

}  // namespace

std::optional<FileExtent> Disc::findFile(std::string_view path) {
    std::uint8_t volume[kUserSectorBytes];
    if (!readSector(kVolumeDescriptorLba, volume) || volume[0] != 1) return std::nullopt;
    std::uint32_t extent = le32(volume + 158);
    std::uint32_t length = le32(volume + 166);
    path = path.substr(std::min(path.size(), path.find_first_not_of("/\\")));
    if (path.empty()) return std::nullopt;
    while (!path.empty()) {
        std::size_t end = 0;
        while (end < path.size() && end < kMaxComponent && !isSeparator(path[end])) ++end;
        const std::string_view component = path.substr(0, end);
        path.remove_prefix(end);
        while (!path.empty() && isSeparator(path.front())) path.remove_prefix(1);
        if (!searchDirectory(*this, extent, length, component)) return std::nullopt;
    }
    return FileExtent{extent, length};
}

bool Disc::readFile(const char* path, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    if (!path) return false;
    const std::optional<FileExtent> file = findFile(path);
    if (!file || file->size == 0 || file->size > kMaxFileBytes) return false;
    bytes.resize(file->size);
    std::uint8_t sector[kUserSectorBytes];
    for (std::uint32_t done = 0, lba = file->lba; done < file->size; done += kUserSectorBytes, ++lba) {
        if (!readSector(lba, sector)) {
            bytes.clear();
            return false;
        }
        std::memcpy(bytes.data() + done, sector, std::min<std::uint32_t>(kUserSectorBytes, file->size - done));
    }
    return true;
}

}  // namespace psx::cd
