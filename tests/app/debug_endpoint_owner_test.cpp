#include "app/debug_endpoint_owner.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace {

using psx::host::DebugEndpointOwner;

// The slot only ever compares addresses, so distinct storage stands in for distinct debug
// servers without defining the server.
struct Servers {
    alignas(16) std::array<std::byte, 16 * 16> storage{};
    DbgServer& operator[](std::size_t index) { return *reinterpret_cast<DbgServer*>(&storage[16 * index]); }
};

// Every case leaves the process-wide slot free for the next one.
class DebugEndpointOwnerTest : public testing::Test {
protected:
    void TearDown() override {
        for (std::size_t i = 0; i < 16; ++i) DebugEndpointOwner::release(servers[i]);
    }
    Servers servers;
};

TEST_F(DebugEndpointOwnerTest, TheOwnerMayClaimAgain) {
    EXPECT_TRUE(DebugEndpointOwner::claim(servers[0]));
    EXPECT_TRUE(DebugEndpointOwner::claim(servers[0]));
}

TEST_F(DebugEndpointOwnerTest, AnotherServerWaitsUntilTheOwnerReleases) {
    ASSERT_TRUE(DebugEndpointOwner::claim(servers[0]));
    EXPECT_FALSE(DebugEndpointOwner::claim(servers[1]));
    EXPECT_TRUE(DebugEndpointOwner::claim(servers[0]));  // the refusal changed nothing

    DebugEndpointOwner::release(servers[0]);
    EXPECT_TRUE(DebugEndpointOwner::claim(servers[1]));
    EXPECT_FALSE(DebugEndpointOwner::claim(servers[0]));
}

TEST_F(DebugEndpointOwnerTest, ReleaseByAServerThatDoesNotOwnTheSlotLeavesTheOwner) {
    ASSERT_TRUE(DebugEndpointOwner::claim(servers[0]));
    DebugEndpointOwner::release(servers[1]);
    EXPECT_FALSE(DebugEndpointOwner::claim(servers[1]));
    EXPECT_TRUE(DebugEndpointOwner::claim(servers[0]));
}

TEST_F(DebugEndpointOwnerTest, ReleasingAFreeSlotKeepsItFree) {
    DebugEndpointOwner::release(servers[0]);
    EXPECT_TRUE(DebugEndpointOwner::claim(servers[1]));
}

// Machines made on several threads at once: exactly one server wins the endpoint.
TEST_F(DebugEndpointOwnerTest, ConcurrentClaimsHaveOneWinner) {
    constexpr std::size_t kThreads = 8;
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> winners{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                while (!go.load()) std::this_thread::yield();
                if (DebugEndpointOwner::claim(servers[i])) ++winners;
            });
        go = true;
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(winners.load(), 1);
        for (std::size_t i = 0; i < kThreads; ++i) DebugEndpointOwner::release(servers[i]);
    }
}

}  // namespace
