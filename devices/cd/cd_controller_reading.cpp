// The reading half of the controller: the sector event that paces a read, the data-ready
// interrupts, the request register and the data FIFO, the routing of CD-XA audio sectors to the
// XA stream, and the read completions that the host-side CD library owes the game.

#include <algorithm>
#include <array>

#include "devices/cd/cd_controller.hpp"
#include "devices/cd/cd_xa_stream.hpp"
#include "devices/cd/disc.hpp"
#include "support/log.hpp"

namespace psx::cd {

namespace log = vantor::log;

namespace {

log::Channel g_cdcChannel{"cdc"};
log::Channel g_paceChannel{"cdcpace"};

using RawSector = std::array<std::uint8_t, kRawSectorBytes>;

// In whole-sector mode the FIFO starts at the header: header (4) + subheader (8) + user data
// (2,048) is all a game reads of it; the error-correction bytes may stay unread.
constexpr std::int32_t kWholeSectorConsumed = 2'060;
constexpr std::int32_t kUserDataConsumed = 2'048;

constexpr std::uint8_t kSubmodeAudio = 0x04;
constexpr std::uint8_t kSubmodeForm2 = 0x20;
constexpr std::uint8_t kSubmodeRealTime = 0x40;

}  // namespace

// Picks the part of the raw sector that enters the FIFO. Offset 12 skips the sync pattern, offset
// 24 skips the header and subheader as well. The form 2 bit is tested first, so it wins when both
// bits are set. Those two layouts run to the end of the sector: 24 + 2,328 = 12 + 2,340 = 2,352.
FifoLayout dataFifoLayout(std::uint8_t mode) {
    if ((mode & kModeForm2Area) != 0) return {24, 2'328};
    if ((mode & kModeWholeSector) != 0) return {12, 2'340};
    return {24, kUserSectorBytes};
}

// Needs mode byte 2 and all three submode bits together, 0x40 | 0x20 | 0x04 = 0x64. A submode of
// 0xE4 passes, 0x24 does not.
bool isXaAudioSector(const std::uint8_t* sector) {
    constexpr std::uint8_t kAudio = kSubmodeRealTime | kSubmodeForm2 | kSubmodeAudio;
    return sector[15] == 2 && (sector[18] & kAudio) == kAudio;
}

std::uint64_t Cdc::sectorPeriod() const {
    return (mode & kModeDoubleSpeed) != 0 ? kDoubleSpeedSectorCycles : kSingleSpeedSectorCycles;
}

// Does nothing while an event is armed, so a caller that wants a new deadline has to disarm first.
// Without a clock no sector event is ever armed.
void Cdc::arm(std::uint64_t origin) {
    if (reading == 0 || eventArmed || clockNow == nullptr) return;
    eventDeadline = origin + sectorPeriod();
    eventArmed = true;
    if (g_paceChannel.enabled())
        log::logf(log::kDebug, "cdcpace", "armed sector event origin={} deadline={} mode=0x{:02X} first={}", origin,
                  eventDeadline, mode, firstSector ? 1 : 0);
}

void Cdc::disarm() {
    eventArmed = false;
    eventDeadline = 0;
}

void Cdc::emptyDataFifo() {
    dataSize = 0;
    dataPos = 0;
}

// The disarm has to come first, because `arm` ignores a call while an older event stands.
// `firstSector` makes the first event deliver `headLba` itself; later events look at `headLba +
// 1`.
void Cdc::beginRead() {
    disarm();
    headerLatched = false;
    reading = 1;
    stat |= kStatReading;
    firstSector = true;
    dataEnabled = false;
    sectorPending = false;
    emptyDataFifo();
    arm(now());
}

void Cdc::latchHeader(const std::uint8_t* sector) {
    std::copy_n(sector + 12, latchedHeaderBytes.size(), latchedHeaderBytes.begin());
    headerLatched = true;
}

// The layout is fixed by the mode at the moment of filling. A later mode change does not reshape
// what the FIFO already holds.
void Cdc::fillDataFifo(const std::uint8_t* sector) {
    const FifoLayout layout = dataFifoLayout(mode);
    std::copy_n(sector + layout.offset, layout.count, dataFifo.begin());
    dataSize = static_cast<std::int32_t>(layout.count);
    dataPos = 0;
    if (g_cdcChannel.enabled())
        log::logf(log::kDebug, "cdc", "sector file={} chan={} submode=0x{:02X} -> data FIFO {}@{}", sector[16],
                  sector[17], sector[18], layout.count, layout.offset);
}

// Returns 0 for a sector that belongs in the data FIFO, 1 for audio to be played and 2 for audio
// that the file and channel filter rejects.
int Cdc::classifyStreamSector(const std::uint8_t* sector) const {
    if ((mode & kModeXaAdpcm) == 0 || !isXaAudioSector(sector)) return 0;
    if ((mode & kModeXaFilter) == 0 || (sector[16] == filterFile && sector[17] == filterChannel)) return 1;
    return 2;
}

void Cdc::routeAudio(const std::uint8_t* sector, std::uint32_t lba) {
    if (classifyStreamSector(sector) == 1 && xa != nullptr) xa->pushSector(sector, lba);
}

// Returns 0 when the sector could not be read, 1 when it went to the data FIFO and 2 when it was
// XA audio, whether played or filtered out. The header is latched before the sorting, so audio
// sectors update it too.
int Cdc::deliverSector(std::uint32_t lba) {
    RawSector sector;
    if (rawSectorSource == nullptr || !rawSectorSource(disc, lba, sector.data(), kRawSectorBytes)) {
        log::logf(log::kError, "cdc", "read: no data for LBA {}; data FIFO left empty", lba);
        emptyDataFifo();
        return 0;
    }
    latchHeader(sector.data());
    if (classifyStreamSector(sector.data()) != 0) {
        routeAudio(sector.data(), lba);
        return 2;
    }
    fillDataFifo(sector.data());
    return 1;
}

// Loads the sector a game has just requested. Unlike `deliverSector` it neither sorts nor latches,
// and it stops the read itself on failure.
bool Cdc::loadDataFifo(std::uint32_t lba) {
    RawSector sector;
    if (rawSectorSource == nullptr || !rawSectorSource(disc, lba, sector.data(), kRawSectorBytes)) {
        log::logf(log::kError, "cdc", "read: no data for LBA {}; data FIFO left empty", lba);
        emptyDataFifo();
        stopQueueFull(true);
        return false;
    }
    fillDataFifo(sector.data());
    return true;
}

// Returns true to make `poll` stop catching up, so one poll announces at most one data sector.
// False lets it go on with overdue audio sectors, which raise no interrupt.
bool Cdc::serviceSectorEvent(std::uint64_t current) {
    // Copied first because `disarm` zeroes it. With a deadline of 1,000 and a poll at 1,300, the
    // next event falls one period after 1,000, not after 1,300.
    const std::uint64_t deadline = eventDeadline;
    disarm();
    if (g_paceChannel.enabled())
        log::logf(log::kDebug, "cdcpace", "servicing sector event now={} first={} lba={}", current, firstSector ? 1 : 0,
                  headLba);
    if (reading == 0) return false;
    // Every re-arm counts from the deadline, so the grid holds even when poll comes late.
    if (firstSector) {
        firstSector = false;
        const int delivered = deliverSector(headLba);
        if (delivered == 0) return stopQueueFull(true);
        stat |= kStatReading;
        if (delivered == 2) {
            arm(deadline);
            if (g_paceChannel.enabled())
                log::logf(log::kDebug, "cdcpace", "first sector @ {} was XA audio -> SPU ring", headLba);
            return false;
        }
        reply(kIntDataReady, {stat});
        arm(deadline);
        return true;
    }
    // A pending sector is the one at `headLba + 1`: announced, but not yet requested. The event is
    // already disarmed here, so in the host-paced case it is `writeRequest` that arms the next
    // one.
    if (sectorPending) {
        // With the host pacing the drive, it holds until the sector is requested.
        if (hostPaced) return false;
        if (g_paceChannel.enabled())
            log::logf(log::kDebug, "cdcpace", "sector @ {} was left untaken (INT{} current); the head reads past it",
                      headLba + 1, currentInterrupt());
        // With the head at 100 and 101 left untaken, the head becomes 101 and the code below goes
        // on to sector 102.
        ++headLba;
        sectorPending = false;
    }
    // Only the sector's contents tell audio from data, so with XA enabled it is read ahead here. A
    // data sector is not kept; `loadDataFifo` reads it again once requested.
    if ((mode & kModeXaAdpcm) != 0) {
        RawSector sector;
        const std::uint32_t lba = headLba + 1;
        if (rawSectorSource == nullptr || !rawSectorSource(disc, lba, sector.data(), kRawSectorBytes)) {
            log::logf(log::kError, "cdc", "read: no data for LBA {}; the drive stops", lba);
            return stopQueueFull(true);
        }
        latchHeader(sector.data());
        if (isXaAudioSector(sector.data())) {
            routeAudio(sector.data(), lba);
            ++headLba;
            arm(deadline);
            return false;
        }
    }
    // The sector is only announced. The FIFO keeps its old contents and `headLba` stays one behind
    // until the game writes the request register.
    sectorPending = true;
    reply(kIntDataReady, {stat});
    arm(deadline);
    return true;
}

// Runs the armed event as if the clock stood exactly at its deadline, whatever the real time is.
// False means that no event was armed.
bool Cdc::serviceArmedEvent() {
    if (!eventArmed) return false;
    serviceSectorEvent(eventDeadline);
    return true;
}

// Ends the read and, if asked, announces that with a data-ready response whose status lacks the
// reading bit. Returns true only when that response was queued; a full ring is logged and gives
// false.
bool Cdc::stopQueueFull(bool announce) {
    stopReading();
    stat &= static_cast<std::uint8_t>(~kStatReading);
    if (!announce) return false;
    sectorPending = false;
    if (ringFull()) {
        log::logf(log::kError, "cdc",
                  "the drive stopped at LBA {} with the response queue full; the guest will not learn the read ended",
                  headLba);
        return false;
    }
    reply(kIntDataReady, {stat});
    return true;
}

// Bit 7 turns data transfer on or off. With it clear, bit 6 decides about the unread rest: 0x40
// keeps the position, 0x00 moves it to the end and so gives up what is left.
void Cdc::writeRequest(std::uint8_t value) {
    if ((value & 0x80) == 0) {
        dataEnabled = false;
        if ((value & 0x40) == 0) dataPos = dataSize;
        return;
    }
    dataEnabled = true;
    const std::int32_t consumedAt = (mode & kModeWholeSector) != 0 ? kWholeSectorConsumed : kUserDataConsumed;
    // The pending sector replaces the current one only once enough of it was read, for example
    // 2,060 of 2,340 bytes in whole-sector mode. Before that point a request just carries on with
    // the old data.
    if (sectorPending && (dataSize == 0 || dataPos >= consumedAt)) {
        ++headLba;
        sectorPending = false;
        if (loadDataFifo(headLba) && hostPaced) arm(now());
        return;
    }
    // With no new sector to load, a fully passed FIFO is rewound. Writing 0x00 and then 0x80
    // therefore gives the same sector again from its start.
    if (dataSize > 0 && dataPos >= dataSize) dataPos = 0;
}

// Gives 0 when the transfer is off or nothing is left. Taking the last byte empties the FIFO and
// turns the transfer off, so a new request is needed before more data can be read.
std::uint8_t Cdc::readDataByte() {
    if (!dataEnabled || dataPos >= dataSize) return 0;
    const std::uint8_t byte = dataFifo[static_cast<std::size_t>(dataPos++)];
    if (dataPos == dataSize) {
        emptyDataFifo();
        dataEnabled = false;
    }
    return byte;
}

// Zeroes the whole destination first, so words beyond the available data read as 0. Only complete
// words are copied, least significant byte first: bytes 01 02 03 04 become 0x04030201. The result
// counts the words really taken from the FIFO.
std::uint32_t Cdc::dmaRead(std::uint32_t* words, std::uint32_t count) {
    std::fill_n(words, count, 0u);
    if (!dataEnabled) return 0;
    std::uint32_t copied = 0;
    for (; copied < count && dataSize - dataPos >= 4; ++copied, dataPos += 4) {
        const std::uint8_t* b = &dataFifo[static_cast<std::size_t>(dataPos)];
        words[copied] = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
                        std::uint32_t{b[3]} << 24;
    }
    if (copied > 0 && dataPos >= dataSize) {
        emptyDataFifo();
        dataEnabled = false;
    }
    return copied;
}

void Cdc::setMode(std::uint8_t value) {
    if (g_cdcChannel.enabled())
        log::logf(log::kDebug, "cdc", "setmode 0x{:02X} (speed={} xa-adpcm={} filter={} whole-sector={})", value,
                  (value & kModeDoubleSpeed) != 0 ? 2 : 1, (value & kModeXaAdpcm) != 0 ? 1 : 0,
                  (value & kModeXaFilter) != 0 ? 1 : 0, (value & kModeWholeSector) != 0 ? 1 : 0);
    mode = value;
    if ((value & kModeXaAdpcm) == 0 && xa != nullptr) xa->stopOnModeChange(value);
    // An event in flight was timed with the old speed. It has to be dropped before `arm` will
    // accept a new one, which then waits a full period from now.
    if (eventArmed) {
        disarm();
        arm(now());
    }
}

void Cdc::setFilter(std::uint8_t file, std::uint8_t channel) {
    filterFile = file;
    filterChannel = channel;
    log::logf(log::kDebug, "cdc", "setfilter file={} chan={}", file, channel);
}

// Books a data-ready interrupt for a read done outside the sector events. It refuses an empty read
// or a full queue. Without a clock nothing can be timed, so the response is queued at once if the
// ring has room.
bool Cdc::oweReadCompletion(std::uint32_t lba, std::uint32_t sectors, std::uint8_t readMode, bool atOnce) {
    if (sectors == 0 || owedCount >= kMaxOwedCompletions) return false;
    if (clockNow == nullptr) {
        if (ringFull()) return false;
        reply(kIntDataReady, {stat});
        return true;
    }
    std::uint64_t base = now();
    // Starting no earlier than the last owed entry keeps the due times in ascending order. With
    // the last one due at 5,000 and the clock at 3,000, an `atOnce` completion is due at 5,000.
    if (owedCount > 0) base = std::max(base, owedDue[owedCount - 1u]);
    std::uint64_t due = base;
    if (!atOnce) {
        const std::uint64_t period =
            (readMode & kModeDoubleSpeed) != 0 ? kDoubleSpeedSectorCycles : kSingleSpeedSectorCycles;
        due += seekTime(std::int64_t{lba}) + std::uint64_t{sectors} * period;
    }
    owedDue[owedCount++] = due;
    headLba = lba + sectors;
    stat |= kStatMotorOn;
    return true;
}

// Announces at most one completion per call, and only into an empty ring. An unacknowledged
// response therefore delays a due completion but does not lose it.
bool Cdc::announceOwedCompletions() {
    if (owedCount == 0 || clockNow == nullptr || owedHold || !ringEmpty()) return false;
    const std::uint64_t current = now();
    if (owedDue[0] > current) return false;
    reply(kIntDataReady, {stat});
    --owedCount;
    if (g_paceChannel.enabled())
        log::logf(log::kDebug, "cdcpace", "announced owed read completion now={}, {} more owed", current, owedCount);
    // Moves the remaining entries down so that the oldest is again at index 0, the only slot
    // tested for being due.
    std::copy(owedDue.begin() + 1, owedDue.end(), owedDue.begin());
    owedDue[kMaxOwedCompletions - 1] = 0;
    return true;
}

}  // namespace psx::cd
