#include "debug/dbg_server.hpp"

#include "app/config/knobs.hpp"
#include "app/debug_endpoint_owner.hpp"
#include "support/log.hpp"

DbgServer::~DbgServer() { psx::host::DebugEndpointOwner::release(*this); }

void DbgServer::listen() {
    const std::uint16_t port = psx::config::debug_server_port();
    if (port == 0) return;
    vantor::log::logf(vantor::log::kWarn, "dbg", "the debug channel is not part of this build; port {} stays closed",
                      port);
}
