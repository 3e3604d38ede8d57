// The library's command entries: the game's own library variables follow every command, the
// commands that move the drive reach the controller at once, and the query commands are
// answered from the controller and the disc.

#include <array>
#include <string_view>

#include "devices/cd/cd_xa_stream.hpp"
#include "devices/cd/disc.hpp"
#include "hle/cd/stock_cd_context.hpp"
#include "hle/cd/stock_libcd.hpp"

namespace psx::cd {

namespace {

constexpr std::uint8_t kSetloc = 0x02;
constexpr std::uint8_t kReadN = 0x06;
constexpr std::uint8_t kStop = 0x08;
constexpr std::uint8_t kPause = 0x09;
constexpr std::uint8_t kSetfilter = 0x0D;
constexpr std::uint8_t kSetmode = 0x0E;
constexpr std::uint8_t kGetlocL = 0x10;
constexpr std::uint8_t kGetlocP = 0x11;
constexpr std::uint8_t kGetTN = 0x13;
constexpr std::uint8_t kGetTD = 0x14;
constexpr std::uint8_t kReadS = 0x1B;
// Two seconds of 75 frames: disc time 00:02:00 is LBA 0.
constexpr std::uint32_t kLeadInFrames = 150;

log::Channel g_cdcmdChannel{"cdcmd"};

// Play, ReadN, SeekL, SeekP and ReadS position the drive with their own parameters.
constexpr bool takesImplicitSetloc(std::uint8_t command) { return command < 28 && ((0x08600048u >> command) & 1) != 0; }

// A tens digit counts 16 in BCD but is worth 10, so 6 is taken off per ten: 0x59 is 89, less 5 *
// 6, gives 59.
constexpr std::uint32_t fromBcd(std::uint8_t value) { return value - 6u * (value >> 4); }

// Reads four bytes whatever the command takes; a null pointer gives four zeros instead of a read
// from guest address 0.
std::array<std::uint8_t, 4> parameterBytes(Core& core, std::uint32_t parameters) {
    std::array<std::uint8_t, 4> bytes{};
    if (parameters != 0)
        for (std::uint32_t i = 0; i < bytes.size(); ++i) bytes[i] = core.read8(parameters + i);
    return bytes;
}

// A mirror address of 0 skips that store. The command byte is stored even without parameters; the
// mode and location mirrors change only when there are some.
void mirrorCdCommand(const StockLibcd& library, Core& core, std::uint8_t command, std::uint32_t parameters) {
    if (library.commandMirror != 0) core.write8(library.commandMirror, command, InvalidationSource::MappedStore);
    if (parameters == 0) return;
    const std::array<std::uint8_t, 4> bytes = parameterBytes(core, parameters);
    if (command == kSetmode && library.modeMirror != 0)
        core.write8(library.modeMirror, bytes[0], InvalidationSource::MappedStore);
    if (command == kSetloc && library.locMirror != 0) writeGuestBytes(core, library.locMirror, bytes);
}

// Turns the BCD time at a non-null parameter pointer into the LBA of the next stock read. For
// 00:02:16 the frame is 2 * 75 + 16 = 166, and less the lead-in that is LBA 16.
void applySetloc(StockCd& cd, std::uint32_t parameters, std::string_view label) {
    const std::uint8_t minute = cd.core.read8(parameters);
    const std::uint8_t second = cd.core.read8(parameters + 1);
    const std::uint8_t sector = cd.core.read8(parameters + 2);
    const std::uint32_t frame = fromBcd(minute) * 4500 + fromBcd(second) * 75 + fromBcd(sector);
    forgetBufferedSector(cd.state);
    // The subtraction below is unsigned: 00:01:74 is frame 149 and would wrap. Position -1 makes
    // later stock reads fail until a valid one is set.
    if (frame < kLeadInFrames) {
        cd.state.position = -1;
        log::logf(log::kError, "cd", "{} {:02X}:{:02X}:{:02X} is inside the lead-in; no position set", label, minute,
                  second, sector);
        return;
    }
    cd.state.position = static_cast<std::int32_t>(frame - kLeadInFrames);
    if (cd.machine.xa != nullptr) cd.machine.xa->setLoc(cd.state.position);
    log::logf(log::kDebug, "cd", "{} {:02X}:{:02X}:{:02X} -> LBA {}", label, minute, second, sector, cd.state.position);
}

void stopXa(StockCd& cd) {
    if (cd.machine.xa != nullptr) cd.machine.xa->stop();
}

}  // namespace

// Runs before runStockCdCommand, taking the command from a0 and the parameter pointer from a1. The
// position has to be settled before the switch, since a read with its own parameters starts at the
// new one.
void StockLibcd::prepareCommand(Core& core) {
    StockCd cd = stockCdOf(core);
    const auto command = static_cast<std::uint8_t>(core.regs[kRegA0]);
    const std::uint32_t parameters = core.regs[kRegA1];
    if (g_cdcmdChannel.enabled()) {
        const std::array<std::uint8_t, 4> bytes = parameterBytes(core, parameters);
        log::logf(log::kDebug, "cdcmd", "cmd=0x{:02X} param=[{:02X} {:02X} {:02X} {:02X}] mode={} ra=0x{:08X}", command,
                  bytes[0], bytes[1], bytes[2], bytes[3], static_cast<std::int32_t>(core.regs[kRegA3]),
                  core.regs[kRegRa]);
    }
    mirrorCdCommand(*this, core, command, parameters);
    if (parameters != 0) {
        if (command == kSetloc) applySetloc(cd, parameters, "setloc");
        else if (takesImplicitSetloc(command)) applySetloc(cd, parameters, "implicit setloc");
    }
    switch (command) {
    case kReadN:
    case kReadS:
        if (cd.machine.xa != nullptr) cd.machine.xa->start();
        if (cd.state.position >= 0) cd.cdc.startReadAt(static_cast<std::uint32_t>(cd.state.position));
        // In the base library this can run guest ready callbacks to the end of the read, so the
        // code after it sees the state they left.
        onReadStarted(core);
        break;
    case kStop:
    case kPause:
        stopXa(cd);
        // This is what ends runReadyLoop: a ready callback that issues Pause or Stop arrives here
        // nested, and the loop sees the zero before its next call.
        cd.state.readyLoopReading = 0;
        cd.cdc.issueCommand(command);
        break;
    case kSetfilter: {
        const std::array<std::uint8_t, 4> bytes = parameterBytes(core, parameters);
        cd.cdc.setFilter(bytes[0], bytes[1]);
        break;
    }
    case kSetmode:
        cd.cdc.setMode(parameterBytes(core, parameters)[0]);
        break;
    default:
        break;
    }
    core.pollInterrupts();
}

// Answers the four query commands from the controller and the disc. The latch is emptied first, so
// after a refusal or a command without an answer serveSync hands out zeros.
bool runStockCdCommand(Core& core, const StockCdCommand& request) {
    StockCd cd = stockCdOf(core);
    cd.state.latchedResult.fill(0);
    cd.state.latchedValid = 0;
    std::array<std::uint8_t, 8> answer{};
    bool available = false;
    Disc* disc = cd.machine.disc;
    switch (request.command) {
    case kGetlocL:
        available = cd.cdc.latchedHeader(answer.data());
        break;
    case kGetlocP:
        available = cd.cdc.positionQuery(answer.data());
        break;
    case kGetTN:
        answer[0] = cd.cdc.stat;
        available = disc != nullptr && disc->trackRange(answer.data() + 1);
        break;
    case kGetTD:
        answer[0] = cd.cdc.stat;
        // The first parameter byte selects the track. The null tests come first, so neither guest
        // address 0 nor an absent disc is touched.
        available = request.parameters != 0 && disc != nullptr &&
                    disc->trackStart(core.read8(request.parameters), answer.data() + 1);
        break;
    default:
        // A command without an answer counts as accepted and leaves the latch invalid.
        if (request.result != 0) writeGuestZeros(core, request.result, 8);
        return true;
    }
    if (!available) {
        if (request.result != 0) writeGuestZeros(core, request.result, 8);
        log::logf(log::kError, "cd", "stock command 0x{:02X} refused: {}", request.command,
                  request.command == kGetlocL ? "no sector header is latched"
                                              : "the disc TOC, track or layout is unavailable");
        return false;
    }
    cd.state.latchedResult = answer;
    cd.state.latchedValid = 1;
    if (request.result != 0) writeGuestBytes(core, request.result, answer);
    return true;
}

}  // namespace psx::cd
