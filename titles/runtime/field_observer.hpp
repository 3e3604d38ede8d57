#pragma once
// A title's watcher of display fields: the host field clock tells it at every field it delivers
// whether Start went down at that field's pad service.

namespace psx {
class Core;
}

namespace orvik {

class FieldObserver {
public:
    virtual ~FieldObserver() = default;
    virtual void fieldDelivered(psx::Core& core, bool startPressed) = 0;
};

}  // namespace orvik
