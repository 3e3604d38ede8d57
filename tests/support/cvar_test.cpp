/*
 * Exercises a variable that can hold one value per layer, where the highest layer that is set
 * decides what get, activeLayer and activeText report. From lowest to highest the order is
 * Default, Settings, Env, Runtime. The tests fill layers through parse, which can refuse a text,
 * or through set, which takes a typed value, and take them away again with clearLayer.
 */
#include "support/cvar.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace vantor::cvar;

TEST(CvarLayers, LayerNames) {
    EXPECT_EQ(layer_name(Layer::Default), "default");
    EXPECT_EQ(layer_name(Layer::Settings), "settings");
    EXPECT_EQ(layer_name(Layer::Env), "env");
    EXPECT_EQ(layer_name(Layer::Runtime), "runtime");
    // A value outside the four layers gets a placeholder name here, whereas set aborts on one, as
    // the death test at the end shows.
    EXPECT_EQ(layer_name(static_cast<Layer>(4)), "?");
    EXPECT_EQ(layer_name(static_cast<Layer>(255)), "?");
}

TEST(CvarLayers, FreshVariableHasOnlyItsDefault) {
    Var<std::int32_t> depth("depth", {.runOnly = true}, 3);
    EXPECT_EQ(depth.name(), "depth");
    EXPECT_TRUE(depth.runOnly());
    EXPECT_EQ(depth.envName(), "");  // resolved only at registration
    EXPECT_EQ(depth.activeLayer(), Layer::Default);
    EXPECT_EQ(depth.get(), 3);
    EXPECT_TRUE(depth.isSet(Layer::Default));
    EXPECT_FALSE(depth.isSet(Layer::Settings));
    EXPECT_FALSE(depth.isSet(Layer::Env));
    EXPECT_FALSE(depth.isSet(Layer::Runtime));
    EXPECT_EQ(depth.activeText(), "3");
}

TEST(CvarLayers, ParsedLayerWinsUntilCleared) {
    Var<std::int32_t> depth("depth", {}, 3);
    ASSERT_TRUE(depth.parse(" 0x10 ", Layer::Env));
    EXPECT_EQ(depth.activeLayer(), Layer::Env);
    EXPECT_EQ(depth.get(), 16);
    EXPECT_EQ(depth.text(Layer::Env), "16");

    // Clearing takes away the layer's set mark but not its stored value: text turns empty while
    // valueAt still returns 16. Code that uses valueAt therefore has to ask isSet to know whether
    // the value counts.
    depth.clearLayer(Layer::Env);
    EXPECT_EQ(depth.activeLayer(), Layer::Default);
    EXPECT_EQ(depth.get(), 3);
    EXPECT_EQ(depth.text(Layer::Env), "");
    EXPECT_EQ(depth.valueAt(Layer::Env), 16);  // stored, but without effect

    // Clearing Default has no effect, so there is still a value to fall back on.
    depth.clearLayer(Layer::Default);
    EXPECT_TRUE(depth.isSet(Layer::Default));
    EXPECT_EQ(depth.get(), 3);
}

TEST(CvarLayers, HighestSetLayerWins) {
    Var<std::string> aspect("aspect", {}, "4:3");
    aspect.set(Layer::Settings, "16:9");
    aspect.set(Layer::Env, "21:9");
    aspect.set(Layer::Runtime, "1:1");
    EXPECT_EQ(aspect.activeLayer(), Layer::Runtime);
    EXPECT_EQ(aspect.get(), "1:1");
    EXPECT_EQ(aspect.activeText(), "1:1");

    aspect.clearLayer(Layer::Runtime);
    EXPECT_EQ(aspect.get(), "21:9");
    aspect.clearLayer(Layer::Env);
    EXPECT_EQ(aspect.get(), "16:9");
    aspect.clearLayer(Layer::Settings);
    EXPECT_EQ(aspect.get(), "4:3");
    EXPECT_EQ(aspect.activeText(), "4:3");

    // A lower layer set later does not hide a higher one.
    aspect.set(Layer::Runtime, "2:1");
    aspect.set(Layer::Settings, "5:4");
    EXPECT_EQ(aspect.get(), "2:1");
}

