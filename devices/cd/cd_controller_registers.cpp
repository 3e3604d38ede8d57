// The controller's four ports, its response ring and the machine's side of it: reset, clock,
// poll and the next event.

#include <algorithm>

#include "devices/cd/cd_controller.hpp"
#include "devices/cd/disc.hpp"

namespace psx::cd {

// The default sector source. A missing disc counts as a failed read, so the reading code handles
// it like an unreadable sector.
bool Cdc::rawSectorSourceOfDisc(Disc* disc, std::uint32_t lba, std::uint8_t* buffer, std::uint32_t length) {
    return disc != nullptr && disc->readRaw(lba, buffer, length);
}

bool Cdc::positionSourceOfDisc(Disc* disc, std::uint32_t lba, std::uint8_t out[8]) {
    return disc != nullptr && disc->positionOf(lba, out);
}

// The host settings are saved before the whole object is overwritten and put back afterwards. The
// clock is not among them, so it has to be installed again after a reset.
void Cdc::reset() {
    const bool keptHostPaced = hostPaced;
    Disc* const keptDisc = disc;
    XaStream* const keptXa = xa;
    *this = Cdc{};
    hostPaced = keptHostPaced;
    disc = keptDisc;
    xa = keptXa;
    interruptEnable = 0x1F;
    stat = kStatMotorOn;
    rawSectorSource = &rawSectorSourceOfDisc;
    positionSource = &positionSourceOfDisc;
}

void Cdc::setClock(const void* context, ClockFn callback) {
    clockContext = context;
    clockNow = callback;
}

// Sector events run before owed completions, which need an empty ring, so a sector's response goes
// first. The result is true when at least one response reached the head of the ring during this
// call.
bool Cdc::poll() {
    const std::uint64_t presentedBefore = responsesPresented;
    if (eventArmed && clockNow != nullptr) {
        const std::uint64_t current = now();
        while (eventArmed && eventDeadline <= current)
            if (serviceSectorEvent(current)) break;
    }
    announceOwedCompletions();
    runDueCommandStep(advanceResponses(ringEmpty()));
    return responsesPresented != presentedBefore;
}

// `owedDue[0]` is enough for the completions because their times ascend. The result can lie in the
// past, for instance while a due completion waits for the ring to empty.
std::optional<std::uint64_t> Cdc::nextEventTime() const {
    std::optional<std::uint64_t> earliest;
    auto consider = [&earliest](std::uint64_t time) { earliest = earliest ? std::min(*earliest, time) : time; };
    if (eventArmed) consider(eventDeadline);
    if (seqActive) consider(seqDue);
    if (owedCount > 0) consider(owedDue[0]);
    return earliest;
}

// ---- response ring ----

void Cdc::presentHead() {
    // Runs once for each response that becomes the head, which restarts reading at its first byte.
    // The latch is raised only if the type shares a bit with the enable mask: type 1 does with
    // 0x1F, but not with 0x1E.
    responseReadPos = 0;
    ++responsesPresented;
    if ((responses[responseHead].type & interruptEnable & 0x1F) != 0) irqPending = true;
}

// Drops the response when the ring is full. It is presented at once only if the ring was empty;
// otherwise its interrupt waits until `acknowledge` has removed those before it.
void Cdc::queueResponse(std::uint8_t type, const std::uint8_t* bytes, std::int32_t count) {
    if (ringFull()) return;
    const bool wasEmpty = ringEmpty();
    CdResponse& entry = responses[responseTail];
    count = std::clamp(count, 0, kResponseBytes);
    entry.type = type;
    entry.bytes = {};
    std::copy_n(bytes, count, entry.bytes.begin());
    entry.count = count;
    responseTail = (responseTail + 1) % kResponseSlots;
    if (wasEmpty) presentHead();
}

void Cdc::reply(std::uint8_t type, std::initializer_list<std::uint8_t> bytes) {
    queueResponse(type, bytes.begin(), static_cast<std::int32_t>(bytes.size()));
}

void Cdc::replyError(std::uint8_t reason) { reply(kIntError, {static_cast<std::uint8_t>(stat | kStatError), reason}); }

// With an empty ring this is the slot acknowledged last, so its unread bytes can still be fetched.
// Adding `kResponseSlots - 1` steps back one slot without going below zero when the head is 0.
const CdResponse& Cdc::currentResponse() const {
    return responses[ringEmpty() ? (responseHead + kResponseSlots - 1) % kResponseSlots : responseHead];
}

std::uint8_t Cdc::currentInterrupt() const { return ringEmpty() ? 0 : responses[responseHead].type; }

// Marks all unread bytes as read and returns their number, even when the buffer is shorter. Three
// unread bytes with a length of 2 store two and return 3.
std::int32_t Cdc::drainResponse(std::uint8_t* buffer, std::int32_t length) {
    const CdResponse& response = currentResponse();
    std::int32_t read = 0;
    for (; responseReadPos < response.count; ++responseReadPos, ++read)
        if (read < length) buffer[read] = response.bytes[responseReadPos];
    return read;
}

// Setting any of the low three bits removes the head response, whatever its type, and presents the
// next one. Bit 6 separately empties the parameter FIFO.
void Cdc::acknowledge(std::uint8_t value) {
    if ((value & 0x07) != 0 && !ringEmpty()) {
        responseHead = (responseHead + 1) % kResponseSlots;
        if (!ringEmpty()) presentHead();
    }
    if ((value & 0x40) != 0) paramCount = 0;
}

// Raises the latch only when the waiting response goes from masked to enabled, as type 1 does when
// the mask changes from 0x1E to 0x1F. Writing the same mask again does not repeat the interrupt.
void Cdc::writeInterruptEnable(std::uint8_t value) {
    const std::uint8_t before = interruptEnable;
    interruptEnable = value;
    if (ringEmpty()) return;
    const std::uint8_t type = responses[responseHead].type;
    if ((type & before & 0x1F) == 0 && (type & value & 0x1F) != 0) irqPending = true;
}

// ---- ports ----

std::uint8_t Cdc::status() const {
    // The parameter bits report "empty" (0x08) and "has room" (0x10), so an empty FIFO sets both.
    // 0x20 means unread response bytes, 0x40 readable data.
    const CdResponse& response = currentResponse();
    const bool busy = seqActive && (seqState == kSeqStarting || seqState == kSeqMovingParams || seqState == kSeqCommandDue);
    return static_cast<std::uint8_t>((indexRegister & 3) | (paramCount == 0 ? 0x08 : 0) |
                                     (paramCount < kParamFifoBytes ? 0x10 : 0) |
                                     (responseReadPos < response.count ? 0x20 : 0) |
                                     (dataEnabled && dataPos < dataSize ? 0x40 : 0) | (busy ? 0x80 : 0));
}

std::uint8_t Cdc::readRegister(std::uint32_t port) {
    switch (port & 3) {
    case 0:
        return status();
    case 1: {
        const CdResponse& response = currentResponse();
        // Reading has a side effect: each access moves on by one byte, and 0 comes back after the
        // last.
        return responseReadPos < response.count ? response.bytes[responseReadPos++] : 0;
    }
    case 2:
        return readDataByte();
    default:
        // Only the low index bit counts, so index 2 reads like 0 and 3 like 1. The top three bits
        // read as ones.
        if ((indexRegister & 1) == 0) return interruptEnable | 0xE0;
        return currentInterrupt() | 0xE0;
    }
}

void Cdc::writeRegister(std::uint32_t port, std::uint8_t value) {
    port &= 3;
    if (port == 0) {
        indexRegister = value & 3u;
        return;
    }
    // Bank and port form one number, so index 1 with port 3 gives 7. Port 0 returned earlier
    // because it selects the bank.
    switch (indexRegister * 4 + port) {
    case 0 * 4 + 1:
        beginResponse(value);
        break;
    case 0 * 4 + 2:
        if (paramCount < kParamFifoBytes) paramFifo[paramCount++] = value;
        break;
    case 0 * 4 + 3:
        writeRequest(value);
        break;
    case 1 * 4 + 2:
        writeInterruptEnable(value);
        break;
    case 1 * 4 + 3:
        acknowledge(value);
        break;
    default:
        break;  // the other banks' writes are ignored
    }
}

}  // namespace psx::cd
