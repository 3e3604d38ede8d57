// The SPU clock's register trace (channel "spu") and its back-trace of one chosen register
// (channel "spubt"): what the guest writes, counted and named, for sound debugging.

#include <array>

#include "host/audio/spu_clock.hpp"
#include "support/backtrace_log.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace {

using vantor::log::kDebug;
using vantor::log::kInfo;
using vantor::log::logf;

// Voice registers fill the offsets below this: 24 voices of 16 bytes each.
constexpr std::uint32_t kVoiceRegisters = 0x180;
constexpr std::int32_t kDataPortEvery = 1000;
constexpr std::int32_t kSummaryEvery = 20'000;
constexpr std::uint16_t kBacktraceFrames = 32;

vantor::log::Channel g_spuChannel{"spu"};

// Matches the reverb output volumes, the per-voice reverb enables, the work area's start address
// and the block of reverb settings from 0x1C0 up.
bool isReverbRegister(std::uint32_t offset) {
    switch (offset) {
        case 0x184: case 0x186: case 0x198: case 0x19A: case 0x1A2: return true;
        default: return offset >= 0x1C0 && offset <= 0x1FF;
    }
}

void traceVoice(std::uint32_t offset, std::uint16_t value) {
    // Offset 0xA4 is voice 10, register 4, its pitch. The voice registers not listed below are
    // counted by the caller but not logged.
    const std::uint32_t voice = offset / 16;
    switch (offset & 0xF) {
        case 0x4: logf(kDebug, "spu", "[spudbg] V{:02} pitch={:04X}", voice, value); break;
        case 0x6: logf(kDebug, "spu", "[spudbg] V{:02} start={:04X}", voice, value); break;
        case 0x8: logf(kDebug, "spu", "[spudbg] V{:02} adsr{}={:04X}", voice, 1, value); break;
        case 0xA: logf(kDebug, "spu", "[spudbg] V{:02} adsr{}={:04X}", voice, 2, value); break;
        default: break;
    }
}

}  // namespace

void SpuClock::trace(std::uint32_t offset, std::uint16_t value) {
    // Counters advance only while the channel is on, so the totals cover the traced stretch and
    // not the whole session.
    if (!g_spuChannel.enabled()) return;
    ++writes;
    if (offset < kVoiceRegisters) {
        ++voiceWrites;
        traceVoice(offset, value);
    } else {
        // The mask clears bit 1, so both registers of a pair land in one case: 0x182 counts as
        // 0x180, and 0x18E as 0x18C.
        switch (offset & 0x3FD) {
            case 0x180: ++mainVolumeWrites; break;
            case 0x1B0: ++cdVolumeWrites; break;
            case 0x18C: ++keyOffWrites; break;
            default: break;
        }
    }
    if (offset == 0x188 || offset == 0x18A) {
        // writeRegister() traces after catching up but before key spacing, so `ran` shows where in
        // the window the guest's write fell, in clocks, without any wait added for it.
        logf(kDebug, "spu", "[spudbg] KON off={:03X} val={:04X} (writes={}) field+{}", offset, value, writes, ran);
    } else if (offset == 0x18C || offset == 0x18E) {
        logf(kDebug, "spu", "[spudbg] KOFF off={:03X} val={:04X} (writes={}) field+{}", offset, value, writes, ran);
    } else if (isReverbRegister(offset)) {
        logf(kDebug, "spu", "[spudbg] REVERB off={:03X} val={:04X} (writes={})", offset, value, writes);
    } else if (offset == 0x1AA) {
        // A value of 0xC081 prints enable=1 cdaudio=1 reverb=1 xfermode=0.
        logf(kDebug, "spu", "[spudbg] SPUCNT={:04X} enable={} cdaudio={} reverb={} xfermode={} (writes={})", value,
             (value >> 15) & 1, value & 1, (value >> 7) & 1, (value >> 4) & 3, writes);
    } else if (offset == 0x1B0 || offset == 0x1B2) {
        logf(kDebug, "spu", "[spudbg] CDVOL off={:03X} val={:04X} (writes={})", offset, value, writes);
    } else if (offset == 0x1A8) {
        ++dataWrites;
        // Uploads through the data port would flood the log, so only writes 1, 1001, 2001 and so
        // on are shown.
        if ((dataWrites - 1) % kDataPortEvery == 0)
            logf(kDebug, "spu", "[spudbg] SPU DATA-port write #{} (val={:04X})", dataWrites, value);
    } else if (offset == 0x1A6) {
        // The register holds the address in units of 8 bytes: 0x0200 means 0x01000, and 0xFFFF
        // gives 0x7FFF8, still within the 512 KiB of sound RAM.
        transferAddress = std::uint32_t{value} * 8;
        logf(kDebug, "spu", "[spudbg] SPU xfer ADDR=0x{:05X}", transferAddress);
    }
    // Every counted write gets here, whichever branch it took, so a summary follows each 20,000th
    // write of any kind.
    if (writes % kSummaryEvery == 0)
        logf(kDebug, "spu", "[spudbg] SUMMARY writes={} voice={} koff={} mainvol={} cdvol={}", writes, voiceWrites,
             keyOffWrites, mainVolumeWrites, cdVolumeWrites);
}

void SpuClock::traceBack(std::uint32_t offset, std::uint16_t value) const {
    std::array<void*, kBacktraceFrames> frames{};
    const std::uint16_t captured = capture_backtrace(frames.data(), kBacktraceFrames);
    logf(kInfo, "spubt", "off={:03X} val={:04X}", offset, value);
    // The innermost address is left out and the count reduced to match; a capture of one address
    // or none prints only the value and the closing line.
    if (captured > 1) log_backtrace(kInfo, "spubt", {.addresses = frames.data() + 1, .count = captured - 1});
    logf(kInfo, "spubt", "----");
}

void SpuClock::traceDma(std::uint32_t count) {
    if (!g_spuChannel.enabled()) return;
    ++dmaCalls;
    // This counts 32-bit words, so a total of 1,024 means 4 KiB sent to sound RAM. Reads by DMA
    // are not traced.
    dmaWords += static_cast<std::int32_t>(count);
    logf(kDebug, "spu", "[spudbg] SPU-RAM DMA write: {} words (call {}, total {} words)", count, dmaCalls, dmaWords);
}

}  // namespace psx::host
