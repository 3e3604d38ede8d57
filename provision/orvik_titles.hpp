#pragma once
// The three titles the program runs, in catalog order.

#include <span>

#include "provision/title_identity.hpp"

namespace psx::host {

std::span<const TitleIdentity> orvik_titles();

}  // namespace psx::host
