#pragma once
// The reads of one panel's logo from its title screen: a read can catch the screen while it
// fades in or out, so a logo is kept only when two turns in a row read one.

#include <optional>

#include "app/picker/title_logo.hpp"

namespace psx::host {

class LogoReads {
public:
    // This turn's read; the logo to keep on the second read in a row, once, and none ever after.
    std::optional<LogoImage> take(std::optional<LogoImage> read);
    bool done() const { return done_; }

private:
    bool seen_ = false;
    bool done_ = false;
};

}  // namespace psx::host
