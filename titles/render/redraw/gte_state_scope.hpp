#pragma once
// The GTE's registers and float companions as they were when the scope was taken, put back when
// it ends. A Core without the machine's GTE has nothing to save.

#include "devices/gte/gte.hpp"

namespace psx {
class Core;
}

namespace psx::game {

class GteStateScope {
public:
    explicit GteStateScope(Core& core);
    ~GteStateScope();
    GteStateScope(const GteStateScope&) = delete;
    GteStateScope& operator=(const GteStateScope&) = delete;

private:
    Gte* gte_;
    GteSnapshot saved_;
};

}  // namespace psx::game