TEST(CvarLayers, FailedParseChangesNothing) {
    Var<std::int32_t> scale("scale", {}, 1);
    scale.set(Layer::Settings, 5);
    // A refused text leaves both the stored value and the set mark alone. Settings keeps its 5,
    // and Runtime stays unset and reads 0, so Settings goes on winning.
    EXPECT_FALSE(scale.parse("5x", Layer::Settings));
    EXPECT_EQ(scale.valueAt(Layer::Settings), 5);
    EXPECT_FALSE(scale.parse("1.5", Layer::Runtime));
    EXPECT_FALSE(scale.isSet(Layer::Runtime));
    EXPECT_EQ(scale.valueAt(Layer::Runtime), 0);
    EXPECT_EQ(scale.activeLayer(), Layer::Settings);
    EXPECT_EQ(scale.get(), 5);
}

TEST(CvarLayers, EmptyTextIsValidOnlyForFlagsAndTexts) {
    Var<bool> flag("flag", {}, true);
    Var<std::string> path("path", {}, "default");
    Var<std::int32_t> number("number", {}, 9);
    Var<double> real("real", {}, 1.5);

    // An empty flag text parses as false and sets the layer, so it overrides the true default. The
    // blank path likewise becomes a set, empty string. For the two number types an empty text is
    // refused and the default stays active.
    EXPECT_TRUE(flag.parse("", Layer::Settings));
    EXPECT_EQ(flag.activeLayer(), Layer::Settings);
    EXPECT_FALSE(flag.get());

    EXPECT_TRUE(path.parse("  ", Layer::Settings));
    EXPECT_EQ(path.activeLayer(), Layer::Settings);
    EXPECT_EQ(path.get(), "");

    EXPECT_FALSE(number.parse("", Layer::Settings));
    EXPECT_EQ(number.activeLayer(), Layer::Default);
    EXPECT_FALSE(real.parse("", Layer::Settings));
    EXPECT_EQ(real.activeLayer(), Layer::Default);
}

TEST(CvarLayers, TextPrintsEachTypeItsOwnWay) {
    Var<bool> flag("flag", {}, false);
    Var<std::int32_t> number("number", {}, 0);
    Var<double> real("real", {}, 0.0);
    Var<std::string> path("path", {}, "");

    ASSERT_TRUE(flag.parse(" YES ", Layer::Runtime));
    // A whole number out of range clamps instead of failing: 12345678901 is above 2147483647 and
    // becomes that maximum. text prints the stored value, not the characters that were parsed,
    // hence "true" for " YES " and "1000" for "1e3".
    ASSERT_TRUE(number.parse("12345678901", Layer::Runtime));
    ASSERT_TRUE(real.parse("1e3", Layer::Runtime));
    ASSERT_TRUE(path.parse("  /my dir/a.bin  ", Layer::Runtime));

    EXPECT_EQ(flag.text(Layer::Runtime), "true");
    EXPECT_EQ(number.text(Layer::Runtime), "2147483647");
    EXPECT_EQ(real.text(Layer::Runtime), "1000");
    EXPECT_EQ(path.text(Layer::Runtime), "/my dir/a.bin");
    EXPECT_EQ(real.text(Layer::Settings), "");

    real.set(Layer::Settings, 0.6);
    real.clearLayer(Layer::Runtime);
    EXPECT_EQ(real.activeText(), "0.6");
}

TEST(CvarLayersDeathTest, LayerOutsideTheFourAborts) {
    // The threadsafe style runs the dying statement in a newly executed copy of the test program,
    // so the child does not inherit locks that other threads held at a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Var<bool> flag("flag", {}, false);
    EXPECT_DEATH(flag.set(static_cast<Layer>(4), true), "layer 4 does not exist");
}

}  // namespace
