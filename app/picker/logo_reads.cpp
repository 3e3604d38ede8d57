/*
 * Remembers whether the previous turn read a logo; an empty turn in between starts the count
 * again.
 */
#include "app/picker/logo_reads.hpp"

namespace psx::host {

std::optional<LogoImage> LogoReads::take(std::optional<LogoImage> read) {
    if (done_) return std::nullopt;
    const bool second = seen_ && read.has_value();
    seen_ = read.has_value();
    if (!second) return std::nullopt;
    done_ = true;
    return read;
}

}  // namespace psx::host
