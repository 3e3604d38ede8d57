/*
 * Publishes one process-wide guard pointer: the release store pairs with the acquire load, and
 * readers get null until an install.
 */
#include <atomic>

#include "machine/executor/ports.hpp"

namespace psx {

namespace {

std::atomic<ProcessGuardPort*> g_guards{nullptr};

}  // namespace

void installProcessGuards(ProcessGuardPort* guards) { g_guards.store(guards, std::memory_order_release); }

ProcessGuardPort* processGuards() { return g_guards.load(std::memory_order_acquire); }

}  // namespace psx
