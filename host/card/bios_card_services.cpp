/*
 * Answers the guest's BIOS calls for the memory card from a host-side card image. The two entry
 * points gather the argument registers into a Call, dispatch on the function number and record
 * whether it was served. Frame transfers finish before the call returns, yet the guest still
 * learns the outcome as it would from real hardware, through an event. File calls are passed on to
 * the card_calls functions.
 */
#include "host/card/bios_card_services.hpp"

#include <algorithm>

#include "hle/bios_hle.hpp"
#include "host/card/card_calls.hpp"
#include "machine/game_hardware.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace {

using card_calls::Call;
using vantor::log::kDebug;
using vantor::log::logf;

constexpr std::string_view kChannel = "card";
constexpr std::uint32_t kIoEnd = 0x0004;
constexpr std::uint32_t kError = 0x8000;
constexpr std::string_view kNotMoved = " — BACKEND DID NOT MOVE THE FRAME, so the card reports an error";

void logCall(char vector, std::uint8_t number, const Call& call) {
    logf(kDebug, kChannel, "{}0:0x{:02X}(a0={:X} a1={:X} a2={:X})", vector, number, call.a0, call.a1, call.a2);
}

// The guest waits for the card's end-of-operation event; the answer in v0 stays 1 either way.
void answerWithEvents(const Call& call, bool succeeded) {
    call.answer(1);
    card_calls::deliverCardEvents(call.core, succeeded);
}

// Guest bytes become card frame a1; with no source the call only asks whether the card is there.
void writeFrameCall(const Call& call) {
    bool succeeded;
    if (call.a2 != 0) {
        card::Frame frame;
        for (std::uint32_t i = 0; i < card::kFrameBytes; ++i) frame[i] = call.core.read8(call.a2 + i);
        // The flush is tried only after an accepted write, and success needs both, so the guest is
        // not told a frame was saved before the flush has succeeded.
        succeeded = call.card.writeFrame(call.a1, frame) && call.card.flush();
        logf(kDebug, kChannel, "write frame {} <- 0x{:08X}{}", call.a1, call.a2, succeeded ? "" : kNotMoved);
    } else {
        // The open is attempted first, so the answer reflects the card's state now and not at some
        // earlier call.
        call.card.open();
        succeeded = call.card.isOpen();
        logf(kDebug, kChannel, "write frame {} <- (probe, no source){}", call.a1, succeeded ? "" : kNotMoved);
    }
    answerWithEvents(call, succeeded);
}

// Card frame a1 becomes guest bytes; a refused frame arrives as zeros.
void readFrameCall(const Call& call) {
    card::Frame frame;
    const bool succeeded = call.card.readFrame(call.a1, frame);
    // The guest's buffer is filled even when the read failed; only the event tells it that these
    // bytes are not card data.
    for (std::uint32_t i = 0; i < card::kFrameBytes; ++i) call.core.write8(call.a2 + i, frame[i], card_calls::kStore);
    logf(kDebug, kChannel, "read  frame {} -> 0x{:08X}{}", call.a1, call.a2, succeeded ? "" : kNotMoved);
    answerWithEvents(call, succeeded);
}

// The card library's calls that only wait for the card: it is there when its file opens.
void cardPresentCall(const Call& call) {
    call.card.open();
    answerWithEvents(call, call.card.isOpen());
}

// False means the number is not a card call; v0 and the events are then left untouched.
bool serveB0(const Call& call, std::uint8_t number) {
    switch (number) {
        case 0x32: card_calls::openFile(call); return true;
        case 0x33: card_calls::seekFile(call); return true;
        case 0x34: card_calls::readFile(call); return true;
        case 0x35: card_calls::writeFile(call); return true;
        case 0x36: card_calls::closeFile(call); return true;
        case 0x42: card_calls::firstFile(call); return true;
        case 0x43: card_calls::nextFile(call); return true;
        case 0x45: card_calls::eraseFile(call); return true;
        // This call reports success through the events without consulting the card image.
        case 0x4C: logCall('B', number, call); answerWithEvents(call, true); return true;
        case 0x4E: logCall('B', number, call); writeFrameCall(call); return true;
        case 0x4F: logCall('B', number, call); readFrameCall(call); return true;
        // This and 0x5C below answer with a constant and deliver no event.
        case 0x50: logCall('B', number, call); call.answer(0); return true;
        case 0x5C: logCall('B', number, call); call.answer(1); return true;
        default: return false;
    }
}

bool serveA0(const Call& call, std::uint8_t number) {
    if (number != 0xAB && number != 0xAC) return false;
    logCall('A', number, call);
    cardPresentCall(call);
    return true;
}

Call callOf(CardImage& card, Core& core) {
    // The arguments are copied before any handler runs, so later changes to the guest's registers
    // cannot alter them.
    return {card, core, core.regs[kRegA0], core.regs[kRegA1], core.regs[kRegA2]};
}

}  // namespace

namespace card_calls {

void deliverCardEvents(Core& core, bool succeeded) {
    // Without a game or its BIOS there is nobody to deliver to, and the call's answer in v0 stands
    // alone.
    if (core.game == nullptr || core.game->bios == nullptr) return;
    const std::uint32_t spec = succeeded ? kIoEnd : kError;
    // Both event classes receive the same outcome, so a guest waiting on either one is woken.
    core.game->bios->deliverEvent(0xF4000001, spec);
    core.game->bios->deliverEvent(0xF0000011, spec);
}

std::string guestString(Core& core, std::uint32_t address) {
    char buffer[256];
    // The string is built from the returned length, not by looking for a terminator; the buffer
    // limits how much of a long guest string is read.
    const std::size_t length = core.readString(address, buffer, sizeof buffer);
    return {buffer, length};
}

std::string_view withoutDevice(std::string_view name) {
    const std::size_t colon = name.find(':');
    // Only the first colon counts: "bu00:SAVE" gives "SAVE", and a name without a colon comes back
    // whole. The result is a view into the caller's string and must not outlive it.
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace card_calls

void install_card_device(hle::BiosHle& bios) { bios.addDevice(kCardDevice); }

bool bios_card_b0(CardImage& card, std::uint8_t number, Core& core) {
    const bool served = serveB0(callOf(card, core), number);
    // Unserved numbers are recorded too; the first argument tells B0 calls (true) from A0 calls
    // (false).
    card.stats.record(true, number, served);
    return served;
}

bool bios_card_a0(CardImage& card, std::uint8_t number, Core& core) {
    const bool served = serveA0(callOf(card, core), number);
    card.stats.record(false, number, served);
    return served;
}

}  // namespace psx::host
