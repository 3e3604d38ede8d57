/*
 * Holds the three runtimes by value and hands them out by row number, beside the identities from
 * orvik_titles().
 */
#include "app/orvik_catalog.hpp"

#include <array>

#include "provision/orvik_titles.hpp"
#include "titles/orvik1/runtime.hpp"
#include "titles/orvik2/runtime.hpp"
#include "titles/orvik3/runtime.hpp"

namespace orvik {

namespace {

class Catalog final : public psx::host::TitleCatalog {
public:
    std::string_view familyName() const override { return "Orvik"; }
    std::filesystem::path assetDirectory() const override { return "scratch/assets"; }
    std::span<const psx::host::TitleIdentity> entries() const override { return psx::host::orvik_titles(); }
    psx::game::GameRuntime& runtime(std::size_t row) override { return *runtimes_.at(row); }

private:
    orvik1::Runtime first_;
    orvik2::Runtime second_;
    orvik3::Runtime third_;
    // The rows point at members of this same object, so a copied Catalog would still refer to the
    // first one. A row of 3 or more makes at() throw.
    std::array<psx::game::GameRuntime*, 3> runtimes_{&first_, &second_, &third_};
};

}  // namespace

}  // namespace orvik

namespace psx::host {

std::unique_ptr<TitleCatalog> make_orvik_catalog() { return std::make_unique<orvik::Catalog>(); }

}  // namespace psx::host
