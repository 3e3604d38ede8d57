#pragma once
// The program's fixed list of the titles it runs: their identities and the runtime of each. The
// catalog is built first thing in the entry and destroyed last; its identities are read-only.

#include <filesystem>
#include <span>
#include <string_view>

#include "provision/title_identity.hpp"

namespace psx::game {
class GameRuntime;
}

namespace psx::host {

class TitleCatalog {
public:
    virtual ~TitleCatalog() = default;
    // The series' name, used in messages.
    virtual std::string_view familyName() const = 0;
    virtual std::filesystem::path assetDirectory() const = 0;
    virtual std::span<const TitleIdentity> entries() const = 0;
    // The runtime of a row; throws std::out_of_range for a row past the entries.
    virtual game::GameRuntime& runtime(std::size_t row) = 0;
};

}  // namespace psx::host
