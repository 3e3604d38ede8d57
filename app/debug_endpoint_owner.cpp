/*
 * Keeps the endpoint's owner in one static pointer under one mutex, so testing the slot and
 * changing it are a single step across threads.
 */
#include "app/debug_endpoint_owner.hpp"

namespace psx::host {

std::mutex DebugEndpointOwner::mutex_;
DbgServer* DebugEndpointOwner::owner_ = nullptr;

bool DebugEndpointOwner::claim(DbgServer& server) {
    std::lock_guard lock(mutex_);
    if (owner_ != nullptr && owner_ != &server) return false;
    owner_ = &server;
    return true;
}

void DebugEndpointOwner::release(DbgServer& server) {
    std::lock_guard lock(mutex_);
    if (owner_ == &server) owner_ = nullptr;
}

}  // namespace psx::host
