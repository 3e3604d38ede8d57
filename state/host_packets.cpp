#include "state/host_packets.hpp"

#include <array>
#include <string_view>

#include "support/log.hpp"

namespace psx::state {

namespace {

constexpr std::array<std::string_view, 4> kLists{"inserts", "replacements", "words", "moves"};

}  // namespace

void saveHostPackets(std::vector<std::uint8_t>& out) {
    for (std::size_t i = 0; i < kLists.size(); ++i) putU32(out, 0);
}

bool readHostPackets(SectionReader& in, std::string& error) {
    for (const std::string_view list : kLists) {
        const std::uint32_t count = in.readU32();
        if (!in.ok) {
            error = "host packets: the stream ends early";
            return false;
        }
        if (count != 0) {
            error =
                vantor::log::safe_format("host packets: the stream holds {} {}; this build keeps none", count, list);
            return false;
        }
    }
    return true;
}

}  // namespace psx::state
