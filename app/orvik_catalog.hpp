#pragma once
// The catalog of the "Orvik" series: its three titles, in order, with their runtimes.

#include <memory>

#include "app/title_catalog.hpp"

namespace psx::host {

// Builds the catalog with its three runtimes; the entry owns it for the whole process.
std::unique_ptr<TitleCatalog> make_orvik_catalog();

}  // namespace psx::host
