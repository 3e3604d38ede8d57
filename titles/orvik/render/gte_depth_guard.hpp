#pragma once
// The GTE's projected-depth scale and offset set for one stretch of a native and put back on
// every way out of it, also when a guest call inside it throws.

#include "devices/gte/gte.hpp"

namespace orvik {

class GteDepthGuard {
public:
    GteDepthGuard(psx::Gte& gte, float scale, float offset)
        : gte_(gte), scale_(gte.depthScale), offset_(gte.depthOffset) {
        gte.depthScale = scale;
        gte.depthOffset = offset;
    }
    ~GteDepthGuard() {
        gte_.depthScale = scale_;
        gte_.depthOffset = offset_;
    }
    GteDepthGuard(const GteDepthGuard&) = delete;
    GteDepthGuard& operator=(const GteDepthGuard&) = delete;

private:
    psx::Gte& gte_;
    float scale_;
    float offset_;
};

}  // namespace orvik
