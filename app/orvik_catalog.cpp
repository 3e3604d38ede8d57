#include "app/orvik_catalog.hpp"

#include <array>

#include "provision/orvik_titles.hpp"
#include "titles/runtime/pending_title_runtime.hpp"

namespace orvik {

namespace {

class Catalog final : public psx::host::TitleCatalog {
public:
    std::string_view familyName() const override { return "Orvik"; }
    std::filesystem::path assetDirectory() const override { return "scratch/assets"; }
    std::span<const psx::host::TitleIdentity> entries() const override { return psx::host::orvik_titles(); }
    psx::game::GameRuntime& runtime(std::size_t row) override { return runtimes_.at(row); }

private:
    // The three titles' own runtimes take these places as their natives are built.
    std::array<psx::game::PendingTitleRuntime, 3> runtimes_;
};

}  // namespace

}  // namespace orvik

namespace psx::host {

std::unique_ptr<TitleCatalog> make_orvik_catalog() { return std::make_unique<orvik::Catalog>(); }

}  // namespace psx::host
