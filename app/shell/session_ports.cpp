#include "app/shell/session_ports.hpp"

#include "app/watchdog.hpp"

namespace psx::host {

void HeadlessPresentation::commit(Core&, std::uint32_t) {
    if (fence_++ == 0) presenterReady();
    heartbeat();
}

}  // namespace psx::host
