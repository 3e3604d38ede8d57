// Event slots: opening, the handle calls, delivery and undelivery, and the queue of events that
// devices complete inside a memory access of running code.

#include <bit>

#include "hle/bios_hle.hpp"
#include "machine/run_stop.hpp"

namespace psx::hle {

namespace {

constexpr std::uint32_t kFirstHandle = 0xF1000000;

bool matches(const EventSlot& slot, std::uint32_t eventClass, std::uint32_t spec) {
    return slot.open != 0 && slot.eventClass == eventClass && (slot.spec & spec) != 0;
}

}  // namespace

int BiosHle::eventSlot(std::uint32_t handle) const {
    const std::uint32_t index = handle - kFirstHandle;
    if (index >= kEventSlotCount || eventSlots[index].open == 0) return -1;
    return static_cast<int>(index);
}

std::uint32_t BiosHle::openEvent(std::uint32_t eventClass, std::uint32_t spec, std::uint32_t mode,
                                 std::uint32_t handler) {
    for (std::uint32_t i = 0; i < kEventSlotCount; ++i) {
        if (eventSlots[i].open != 0) continue;
        eventSlots[i] = {.open = 1, .enabled = 0, .ready = 0, .eventClass = eventClass, .spec = spec, .mode = mode,
                         .handler = handler};
        const std::uint32_t handle = kFirstHandle + i;
        log::logf(log::kDebug, "ev", "OpenEvent class=0x{:08X} spec=0x{:08X} mode=0x{:08X} handler=0x{:08X} -> handle=0x{:08X}",
                  eventClass, spec, mode, handler, handle);
        return handle;
    }
    return 0xFFFFFFFF;
}

std::uint32_t BiosHle::eventCall(EventOperation operation, std::uint32_t handle) {
    const int index = eventSlot(handle);
    if (index < 0) return 0;
    EventSlot& slot = eventSlots[static_cast<std::size_t>(index)];
    switch (operation) {
    case EventOperation::Close: slot.open = 0; break;
    case EventOperation::Wait: slot.ready = 0; break;
    case EventOperation::Test:
        if (slot.ready == 0) return 0;
        slot.ready = 0;
        break;
    case EventOperation::Enable: slot.enabled = 1; break;
    case EventOperation::Disable: slot.enabled = 0; break;
    }
    return 1;
}

void BiosHle::deliverEvent(std::uint32_t eventClass, std::uint32_t spec) {
    // Events a device queued earlier come first, so the guest sees them in the order they happened.
    // A queued event's handler that did not return has posted the stop that ends the run: a
    // handler started now would only take that stop as its own.
    if (!eventQueue_.empty()) deliverQueuedEvents(core_);
    if (core_.runStop().posted()) return;
    deliverEventNow(eventClass, spec);
}

void BiosHle::deliverEventNow(std::uint32_t eventClass, std::uint32_t spec) {
    for (EventSlot& slot : eventSlots) {
        if (!matches(slot, eventClass, spec) || slot.enabled == 0) continue;
        slot.ready = 1;
        if (slot.mode != kEventModeHandler || slot.handler == 0) continue;
        if (deliveringEvent != 0) {
            log::logf(log::kWarn, "ev",
                      "nested delivery of class=0x{:08X} spec=0x{:08X} dropped (handler 0x{:08X}): the BIOS runs these "
                      "with interrupts masked, so re-entry is not faithful",
                      eventClass, spec, slot.handler);
            continue;
        }
        deliveringEvent = 1;
        ExecutionResult result = callGuestHandler(slot.handler);
        deliveringEvent = 0;
        if (!postResult(core_, std::move(result))) return;
    }
}

void BiosHle::undeliverEvent(std::uint32_t eventClass, std::uint32_t spec) {
    for (EventSlot& slot : eventSlots)
        if (matches(slot, eventClass, spec) && slot.mode == kEventModeMark) slot.ready = 0;
}

void BiosHle::queueEvent(Core& core, std::uint32_t eventClass, std::uint32_t spec) {
    if (eventQueue_.size() >= kEventQueueLimit) {
        ++queueRefusals_;
        if (std::has_single_bit(queueRefusals_))
            log::logf(log::kWarn, "ev", "event queue full ({}) — dropping class=0x{:08X} spec=0x{:08X}; refusal #{}",
                      kEventQueueLimit, eventClass, spec, queueRefusals_);
        return;
    }
    eventQueue_.push_back({eventClass, spec});
    core.pendingWork |= kPendingEvents;
}

void BiosHle::deliverQueuedEvents(Core& core) {
    // Inside an event handler a queued event is a nested delivery: its slots are marked ready at
    // once, only its handler runs are dropped.
    while (!eventQueue_.empty()) {
        const QueuedEvent event = eventQueue_.front();
        eventQueue_.pop_front();
        if (eventQueue_.empty()) core.pendingWork &= ~kPendingEvents;
        deliverEventNow(event.eventClass, event.spec);
        if (core.runStop().posted()) return;
    }
    core.pendingWork &= ~kPendingEvents;
}

}  // namespace psx::hle
