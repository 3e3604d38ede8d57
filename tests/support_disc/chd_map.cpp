/*
 * Converts CHD hunk maps between the decoded 12-byte form and the compressed form stored in a
 * file. A test can take the entries from decodedMap, alter them and pass them to withHunkMap,
 * which writes a bit stream and, alongside it, the decoded bytes that the checksum covers. The two
 * must describe the same map, so a change to how a kind is encoded has to be made to both.
 */
#include "tests/support_disc/chd_map.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace psx::testing {

namespace {

namespace fs = std::filesystem;

constexpr int kFieldBits = 24;
constexpr std::uint8_t kStored = 4, kSelf = 5, kParent = 6;

// Bytes 01 02 03 give 0x010203; count must not exceed 8, or the first bytes are shifted out.
std::uint64_t bigEndian(const std::uint8_t* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

void putBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Most significant bit first, as libchdr's bit reader takes them.
class BitWriter {
public:
    // Writes the low `bits` bits of value and starts a new zero byte when the last is full. On an
    // empty writer, put(5, 4) appends 0101 and leaves 0x50; the next four bits fill the lower
    // half.
    void put(std::uint64_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (used % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= static_cast<std::uint8_t>(0x80 >> (used % 8));
            ++used;
        }
    }
    std::vector<std::uint8_t> bytes;

private:
    std::size_t used = 0;
};

// CRC-16/CCITT with the start value 0xFFFF, libchdr's map checksum.
std::uint16_t crc16(const std::vector<std::uint8_t>& bytes) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t byte : bytes) {
        crc ^= static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<std::uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
    }
    return crc;
}

}  // namespace

std::vector<ChdMapEntry> decodedMap(const std::uint8_t* rawmap, std::uint32_t hunks) {
    std::vector<ChdMapEntry> entries;
    for (std::uint32_t hunk = 0; hunk < hunks; ++hunk) {
        // Byte 0 is the kind, bytes 1-3 the length, 4-9 the offset and 10-11 the checksum.
        const std::uint8_t* entry = rawmap + std::size_t{hunk} * 12;
        entries.push_back({entry[0], static_cast<std::uint32_t>(bigEndian(entry + 1, 3)), bigEndian(entry + 4, 6),
                           static_cast<std::uint16_t>(bigEndian(entry + 10, 2))});
    }
    return entries;
}

fs::path withHunkMap(const DiscFixture& fixture, const fs::path& source, const std::vector<ChdMapEntry>& entries,
                     const std::string& name, const std::vector<std::uint8_t>& codeLengths) {
    std::ifstream in(source, std::ios::binary);
    std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The hunk size from the header; a stored hunk takes up this many bytes, as its entry carries
    // no length in the bit stream.
    const std::uint64_t hunkBytes = bigEndian(file.data() + 56, 4);

    // Stays 0 when no entry has data of its own in the file, that is, none has a kind from 0 to 4.
    std::uint64_t firstOffset = 0;
    for (const ChdMapEntry& entry : entries)
        if (entry.kind <= kStored) {
            firstOffset = entry.offset;
            break;
        }
    // The kinds under a flat code: every one of the 16 codes 4 bits long.
    // The tree stores each length in 4 bits, a length of 1 as the escape 1 and then 1.
    BitWriter bits;
    // A flat tree is sixteen times 0100, or 8 bytes; a length of 1 comes out as 0001 0001.
    for (int code = 0; code < 16; ++code) {
        const std::uint8_t length = codeLengths.empty() ? 4 : codeLengths[code];
        if (length == 1) bits.put(1, 4);
        bits.put(length, 4);
    }
    // With sixteen codes of equal length, each kind's code is its own value. All kinds come before
    // the first field, hence the two passes over the entries.
    for (const ChdMapEntry& entry : entries) bits.put(entry.kind, 4);
    // The fields, and the map as libchdr will decode it, for its checksum.
    std::vector<std::uint8_t> decoded;
    // Running file position. From 1000, a codec hunk of 300 bytes, a kind 5 entry and another
    // codec hunk get 1000, their reference and 1300, because references add no length. The offsets
    // in later codec and stored entries are not used.
    std::uint64_t offset = firstOffset;
    for (const ChdMapEntry& entry : entries) {
        std::uint64_t length = 0, at = offset, crc = 0;
        if (entry.kind < kStored) {
            bits.put(entry.length, kFieldBits);
            bits.put(entry.crc, 16);
            length = entry.length;
            crc = entry.crc;
        } else if (entry.kind == kStored) {
            bits.put(entry.crc, 16);
            length = hunkBytes;
            crc = entry.crc;
        } else if (entry.kind == kSelf || entry.kind == kParent) {
            bits.put(entry.offset, kFieldBits);
            at = entry.offset;
        }
        offset += length;
        // Must stay in the 12-byte layout that decodedMap reads, since the checksum is taken over
        // these bytes.
        decoded.push_back(entry.kind);
        putBigEndian(decoded, length, 3);
        putBigEndian(decoded, at, 6);
        putBigEndian(decoded, crc, 2);
    }

    std::vector<std::uint8_t> map;
    // The map header is 16 bytes: 4 for the stream size, 6 for the first offset, 2 for the
    // checksum, then three field widths and a zero. The widths must match what the fields were
    // written with.
    putBigEndian(map, bits.bytes.size(), 4);
    putBigEndian(map, firstOffset, 6);
    putBigEndian(map, crc16(decoded), 2);
    map.insert(map.end(), {kFieldBits, kFieldBits, kFieldBits, 0});
    map.insert(map.end(), bits.bytes.begin(), bits.bytes.end());

    // Taken before the append, so it is where the new map will start. The old map's bytes stay in
    // place, which keeps the hunk offsets valid.
    const std::uint64_t mapOffset = file.size();
    std::vector<std::uint8_t> offsetBytes;
    putBigEndian(offsetBytes, mapOffset, 8);
    std::copy(offsetBytes.begin(), offsetBytes.end(), file.begin() + 40);
    file.insert(file.end(), map.begin(), map.end());
    const fs::path target = fixture.dir / name;
    std::ofstream out(target, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    EXPECT_TRUE(out.good()) << target;
    return target;
}

}  // namespace psx::testing
