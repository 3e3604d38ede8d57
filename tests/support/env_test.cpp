/*
 * Checks environment lookups that keep their first answer for a name, next to a snapshot that
 * reads the current environment at each call. Because a lookup fixes the answer, each test uses
 * names of its own and prepares them before the first lookup.
 */
#include "support/env.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

TEST(EnvRegistry, EmptyValueIsSetAndMissingIsNot) {
    setenv("TANDREL_ENVTEST_EMPTY", "", 1);
    unsetenv("TANDREL_ENVTEST_MISSING");
    EXPECT_TRUE(vantor::env::is_set("TANDREL_ENVTEST_EMPTY"));
    // get gives an empty string for both names, so only is_set tells an empty variable from a
    // missing one.
    EXPECT_EQ(vantor::env::get("TANDREL_ENVTEST_EMPTY"), "");
    EXPECT_FALSE(vantor::env::is_set("TANDREL_ENVTEST_MISSING"));
    EXPECT_EQ(vantor::env::get("TANDREL_ENVTEST_MISSING"), "");
}

TEST(EnvRegistry, FirstLookupFixesTheAnswer) {
    unsetenv("TANDREL_ENVTEST_LATE");
    const std::string& before = vantor::env::get("TANDREL_ENVTEST_LATE");
    setenv("TANDREL_ENVTEST_LATE", "now", 1);
    EXPECT_FALSE(vantor::env::is_set("TANDREL_ENVTEST_LATE"));
    // Equal addresses show that get hands out the same stored string again. Absence is remembered
    // just like a value, so the later setenv does not show.
    EXPECT_EQ(&before, &vantor::env::get("TANDREL_ENVTEST_LATE"));

    setenv("TANDREL_ENVTEST_EARLY", "value", 1);
    EXPECT_EQ(vantor::env::get("TANDREL_ENVTEST_EARLY"), "value");
    setenv("TANDREL_ENVTEST_EARLY", "changed", 1);
    EXPECT_EQ(vantor::env::get("TANDREL_ENVTEST_EARLY"), "value");
}

TEST(EnvRegistry, LongValueIsReadWhole) {
    std::string value(10000, 'x');
    value.back() = 'y';
    setenv("TANDREL_ENVTEST_LONG", value.c_str(), 1);
    EXPECT_EQ(vantor::env::get("TANDREL_ENVTEST_LONG"), value);
}

TEST(EnvRegistry, SnapshotIsSortedAndKeepsWholeEntries) {
    setenv("TANDREL_ENVTEST_SNAP_B", "2", 1);
    setenv("TANDREL_ENVTEST_SNAP_A", "1=one", 1);
    std::vector<std::string> entries = vantor::env::snapshot();
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end()));
    // The value itself holds an '=', so only the first one in an entry ends the name.
    auto a = std::find(entries.begin(), entries.end(), "TANDREL_ENVTEST_SNAP_A=1=one");
    auto b = std::find(entries.begin(), entries.end(), "TANDREL_ENVTEST_SNAP_B=2");
    ASSERT_NE(a, entries.end());
    ASSERT_NE(b, entries.end());
    EXPECT_LT(a, b);
    unsetenv("TANDREL_ENVTEST_SNAP_B");
    entries = vantor::env::snapshot();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "TANDREL_ENVTEST_SNAP_B=2"), 0);
}

}  // namespace
