/*
 * Runs the work of one display field at a time, from the pad service to the BIOS events, and keeps
 * the counts that presentation and pacing work from. The title's frame driver asks for fields
 * directly, while host turns arrive with only a Core and are routed to the clock published in its
 * Game. Both meet in one delivery routine, where a flag refuses a field asked for during another.
 * Fields delivered since the last commit collect in a tally that is handed over and zeroed when a
 * frame is paced. Publish before the first host turn, because a turn without an owner aborts.
 */
#include "app/host_field_clock.hpp"

#include <chrono>
#include <cstdlib>
#include <utility>

#include "app/game.hpp"
#include "hle/bios_hle.hpp"
#include "machine/guest_call/guest_call.hpp"
#include "support/log.hpp"
#include "titles/runtime/field_observer.hpp"

namespace psx::host {

namespace {

using vantor::log::kDebug;
using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::logf;

constexpr std::uint32_t kVblankLine = 1u << 0;
constexpr std::uint16_t kStartOrCross = PadService::kStart | PadService::kCross;
// The BIOS events every field delivers, in this order.
constexpr std::uint32_t kVsyncEventClasses[] = {0xF0000009, 0xF2000003};
constexpr std::uint32_t kAnySpec = 0xFFFFFFFF;

vantor::log::Channel g_paceChannel{"pace"};

std::int64_t monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

HostFieldClock::HostFieldClock(Game& machine, std::string ownerLabel, std::uint32_t counter, std::uint32_t root,
                               orvik::FieldObserver* observer)
    : game(&machine),
      label(std::move(ownerLabel)),
      counterAddress(counter),
      rootAddress(root),
      fieldObserver(observer),
      created(monotonicNs()) {}

HostFieldClock::~HostFieldClock() {
    // Another clock may have been published since, and its entry must stay.
    if (game->fieldOwner == this) game->fieldOwner = nullptr;
}

void HostFieldClock::publish() { game->fieldOwner = this; }

void HostFieldClock::arm() {
    if (armed) {
        logf(kError, "fields", "{} host field clock armed twice", label);
        std::abort();
    }
    armed = true;
    // The handler is static and receives only a Core, so it finds its clock through the Game's
    // published owner.
    game->hostTurns.arm(game->core, &HostFieldClock::hostTurn, video::fieldRate(game->timing.videoTiming()));
    logf(kInfo, "fields", "{} host field clock armed at field {}", label, guestVblankCounter());
}

bool HostFieldClock::deliverField(const FieldSite& site) {
    // A request made while a field is being delivered is counted and turned away, not nested or
    // queued.
    if (inFlight) {
        ++refused;
        if (g_paceChannel.enabled())
            logf(kDebug, "pace", "field refused at {}: one is already in flight (refused={})", site.name, refused);
        return false;
    }
    inFlight = true;
    Core& core = game->core;

    game->pad->serviceFrame();
    const std::uint16_t edges = game->pad->pressedEdges();
    // The press stays recorded over later fields until takeStartOrCross reads it, so a driver that
    // looks less often than once a field still sees it.
    if ((edges & kStartOrCross) != 0) startOrCross = true;

    if (!game->timing.advanceFields(1, 1, game->timing.fieldRate())) {
        logf(kError, "fields", "{} display clock refused one field at {}", label, site.name);
        std::abort();
    }

    // The host adds to the counter word only when the guest's root did not take the field, so one
    // field is not counted twice.
    if (!runGuestVsyncRoot() && counterAddress != 0)
        core.write32(counterAddress, core.read32(counterAddress) + 1, InvalidationSource::MappedStore);

    ++fields;
    ++stepFields;
    // An early present() has already charged this field. With a tally of 0 it commits 1 and sets
    // the flag; the next field clears the flag and leaves the tally at 0, and the one after makes
    // it 1.
    if (presentedAhead) presentedAhead = false;
    else ++fieldsSincePresent;

    if (fieldObserver != nullptr) fieldObserver->fieldDelivered(core, (edges & PadService::kStart) != 0);

    if (site.present) {
        // A site that presents without pacing commits with 0 and leaves the tally for the next
        // paced frame.
        const std::uint64_t n = site.pace ? takeFieldsSincePresent() : 0;
        game->presentation->commit(core, static_cast<std::uint32_t>(n));
        ++presents;
    } else if (site.pace) {
        game->pacer.paceAndWait(core, static_cast<std::uint32_t>(takeFieldsSincePresent()));
    }

    spu::finishField(game->spuField);
    if (site.pace) ++paced;

    for (const std::uint32_t eventClass : kVsyncEventClasses) game->biosHle.deliverEvent(eventClass, kAnySpec);

    ++vbl;
    if (g_paceChannel.enabled())
        logf(kDebug, "pace", "t={:.1f}ms vbl={} pace={} present={} refused={} | site={} counter={}",
             static_cast<double>(monotonicNs() - created) / 1e6, vbl, paced, presents, refused, site.name,
             guestVblankCounter());
    inFlight = false;
    return true;
}

// A callback that does not count its field exactly once would let the title's idea of time drift
// from the display clock the host schedules by.
bool HostFieldClock::runGuestVsyncRoot() {
    hle::BiosHle& bios = game->biosHle;
    Core& core = game->core;
    const bool deliverable = vblankDeliverable();
    const std::uint32_t callback = rootAddress != 0 ? core.read32(rootAddress) : 0;
    // Without a callback a pending vblank goes through the BIOS's own interrupt delivery, and
    // false tells the caller to count the field itself.
    if (callback == 0) {
        if (deliverable) bios.deliverInterrupts(core);
        return false;
    }
    // Inside a guest handler the BIOS never answers that it can deliver, so the field is the
    // handler's own: the callback would only nest inside it.
    if (bios.inHandler != 0) return true;

    const std::uint32_t before = guestVblankCounter();
    {
        const hle::GuestHandlerScope scope(bios);
        guestCall(core, callback, {}, defaultGuestCallBudget(core), "field-callback");
    }
    const std::uint32_t after = guestVblankCounter();
    // The sum is unsigned, so a step from 0xFFFFFFFF to 0 also passes. A title with a callback
    // needs a counter address too: without one both reads give 0 and the run aborts.
    if (after == before + 1) return true;
    logf(kError, "fields", "{} guest vblank root advanced counter {} -> {}; host scheduler requires exactly one field",
         label, before, after);
    std::abort();
}

// The vblank has to be both raised in the status and enabled in the mask, and the BIOS has to be
// able to deliver.
bool HostFieldClock::vblankDeliverable() const {
    return (game->interrupts.stat & game->interrupts.mask & kVblankLine) != 0 && game->biosHle.canDeliverInterrupts();
}

std::uint64_t HostFieldClock::takeFieldsSincePresent() { return std::exchange(fieldsSincePresent, 0); }

void HostFieldClock::present() {
    std::uint64_t n = takeFieldsSincePresent();
    // A frame shown before any new field still commits one field of time, borrowed from the next
    // delivery through presentedAhead.
    if (n == 0) {
        presentedAhead = true;
        n = 1;
    }
    game->presentation->commit(game->core, static_cast<std::uint32_t>(n));
    ++presents;
    ++paced;
}

std::uint32_t HostFieldClock::guestVblankCounter() const {
    return counterAddress != 0 ? game->core.read32(counterAddress) : 0;
}

// Reading clears the record, so one press is answered once.
bool HostFieldClock::takeStartOrCross() { return std::exchange(startOrCross, false); }

void HostFieldClock::hostTurn(Core& core) {
    Game* machine = dynamic_cast<Game*>(core.game);
    // The cast also gives null for a Core without a Game, which ends here the same way.
    if (machine == nullptr || machine->fieldOwner == nullptr) {
        logf(kError, "fields", "no title field owner is published for this Core");
        std::abort();
    }
    machine->fieldOwner->deliverField(kHostTurnSite);
}

}  // namespace psx::host
