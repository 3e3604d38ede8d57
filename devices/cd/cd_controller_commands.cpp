// The command sequencer: a command write takes its parameter bytes one by one, executes after
// the drive's fixed delays, and may schedule a second response that waits until the game has
// acknowledged everything before it.

#include <algorithm>
#include <cstdlib>

#include "devices/cd/cd_controller.hpp"
#include "devices/cd/disc.hpp"
#include "support/log.hpp"

namespace psx::cd {

namespace log = vantor::log;

namespace {

log::Channel g_cdcChannel{"cdc"};

constexpr std::uint64_t kCommandStartCycles = 12'315;
constexpr std::uint64_t kParamCycles = 1'815;
constexpr std::uint64_t kCommandDueCycles = 8'500;
// Upper limit for the loop in pump. A full parameter FIFO needs 19 passes: one to start, 16 for
// the bytes, one for the command and one for its second response.
constexpr int kPumpPasses = 64;

// Bit (command - 1) set for the commands the drive knows: 0x00, 0x17, 0x18 and 0x1F up are not.
constexpr std::uint32_t kValidCommands = 0x3F3FFFFF;

// The second-response delays that do not depend on the drive's position.
constexpr std::uint64_t kMotorOnCycles = 3'386'880;
constexpr std::uint64_t kShortCompleteCycles = 33'868;
constexpr std::uint64_t kIdleCompleteCycles = 5'000;
constexpr std::uint64_t kInitCycles = 4'100'000;
constexpr std::uint64_t kReadTocCycles = 30'000'000;

// The identification reply of a licensed mode-2 data disc; the first byte is the status.
constexpr std::uint8_t kIdentification[7] = {0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'};

enum Command : std::uint8_t {
    kGetstat = 0x01,
    kSetloc = 0x02,
    kPlay = 0x03,
    kForward = 0x04,
    kBackward = 0x05,
    kReadN = 0x06,
    kMotorOn = 0x07,
    kStop = 0x08,
    kPause = 0x09,
    kInit = 0x0A,
    kMute = 0x0B,
    kDemute = 0x0C,
    kSetfilter = 0x0D,
    kSetmode = 0x0E,
    kGetparam = 0x0F,
    kGetlocL = 0x10,
    kGetlocP = 0x11,
    kSetSession = 0x12,
    kGetTN = 0x13,
    kGetTD = 0x14,
    kSeekL = 0x15,
    kSeekP = 0x16,
    kTest = 0x19,
    kGetID = 0x1A,
    kReadS = 0x1B,
    kReset = 0x1C,
    kGetQ = 0x1D,
    kReadTOC = 0x1E,
};

struct ParamRange {
    std::uint8_t least, most;
};

// Commands not named here accept no parameters at all; a stray byte makes isValid reject them.
ParamRange paramRange(std::uint8_t command) {
    switch (command) {
    case kSetloc:
        return {3, 3};
    case kPlay:
        return {0, 1};
    case kSetfilter:
    case kGetQ:
        return {2, 2};
    case kSetmode:
    case kSetSession:
    case kGetTD:
    case kTest:
        return {1, 1};
    default:
        return {0, 0};
    }
}

// The range check comes first because it keeps the shift between 0 and 29. Command 0x17 tests bit
// 22, which is clear, so it is rejected; 0x19 tests bit 24, which is set.
bool isValid(std::uint8_t command, std::uint8_t paramsTaken) {
    if (command < 0x01 || command > 0x1E || ((kValidCommands >> (command - 1)) & 1) == 0) return false;
    const ParamRange range = paramRange(command);
    return paramsTaken >= range.least && paramsTaken <= range.most;
}

// Takes 6 off for each ten, because the high digit weighs 16 in binary: 0x25 is 37, less 12, which
// is 25. Meaningful only for bytes that pass isBcd.
std::int32_t fromBcd(std::uint8_t x) { return x - 6 * (x >> 4); }
bool isBcd(std::uint8_t x) { return (x & 0x0F) <= 9 && (x >> 4) <= 9; }

}  // namespace

// Replaces whatever sequence was active, including a second response that is still waiting. The
// parameter FIFO is left alone, as its bytes belong to the command that starts here.
void Cdc::beginResponse(std::uint8_t commandByte) {
    command = commandByte;
    seqState = kSeqStarting;
    paramsTaken = 0;
    seqActive = true;
    seqDue = now() + kCommandStartCycles;
}

// Each step adds its delay to the previous deadline, not to the current time, so a late poll does
// not stretch the sequence. With two parameters the command falls due 12,315 + 2 * 1,815 + 8,500 =
// 24,445 cycles after the write. On 1 or 2 the caller must do the work, as runDueCommandStep does.
int Cdc::advanceResponses(bool allowSecond) {
    const std::uint64_t current = now();
    while (seqActive && seqDue <= current) {
        switch (seqState) {
        case kSeqMovingParams:
            // Stores the byte taken from the FIFO one step earlier, then falls through to fetch
            // the next. Past 16 bytes the rest are consumed but not kept.
            if (paramsTaken < kParamFifoBytes) params[paramsTaken++] = currentParam;
            [[fallthrough]];
        case kSeqStarting:
            if (paramCount > 0) {
                currentParam = paramFifo[0];
                std::copy(paramFifo.begin() + 1, paramFifo.begin() + paramCount, paramFifo.begin());
                --paramCount;
                seqState = kSeqMovingParams;
                seqDue += kParamCycles;
            } else {
                seqState = kSeqCommandDue;
                seqDue += kCommandDueCycles;
            }
            break;
        case kSeqCommandDue:
            // The sequence stays active in this state, so the step is reported again until
            // scheduleSecondResponse ends it or moves it on.
            return 1;
        case kSeqSecondDue:
            // Nothing is lost by refusing: state and deadline stay, and a later call that allows
            // the second response delivers it at once.
            if (!allowSecond) return 0;
            seqActive = false;
            seqDue = 0;
            return 2;
        default:
            seqActive = false;
            return 0;
        }
    }
    return 0;
}

void Cdc::runDueCommandStep(int step) {
    if (step == 2)
        secondResponse();
    else if (step == 1)
        scheduleSecondResponse(executeCommand(command));
}

// The delay runs from the command's own deadline, which seqDue still holds, and not from the
// moment the command was executed.
void Cdc::scheduleSecondResponse(std::uint64_t delay) {
    if (delay == 0) {
        seqActive = false;
        return;
    }
    seqState = kSeqSecondDue;
    seqDue += delay;
}

// Runs the sequence without waiting. Setting the deadline to the current time makes exactly one
// step due per pass, since that step's delay puts the next one in the future. Without finishSecond
// it stops at a waiting second response and leaves it scheduled.
void Cdc::pump(bool finishSecond) {
    for (int pass = 0; seqActive && pass < kPumpPasses; ++pass) {
        if (!finishSecond && seqState == kSeqSecondDue) break;
        seqDue = now();
        runDueCommandStep(advanceResponses(true));
    }
}

// The earlier command is carried out first, so its effects and first response are not lost. If its
// second response is still waiting, beginResponse then drops it.
void Cdc::issueCommand(std::uint8_t commandByte) {
    indexRegister = 0;
    pump(false);
    beginResponse(commandByte);
}

// The second response must be finished too: that of a seek copies targetLba into headLba, and
// arriving later it would move the head away from the read started here.
void Cdc::startReadAt(std::uint32_t lba) {
    pump(true);
    headLba = lba;
    targetLba = static_cast<std::int32_t>(lba);
    beginRead();
}

bool Cdc::latchedHeader(std::uint8_t out[8]) const {
    if (!headerLatched) return false;
    std::copy(latchedHeaderBytes.begin(), latchedHeaderBytes.end(), out);
    return true;
}

bool Cdc::positionQuery(std::uint8_t out[8]) const {
    return positionSource != nullptr && positionSource(disc, headLba, out);
}

// The order of the tests decides which surcharge applies. At 4,500 sectors with the motor on,
// travel is 470,400 cycles and the long-seek surcharge makes it 10,631,040. With the motor off,
// the distance counts from sector 0 and one second is added. Very short moves still cost 20,000
// cycles of travel.
std::uint64_t Cdc::seekTime(std::int64_t target) const {
    const bool motorOn = (stat & kStatMotorOn) != 0;
    const std::int64_t from = motorOn ? std::int64_t{headLba} : 0;
    const auto distance = static_cast<std::uint64_t>(std::llabs(target - from));
    const bool doubleSpeed = (mode & kModeDoubleSpeed) != 0;
    const std::uint64_t travel = std::max<std::uint64_t>(distance * kCpuCyclesPerSecond / 324'000, 20'000);
    if (!motorOn) return travel + kCpuCyclesPerSecond;
    if (distance >= 2'250) return travel + 10'160'640;
    if (reading == 0) return travel + (doubleSpeed ? 1'237'952 : 2'475'904);
    if (distance >= 3 && distance <= 11) return travel + (doubleSpeed ? 903'168 : 1'806'336);
    return travel;
}

// Leaves the reading bit in stat alone; callers clear it themselves or overwrite the whole status.
void Cdc::stopReading() {
    disarm();
    reading = 0;
    firstSector = false;
}

// Performs the command, queues its first response and returns the delay of the second, where 0
// means there is none. A wrong parameter count is answered with an error before any state changes.
std::uint64_t Cdc::executeCommand(std::uint8_t commandByte) {
    if (!isValid(commandByte, paramsTaken)) {
        replyError(0x20);
        return 0;
    }
    if (g_cdcChannel.enabled())
        log::logf(log::kDebug, "cdc", "cmd 0x{:02X} args={} [{:02X} {:02X} {:02X}]", commandByte, paramsTaken,
                  params[0], params[1], params[2]);
    // Stop, Pause, Init and MotorOn acknowledge with the status from before they changed it.
    const std::uint8_t before = stat;
    switch (commandByte) {
    case kSetloc:
        // The drive refuses a position that is not BCD and keeps the one it had.
        if (!isBcd(params[0]) || !isBcd(params[1]) || !isBcd(params[2])) {
            replyError(0x10);
            return 0;
        }
        // Minutes, seconds and frames become a sector number at 75 frames per second, less the
        // 150-frame lead: 00:02:16 gives 166 - 150 = 16. Only the target is set here; the head
        // follows with a read or seek.
        targetLba = ((fromBcd(params[0]) * 60 + fromBcd(params[1])) * 75 + fromBcd(params[2])) - 150;
        reply(kIntAcknowledge, {stat});
        return 0;
    case kPlay:
    case kReadTOC:
        headerLatched = false;
        reply(kIntAcknowledge, {stat});
        return commandByte == kReadTOC ? seekTime(0) + kReadTocCycles : 0;
    case kSeekL:
    case kSeekP:
        return seek(commandByte == kSeekP);
    case kForward:
    case kBackward:
    case kGetparam:
    case kReset:
    case kGetQ:
        log::logf(log::kDebug, "cdc", "UNHANDLED cmd 0x{:02X} -> ack only", commandByte);
        reply(kIntAcknowledge, {stat});
        return 0;
    case kReadN:
    case kReadS:
        reply(kIntAcknowledge, {stat});
        headLba = static_cast<std::uint32_t>(targetLba);
        beginRead();
        return 0;
    case kMotorOn:
        // Any status bit refuses the command, so it also fails when the motor is already running.
        if (stat != 0) {
            replyError(0x20);
            return 0;
        }
        stat = kStatMotorOn;
        reply(kIntAcknowledge, {before});
        return kMotorOnCycles;
    case kStop: {
        // Must be worked out before stopReading, which clears the reading flag.
        const bool busy = (before & kStatMotorOn) != 0 || reading != 0;
        stopReading();
        stat = 0;
        headerLatched = false;
        reply(kIntAcknowledge, {before});
        return busy ? kShortCompleteCycles : kIdleCompleteCycles;
    }
    case kPause: {
        const bool wasReading = reading != 0;
        stopReading();
        stat &= static_cast<std::uint8_t>(~kStatReading);
        reply(kIntAcknowledge, {before});
        if (!wasReading) return kIdleCompleteCycles;
        // The delay grows with the head position: at sector 4,500 it is 42,596 + 1,124,584 =
        // 1,167,180 cycles at double speed, and twice that at single speed.
        const std::uint64_t delay = std::uint64_t{headLba} * 42'596 / 4'500 + 1'124'584;
        return (mode & kModeDoubleSpeed) != 0 ? delay : delay * 2;
    }
    case kInit:
        stopReading();
        stat = kStatMotorOn;
        mode = 0;
        targetLba = 0;
        reply(kIntAcknowledge, {before});
        return kInitCycles;
    case kSetfilter:
        setFilter(params[0], params[1]);
        reply(kIntAcknowledge, {stat});
        return 0;
    case kSetmode:
        setMode(params[0]);
        reply(kIntAcknowledge, {stat});
        return 0;
    case kGetlocL:
    case kGetlocP: {
        std::uint8_t out[8] = {};
        // GetlocL fails until a sector header has been latched, and GetlocP when there is no
        // position source or it answers false.
        if (commandByte == kGetlocL ? latchedHeader(out) : positionQuery(out))
            queueResponse(kIntAcknowledge, out, 8);
        else
            replyError(0x80);
        return 0;
    }
    case kSetSession:
    case kGetID:
        reply(kIntAcknowledge, {stat});
        return kShortCompleteCycles;
    case kGetTN: {
        std::uint8_t out[2] = {};
        if (disc != nullptr && disc->trackRange(out))
            reply(kIntAcknowledge, {stat, out[0], out[1]});
        else
            replyError(0x10);
        return 0;
    }
    case kGetTD: {
        std::uint8_t out[2] = {};
        if (disc != nullptr && disc->trackStart(params[0], out))
            reply(kIntAcknowledge, {stat, out[0], out[1]});
        else
            replyError(0x10);
        return 0;
    }
    case kTest:
        if (params[0] == 0x20)
            reply(kIntAcknowledge, {0x94, 0x09, 0x19, 0xC0});
        else
            reply(kIntAcknowledge, {stat});
        return 0;
    default:  // Getstat, Mute, Demute
        reply(kIntAcknowledge, {stat});
        return 0;
    }
}

// A seek ends the running read: no sector is announced while the head moves, nor after it has
// arrived, until a new read begins. The time still counts the read that was running.
std::uint64_t Cdc::seek(bool forgetHeader) {
    if (forgetHeader) headerLatched = false;
    reply(kIntAcknowledge, {stat});
    // Has to precede stopReading: with the reading flag cleared, seekTime would charge for a start
    // from idle instead.
    const std::uint64_t delay = seekTime(targetLba);
    stopReading();
    stat &= static_cast<std::uint8_t>(~kStatReading);
    return delay;
}

// Applies the changes that belong to a command's completion, then reports the resulting status. It
// depends on the command field still naming the command that scheduled it. GetID returns early
// because it queues its own eight-byte answer.
void Cdc::secondResponse() {
    switch (command) {
    case kInit:
        headLba = 0;
        break;
    case kSeekL:
    case kSeekP:
        // The head takes its new position only now, so a position query made during the seek still
        // uses the old one.
        headLba = static_cast<std::uint32_t>(targetLba);
        stat = kStatMotorOn;
        break;
    case kGetID: {
        std::uint8_t identification[8] = {stat};
        std::copy(std::begin(kIdentification), std::end(kIdentification), identification + 1);
        queueResponse(kIntComplete, identification, 8);
        return;
    }
    default:
        break;
    }
    reply(kIntComplete, {stat});
}

}  // namespace psx::cd
