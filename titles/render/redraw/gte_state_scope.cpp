/*
 * Saves the GTE state on construction and restores it on destruction, doing neither when the cast
 * yields null.
 */
#include "titles/render/redraw/gte_state_scope.hpp"

#include "machine/core.hpp"

namespace psx::game {

GteStateScope::GteStateScope(Core& core) : gte_(dynamic_cast<Gte*>(core.gte.get())) {
    if (gte_ != nullptr) gte_->saveState(saved_);
}

GteStateScope::~GteStateScope() {
    if (gte_ != nullptr) gte_->restoreState(saved_);
}

}  // namespace psx::game
