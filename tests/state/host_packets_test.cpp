// The host packets' part of the gpu section in a build whose renderers keep none: the empty set
// is its four zero counts, and a stream that holds packets or breaks off is refused.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/host_packets.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(HostPackets, TheEmptySetIsFourZeroCountsAndLoads) {
    Bytes out;
    psx::state::saveHostPackets(out);
    EXPECT_EQ(out, Bytes(16, 0));
    out.push_back(0xEE);  // what follows in the section is not read
    psx::state::SectionReader in(out);
    std::string error;
    EXPECT_TRUE(psx::state::readHostPackets(in, error)) << error;
    EXPECT_EQ(in.position, 16u);
}

TEST(HostPackets, AStreamThatHoldsPacketsOrEndsEarlyIsRefused) {
    struct Case {
        Bytes bytes;
        std::string message;
    };
    const Case cases[] = {
        {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "host packets: the stream holds 1 inserts; this build keeps none"},
        {{0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "host packets: the stream holds 2 replacements; this build keeps none"},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
         "host packets: the stream holds 256 words; this build keeps none"},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0},
         "host packets: the stream holds 3 moves; this build keeps none"},
        {{}, "host packets: the stream ends early"},
        {Bytes(15, 0), "host packets: the stream ends early"},
    };
    for (const Case& c : cases) {
        psx::state::SectionReader in(c.bytes);
        std::string error;
        EXPECT_FALSE(psx::state::readHostPackets(in, error)) << c.message;
        EXPECT_EQ(error, c.message);
    }
}

}  // namespace
