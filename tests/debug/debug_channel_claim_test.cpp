// Ownership of the debug channel: which of several command servers serves its lines.

#include "debug/debug_channel.hpp"
#include "debug/dbg_server.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace {

// A channel of the test's own, which no server listens on; its servers release it as they go.
class DebugChannelClaimTest : public testing::Test {
protected:
    DebugChannel channel{"unused.token"};
    std::array<DbgServer, 8> servers{DbgServer(channel), DbgServer(channel), DbgServer(channel), DbgServer(channel),
                                     DbgServer(channel), DbgServer(channel), DbgServer(channel), DbgServer(channel)};
};

TEST_F(DebugChannelClaimTest, TheOwnerMayClaimAgain) {
    EXPECT_TRUE(servers[0].claim());
    EXPECT_TRUE(servers[0].claim());
}

TEST_F(DebugChannelClaimTest, AnotherServerWaitsUntilTheOwnerReleases) {
    ASSERT_TRUE(servers[0].claim());
    EXPECT_FALSE(servers[1].claim());
    EXPECT_TRUE(servers[0].claim());  // the refusal changed nothing

    channel.release(servers[0]);
    EXPECT_TRUE(servers[1].claim());
    EXPECT_FALSE(servers[0].claim());
}

TEST_F(DebugChannelClaimTest, ReleaseByAServerThatDoesNotOwnTheSlotLeavesTheOwner) {
    ASSERT_TRUE(servers[0].claim());
    channel.release(servers[1]);
    EXPECT_FALSE(servers[1].claim());
    EXPECT_TRUE(servers[0].claim());
}

TEST_F(DebugChannelClaimTest, TheDestructionOfTheOwningServerFreesTheChannel) {
    {
        DbgServer passing(channel);
        ASSERT_TRUE(passing.claim());
        EXPECT_FALSE(servers[0].claim());
    }
    EXPECT_TRUE(servers[0].claim());
}

TEST_F(DebugChannelClaimTest, ReleasingAFreeSlotKeepsItFree) {
    channel.release(servers[0]);
    EXPECT_TRUE(servers[1].claim());
}

// Machines made on several threads at once: exactly one server wins the endpoint.
TEST_F(DebugChannelClaimTest, ConcurrentClaimsHaveOneWinner) {
    constexpr std::size_t kThreads = 8;
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> winners{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                while (!go.load()) std::this_thread::yield();
                if (servers[i].claim()) ++winners;
            });
        go = true;
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(winners.load(), 1);
        for (std::size_t i = 0; i < kThreads; ++i) channel.release(servers[i]);
    }
}

}  // namespace
