#pragma once
// Guest packet addresses that the title's natives collect while a frame is drawn, for the
// presenter's later questions about them.

#include <array>
#include <cstdint>
#include <vector>

namespace psx {
class Core;
}

namespace orvik {

class PacketLists {
public:
    static constexpr std::size_t kListCount = 4;

    // Onto the first list, only while the crop window is valid.
    void push(psx::Core& core, std::uint32_t packet);
    // An index above 3 throws std::out_of_range.
    void pushInto(std::uint32_t packet, std::uint8_t list);

    const std::vector<std::uint32_t>& list(std::size_t index) const { return lists_.at(index); }

private:
    std::array<std::vector<std::uint32_t>, kListCount> lists_;
};

}  // namespace orvik
