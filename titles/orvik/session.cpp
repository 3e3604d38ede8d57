/*
 * Finds a Core's session by a checked downcast; a null pointer and a session of another type both
 * fail it and abort.
 */
#include "titles/orvik/session.hpp"

#include <cstdlib>

#include "machine/core.hpp"
#include "support/log.hpp"

namespace orvik {

Session& Session::of(psx::Core& core) {
    auto* session = dynamic_cast<Session*>(core.titleSession);
    if (session == nullptr) {
        vantor::log::logf(vantor::log::kError, "runtime", "FATAL: per-Core Orvik session missing");
        std::abort();
    }
    return *session;
}

}  // namespace orvik
