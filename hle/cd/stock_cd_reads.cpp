// The library's read entries: CdRead lands a whole transfer in guest RAM at once, CdGetSector
// hands out the current sector piecewise from its header on, and CdSearchFile positions the
// drive at a file of the disc.

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "devices/cd/disc.hpp"
#include "hle/cd/stock_cd_context.hpp"
#include "hle/cd/stock_libcd.hpp"
#include "machine/code_images.hpp"

namespace psx::cd {

namespace {

constexpr std::size_t kMaxSearchName = 79;
constexpr std::uint32_t kFileRecordNameBytes = 16;
constexpr std::uint32_t kSectorHeaderOffset = 12;

// The bytes of a raw frame that CdRead delivers in the library's mode.
struct ReadLayout {
    std::uint32_t offset;
    std::uint32_t size;
};

// Bit 0x10 wins when both bits are set. The two large layouts run to the frame's end, 24 + 2328 =
// 12 + 2340 = 2352; the default takes the 2048 data bytes only.
constexpr ReadLayout readLayout(std::uint32_t mode) {
    if ((mode & 0x10) != 0) return {24, 2328};
    if ((mode & 0x20) != 0) return {12, 2340};
    return {24, 2048};
}

// Adds 6 per ten: 59 + 5 * 6 = 89 = 0x59. Holds for values up to 99.
constexpr std::uint8_t toBcd(std::uint32_t value) { return static_cast<std::uint8_t>(value + value / 10 * 6); }

bool readFrame(StockCd& cd, std::uint32_t lba, std::uint8_t* frame) {
    return cd.cdc.rawSectorSource != nullptr && cd.cdc.rawSectorSource(cd.cdc.disc, lba, frame, kRawSectorBytes);
}

// The title runtime hears of the read before its range is activated as code. The mask drops the
// segment bits, so 0x80010000 and 0xA0010000 give the same range start, 0x00010000.
void noteCdLanding(StockCd& cd, const StockRead& read) {
    if (read.bytes == 0) return;
    if (cd.machine.titleRuntime != nullptr) cd.machine.titleRuntime->stockCdReadLanded(cd.core, read);
    const std::uint32_t physical = read.destination & 0x1FFFFFFF;
    activateCodeModule(cd.core, packRange(physical, physical + read.bytes));
}

}  // namespace

void serveCdRead(Core& core) {
    StockCd cd = stockCdOf(core);
    const std::uint32_t sectors = core.regs[kRegA0];
    const std::uint32_t destination = core.regs[kRegA0 + 1];
    const std::uint32_t mode = core.regs[kRegA0 + 2];
    // Failure is the default, so each early return below reports it.
    core.regs[kRegV0] = 0;
    if (cd.state.position < 0) {
        log::logf(log::kError, "cd", "CdRead({} sectors) with no Setloc; the drive was never positioned", sectors);
        return;
    }
    const auto start = static_cast<std::uint32_t>(cd.state.position);
    const ReadLayout layout = readLayout(mode);
    std::array<std::uint8_t, kRawSectorBytes> frame{};
    for (std::uint32_t i = 0; i < sectors; ++i) {
        // On a bad sector the earlier ones stay in RAM, and the position doesn't move, so a retry
        // starts again at the first.
        if (!readFrame(cd, start + i, frame.data())) {
            log::logf(log::kError, "cd",
                      "CdRead: LBA {} unreadable at sector {}/{}; {} sector(s) delivered, the rest not written",
                      start + i, i, sectors, i);
            return;
        }
        // Sectors are packed without gaps: with 2048 bytes each, sector 3 lands at destination +
        // 6144.
        core.writeBlock(destination + i * layout.size, std::span(frame).subspan(layout.offset, layout.size),
                        InvalidationSource::ModuleLoad);
    }
    cd.state.position = static_cast<std::int32_t>(start + sectors);
    forgetBufferedSector(cd.state);
    // Stops a ready loop whose callback called CdRead.
    cd.state.readyLoopReading = 0;
    log::logf(log::kDebug, "cd", "CdRead {} sector(s) x {} bytes from LBA {} -> 0x{:08X} (mode 0x{:02X})", sectors,
              layout.size, start, destination, mode);
    const StockRead read{start, sectors, destination, sectors * layout.size};
    noteCdLanding(cd, read);
    // Told last, when the data is in RAM, since the library may owe the guest a completion for it.
    if (cd.state.library != nullptr)
        cd.state.library->onStockReadDelivered(core, read, static_cast<std::uint8_t>(mode));
    core.regs[kRegV0] = 1;
}

// Copies from the current sector and loads the next when it runs out, so several calls can share a
// sector. After a fresh load, a call for 3 words takes bytes 12 to 23 of the frame, the header and
// subheader, and one for 512 words then takes 24 to 2071, the user data. v0 is 1 on failure and 0
// on success, the reverse of CdRead.
void serveCdGetSector(Core& core) {
    StockCd cd = stockCdOf(core);
    const std::uint32_t destination = core.regs[kRegA0];
    const std::uint32_t words = core.regs[kRegA0 + 1];
    core.regs[kRegV0] = 1;
    if (cd.state.position < 0) {
        log::logf(log::kError, "cd", "CdGetSector(dest=0x{:08X}, {} words) with no Setloc; no sector to serve",
                  destination, words);
        return;
    }
    StockCdState& state = cd.state;
    // 64 bits, as 0x40000000 words would wrap to 0 bytes in 32.
    const std::uint64_t bytes = std::uint64_t{words} * 4;
    for (std::uint64_t copied = 0; copied < bytes;) {
        if (state.sectorCursor >= state.sectorEnd) {
            const auto lba = static_cast<std::uint32_t>(state.position);
            if (!readFrame(cd, lba, state.sectorBuffer.data())) {
                log::logf(log::kError, "cd",
                          "CdGetSector: LBA {} unreadable; {} of {} bytes delivered, rest not written", lba, copied,
                          bytes);
                return;
            }
            state.bufferedLba = state.position;
            log::logf(log::kDebug, "cd", "sector LBA {} header {:02X}:{:02X}:{:02X} mode {:02X}", lba,
                      state.sectorBuffer[12], state.sectorBuffer[13], state.sectorBuffer[14], state.sectorBuffer[15]);
            state.sectorCursor = kSectorHeaderOffset;
            state.sectorEnd = kRawSectorBytes;
            // The position moves on at loading, so it is one past bufferedLba while the sector is
            // handed out. A failed load above leaves it alone.
            ++state.position;
        }
        // From a fresh sector, a request for 600 words is 2400 bytes: 2340 from that one, then 60
        // from the next.
        const auto count =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes - copied, state.sectorEnd - state.sectorCursor));
        core.writeBlock(destination + static_cast<std::uint32_t>(copied),
                        std::span(state.sectorBuffer).subspan(state.sectorCursor, count),
                        InvalidationSource::ModuleLoad);
        copied += count;
        state.sectorCursor += count;
    }
    log::logf(log::kDebug, "cd", "CdGetSector {} words -> 0x{:08X} (sector LBA {}, cursor {}/{})", words, destination,
              state.bufferedLba, state.sectorCursor, state.sectorEnd);
    core.regs[kRegV0] = 0;
}

