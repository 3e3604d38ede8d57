/*
 * Asks the title's runtime for its card record and turns a null record or a null image path into
 * an empty value.
 */
#include "app/title_card_record.hpp"

#include "app/game.hpp"

namespace psx::host {

game::CardRecord title_card_record(Game& game) {
    const game::CardRecord* record = game.runtime->memoryCardPath(game);
    return record != nullptr ? *record : game::CardRecord{};
}

std::string title_card_path(Game& game) {
    const char* path = title_card_record(game).imagePath;
    return path != nullptr ? path : "";
}

}  // namespace psx::host
