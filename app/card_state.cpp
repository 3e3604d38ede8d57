#include "app/card_state.hpp"

#include <expected>
#include <span>
#include <utility>

#include "app/game.hpp"
#include "host/card/card_layout.hpp"
#include "state/card_section.hpp"
#include "state/payload_codec.hpp"
#include "support/log.hpp"

namespace psx::state {
namespace {

using vantor::log::safe_format;

static_assert(CardSection::kImageBytes == host::card::kImageBytes);
static_assert(CardSection::kDescriptors == host::CardImage::kSlotCount);
static_assert(CardSection::kPatternSlot == host::CardImage::kPatternBytes);

// A load puts the state's card in place of the card file, and so of every save the player made
// since the state was taken: the file it replaces is kept beside it, one load back.
std::string keptCardPath(const host::CardImage& card) { return card.path() + ".before-load"; }

class StagedCard final : public StagedSection {
public:
    explicit StagedCard(CardSection section) : section_(section) {}

    // Staging found the card open; the replace writes the whole file or, failing, leaves it and
    // the card as they were.
    bool persist(Game& game, std::vector<std::string>& notes, std::string& error) override {
        host::CardImage& card = game.card;
        const std::string keepAs = keptCardPath(card);
        const std::expected<bool, std::string> replaced =
            card.replaceWhole(std::span(section_.image).first<host::card::kImageBytes>(), keepAs);
        if (!replaced) {
            error = "the state's memory card could not be put in place: " + replaced.error();
            return false;
        }
        if (*replaced) notes.push_back("the card file it replaced is kept as " + keepAs);
        return true;
    }

    void apply(Game& game) override {
        host::CardImage& card = game.card;
        for (std::size_t slot = 0; slot < card.slots.size(); ++slot) {
            const CardSection::Descriptor& d = section_.descriptors[slot];
            card.slots[slot] = {.open = d.inUse,
                                .block = static_cast<std::int32_t>(d.frame),
                                .position = static_cast<std::int32_t>(d.position),
                                .size = static_cast<std::int32_t>(d.size)};
        }
        host::name_guest_file(card, section_.pattern.data(), static_cast<std::int32_t>(section_.cursor));
    }

private:
    CardSection section_;
};

}  // namespace

bool saveCard(Game& game, std::vector<std::uint8_t>& out, std::string& error) {
    host::CardImage& card = game.card;
    card.open();
    if (!card.isOpen()) {
        error = "the memory card is not open (" + card.path() + "), so this run has no card state to save";
        return false;
    }
    // Kept from one save to the next, so that a save does not allocate (and map) the card's image
    // afresh; saves of the machine run on one thread at a time.
    thread_local std::vector<std::uint8_t> image(host::card::kImageBytes);
    if (!card.readImage(std::span(image).first<host::card::kImageBytes>())) {
        error = safe_format("memory card frame 0 of {} could not be read from {}", host::card::kFrameCount, card.path());
        return false;
    }
    CardSection section;
    section.image = image;
    for (std::size_t slot = 0; slot < card.slots.size(); ++slot) {
        const host::GuestFileSlot& g = card.slots[slot];
        section.descriptors[slot] = {.inUse = static_cast<std::uint8_t>(g.open != 0 ? 1 : 0),
                                     .frame = static_cast<std::uint32_t>(g.block),
                                     .position = static_cast<std::uint32_t>(g.position),
                                     .size = static_cast<std::uint32_t>(g.size)};
    }
    section.pattern = card.pattern;
    section.pattern.back() = 0;
    section.cursor = static_cast<std::uint32_t>(card.cursor);
    section.write(out);
    return true;
}

std::unique_ptr<StagedSection> stageCard(Game& game, SectionReader& in, std::string& error) {
    SectionReader layout = in;
    if (!layout.expectLayout("card", kDeviceLayout, error)) return nullptr;
    host::CardImage& card = game.card;
    card.open();
    if (!card.isOpen()) {
        error = "the memory card is not open (" + card.path() + "), so a state carrying card contents cannot be loaded";
        return nullptr;
    }
    std::optional<CardSection> section = CardSection::read(in, error);
    if (!section) return nullptr;
    return std::make_unique<StagedCard>(std::move(*section));
}

}  // namespace psx::state