void serveCdSearchFile(Core& core) {
    StockCd cd = stockCdOf(core);
    const std::uint32_t record = core.regs[kRegA0];
    std::array<char, kMaxSearchName + 1> buffer{};
    std::string name(buffer.data(), core.readString(core.regs[kRegA0 + 1], buffer.data(), buffer.size()));
    std::ranges::replace(name, '\\', '/');
    const std::optional<FileExtent> file = cd.machine.disc != nullptr ? cd.machine.disc->findFile(name) : std::nullopt;
    if (!file) {
        log::logf(log::kError, "cd", "CdSearchFile: '{}' not found on the disc image", name);
        core.regs[kRegV0] = 0;
        return;
    }
    // Disc time counts from 150 frames before LBA 0. LBA 10000 is frame 10150: 2 minutes, 135 % 60
    // = 15 seconds, 25 frames, stored as 02:15:25 in BCD.
    const std::uint32_t frame = file->lba + 150;
    std::array<std::uint8_t, 8 + kFileRecordNameBytes> bytes{toBcd(frame / 4500), toBcd(frame / 75 % 60),
                                                              toBcd(frame % 75), 0};
    std::memcpy(bytes.data() + 4, &file->size, 4);
    // A name of 16 bytes or more fills the field without a terminator; a shorter one is followed
    // by zeros.
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), kFileRecordNameBytes), bytes.begin() + 8);
    writeGuestBytes(core, record, bytes);
    // A CdRead can follow without its own Setloc.
    cd.state.position = static_cast<std::int32_t>(file->lba);
    log::logf(log::kDebug, "cd", "CdSearchFile '{}' -> LBA {}, {} bytes", name, file->lba, file->size);
    core.regs[kRegV0] = record;
}

}  // namespace psx::cd
