#pragma once
// A test disc made once for all the tests of a suite: making one runs xorriso and chdman, too slow
// to repeat for every test. `Suite`, the fixture deriving from this, describes the disc in a
// public `static DiscSpec discSpec()`; each suite keeps its own disc.

#include <gtest/gtest.h>

#include <memory>

#include "tests/support_disc/disc_fixture.hpp"

namespace psx::testing {

template <class Suite>
class SuiteDiscTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fixture = std::make_unique<DiscFixture>(makeDiscFixture(Suite::discSpec())); }
    static void TearDownTestSuite() { fixture.reset(); }

    static inline std::unique_ptr<DiscFixture> fixture;
};

}  // namespace psx::testing
