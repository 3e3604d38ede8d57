/*
 * Records the guest's state words and Start presses field by field, reading guest memory without
 * writing it. `armBootObservation` and its disarm choose which of two counters a field goes to,
 * while `fieldDelivered` takes the readings, updates the counts and logs. It compares the words
 * with those of the previous field, so they are stored at the very end.
 */
#include "titles/orvik1/skip_map.hpp"

#include <cstdlib>
#include <string_view>

#include "machine/core.hpp"
#include "support/log.hpp"
#include "support/log_throttle.hpp"
#include "titles/orvik1/facts.hpp"
#include "titles/orvik/guest_ram.hpp"

namespace orvik1 {

namespace {

using vantor::log::kDebug;
using vantor::log::logf;

using facts::kGameState;
using facts::kLoadStage;
constexpr std::uint32_t kTitleMode = 0x80078D78;
constexpr std::uint32_t kTitleState = 0x80078D7C;
constexpr std::uint32_t kTitleSubState = 0x80078D88;
constexpr std::uint32_t kCardTickPointer = 0x80075680;
// An intro card may be skipped once it has shown this many ticks.
constexpr std::uint32_t kCardSkippableTick = 300;
constexpr std::uint32_t kSummaryFields = 600;

std::string_view regionName(bool boot) { return boot ? "boot" : "stage"; }

}  // namespace

void SkipMap::armBootObservation() {
    if (armed_) {
        logf(vantor::log::kError, "skipmap", "boot sequence observation armed twice");
        std::abort();
    }
    armed_ = true;
    logf(kDebug, "skipmap", "observing Start edges during guest boot function 0x800127C0");
}

void SkipMap::fieldDelivered(psx::Core& core, bool startPressed) {
    const Words words{.gameState = core.read32(kGameState),
                      .loadStage = core.read32(kLoadStage),
                      .titleMode = core.read32(kTitleMode),
                      .titleState = core.read32(kTitleState),
                      .titleSubState = core.read32(kTitleSubState)};
    // The card pointer is the game's: a tick it names outside main RAM is not read, since the map
    // changes nothing and a read there could reach a device register or no memory at all.
    std::uint32_t card = core.read32(kCardTickPointer);
    if (card != 0 && !orvik::inMainRam(card, 4)) {
        if (vantor::log::dueToLog(cardOutsideRam_))
            logf(vantor::log::kWarn, "skipmap",
                 "the card tick pointer 0x{:08X} lies outside guest RAM; shown as no card ({} time(s))", card,
                 cardOutsideRam_);
        card = 0;
    }
    // With no card the tick is shown as 0xFFFFFFFF. That value would pass the threshold of 300,
    // which is why the next line tests the pointer again.
    const std::uint32_t cardTick = card != 0 ? core.read32(card) : 0xFFFFFFFF;
    const bool cardSkippable = card != 0 && cardTick >= kCardSkippableTick;

    ++fields_;
    // One of the two region counters moves with the total, so boot and stage fields add up to
    // `fields_`.
    ++(armed_ ? bootFields_ : stageFields_);
    if (startPressed) ++startEdges_;

    // The card tick is left out of this test, since a running tick would log a line for nearly
    // every field. The stored words start as 0xFFFFFFFF, so the first field normally counts as a
    // change.
    if (words != previous_ || startPressed || armed_ != previousBoot_)
        logf(kDebug, "skipmap",
             "field={} start_edge={} region={} load_stage={} gamestate={} title[mode={} state={} substate={}] "
             "card_tick={} card_skippable={} edges={}",
             fields_, startPressed ? 1 : 0, regionName(armed_), words.loadStage, words.gameState, words.titleMode,
             words.titleState, words.titleSubState, cardTick, cardSkippable ? 1 : 0, startEdges_);
    // A summary comes at fields 600, 1200 and so on, even when nothing has changed.
    if (fields_ % kSummaryFields == 0)
        logf(kDebug, "skipmap", "scanned {} fields: start_edges={} boot_fields={} stage_fields={} current={}", fields_,
             startEdges_, bootFields_, stageFields_, regionName(armed_));
    previous_ = words;
    previousBoot_ = armed_;
}

}  // namespace orvik1
