// Registering native overrides: keys of image and exact address, the refusals, the generation
// and the recompiled code that every insertion drops.

#include <gtest/gtest.h>

#include "override_test_machine.hpp"

namespace {

using override_test::captureLog;
using override_test::kCode;
using override_test::kOutside;
using override_test::OverrideMachine;
using psx::InvalidationSource;
using psx::hle::NativeReturn;
using psx::hle::OverrideKey;
using psx::hle::OverrideRecord;

// Overrides are registered under a key of image identity and exact address, and the tests check
// what an accepted or a refused registration does to the registry, the classification generation
// and the executor's recompiled code. tryInstallOverride finds the image that owns the address and
// reports a refusal in its result, insert takes a finished record, and installOverride aborts
// instead. The later tests cover setting an override aside for a while, destroying the registry
// and powering the core on again.
void setV0(psx::Core& core) { core.regs[psx::kRegV0] = 1; }

TEST(OverrideRegistry, InsertionRaisesTheGenerationAndDropsTheWordsRecompiledCode) {
    OverrideMachine m;
    const std::uint64_t generation = m.core.classificationGeneration;
    // The executor counts invalidations by source, so the difference afterwards isolates the one
    // caused by the installation.
    const std::uint64_t dropped = m.core.executor().invalidations(InvalidationSource::Native);

    const psx::hle::InstallResult result = psx::hle::tryInstallOverride(m.core, 0x80016784, "draw_sprite", setV0);

    EXPECT_TRUE(result.installed);
    EXPECT_EQ(result.image, m.program);
    EXPECT_EQ(result.address, 0x80016784u);
    EXPECT_EQ(m.core.classificationGeneration, generation + 1);
    // Code already recompiled for this word would otherwise go on running the guest's routine and
    // pass the override by.
    EXPECT_EQ(m.core.executor().invalidations(InvalidationSource::Native), dropped + 1);
    EXPECT_TRUE(m.registry.lookup({m.program, 0x80016784}));
}

TEST(OverrideRegistry, ADuplicateIsRefusedNamingTheOwnerWhileANewerImageIsADifferentKey) {
    OverrideMachine m;
    m.install(0x80016784, "draw_sprite", setV0);
    const std::uint64_t generation = m.core.classificationGeneration;

    // It starts as true so that the check below fails unless the call really reports a refusal.
    bool installed = true;
    const std::string log = captureLog([&] {
        installed = psx::hle::tryInstallOverride(m.core, 0x80016784, "second-pass", setV0).installed;
    });
    EXPECT_FALSE(installed);
    // In the message, 1:1 is the image's number and generation, here those of the first image
    // added.
    EXPECT_NE(log.find("refused duplicate override 'second-pass' at image 1:1 address 0x80016784; owned by "
                       "'draw_sprite'"),
              std::string::npos)
        << log;
    EXPECT_EQ(m.registry.find({m.program, 0x80016784})->name, "draw_sprite");
    // A refusal changes no answer, so it must not make cached classifications stale.
    EXPECT_EQ(m.core.classificationGeneration, generation);

    const psx::ImageIdentity overlay = m.core.codeImages().add("overlay", psx::packRange(0x16000, 0x17000), 0);
    const psx::hle::InstallResult again = psx::hle::tryInstallOverride(m.core, 0x80016784, "second-pass", setV0);
    EXPECT_TRUE(again.installed);
    EXPECT_EQ(again.image, overlay);
    // The overlay's override is added beside the program's and does not replace it.
    EXPECT_EQ(m.registry.size(), 2u);
}

TEST(OverrideRegistry, TheAddressIsAKeyAsRegisteredWithItsSegment) {
    OverrideMachine m;
    m.install(0x80016784, "kseg0", setV0);
    // Both addresses reach the same word of RAM but are stored as two records, so an override
    // answers for the segment it was registered with.
    m.install(0x00016784, "kuseg", setV0);
    EXPECT_EQ(m.registry.find({m.program, 0x80016784})->name, "kseg0");
    EXPECT_EQ(m.registry.find({m.program, 0x00016784})->name, "kuseg");
    EXPECT_FALSE(m.registry.lookup({m.program, 0xA0016784}));
    // The same image number with the next generation is another identity, so an override does not
    // pass to a later image that reuses the number.
    EXPECT_FALSE(m.registry.lookup({{m.program.number, m.program.generation + 1}, 0x80016784}));
}

TEST(OverrideRegistry, IncompleteRegistrationsAreRefused) {
    OverrideMachine m;
    const std::uint64_t generation = m.core.classificationGeneration;
    // Each record spoils one field and keeps the others valid, so a refusal can be put down to
    // that field. A zero number or generation does not identify an image.
    const struct {
        const char* what;
        OverrideRecord record;
    } cases[] = {
        {"no image number", {{{0, 1}, kCode}, "name", setV0, NativeReturn::Value}},
        {"no generation", {{{1, 0}, kCode}, "name", setV0, NativeReturn::Value}},
        {"no body", {{{1, 1}, kCode}, "name", nullptr, NativeReturn::Value}},
        {"no name", {{{1, 1}, kCode}, "", setV0, NativeReturn::Void}},
    };
    for (const auto& c : cases) {
        bool inserted = true;
        const std::string log = captureLog([&] { inserted = m.registry.insert(c.record); });
        EXPECT_FALSE(inserted) << c.what;
        EXPECT_NE(log.find("refused incomplete native override registration"), std::string::npos) << c.what;
    }
    EXPECT_EQ(m.registry.size(), 0u);
    EXPECT_EQ(m.core.classificationGeneration, generation);
}

TEST(OverrideRegistry, InstallRefusesAnAddressNoImageOwnsAndABodylessOverride) {
    OverrideMachine m;
    bool outside = true, bodyless = true;
    const std::string log = captureLog([&] {
        // kOutside is 0x80100000, past the end of the program image at 0x80040000, so there is no
        // identity to build a key from.
        outside = psx::hle::tryInstallOverride(m.core, kOutside, "lost_routine", setV0).installed;
        // kCode does have an owner, which leaves the empty body as the reason for this refusal.
        bodyless = psx::hle::tryInstallOverride(m.core, kCode, "empty_routine", nullptr).installed;
    });
    EXPECT_FALSE(outside);
    EXPECT_FALSE(bodyless);
    EXPECT_NE(log.find("cannot install 'lost_routine' at 0x80100000: no active image owns that address, so it "
                       "cannot be attributed to whichever module happens to be resident"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("cannot install 'empty_routine' at 0x80010000: it has no native implementation"),
              std::string::npos)
        << log;
    EXPECT_EQ(m.registry.size(), 0u);
}

TEST(OverrideRegistryDeathTest, InstallOverrideAbortsOnARefusal) {
    // In this style the child process runs the test program afresh up to the death statement,
    // instead of carrying on from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            OverrideMachine m;
            psx::hle::installOverride(m.core, kOutside, "lost_routine", setV0);
        },
        "no active image owns that address");
}

TEST(OverrideRegistry, SuppressionSetsAnOverrideAsideAndForgetsItsCacheEntryBothWays) {
    OverrideMachine m;
    m.install(0x80016784, "draw_sprite", setV0);
    const OverrideKey key{m.program, 0x80016784};
    // A reference into the cache shows the slot itself, without a query that would fill it again.
    const auto& entry = m.registry.classificationCache()[psx::classificationSlot(key.address)];

    // This query fills the slot with 1. Without it, the check for a forgotten entry would have
    // nothing to prove.
    EXPECT_EQ(m.registry.kindOf(key.address), 1);
    m.registry.suppress(key);
    // Generation 0 marks an entry as empty, so the next query has to classify the address again.
    EXPECT_EQ(entry.generation, 0u);
    EXPECT_FALSE(m.registry.lookup(key));
    // The slot now holds 0 for the guest's routine, which would hide the override after unsuppress
    // if that call did not clear the slot too.
    EXPECT_EQ(m.registry.kindOf(key.address), 0) << "the guest's own routine runs at the address";
    m.registry.unsuppress();
    EXPECT_EQ(entry.generation, 0u);
    EXPECT_TRUE(m.registry.lookup(key));
    EXPECT_EQ(m.registry.kindOf(key.address), 1);
    EXPECT_FALSE(m.registry.anySuppressed());
}

TEST(OverrideRegistry, DestroyingTheRegistryDropsTheRecompiledCodeOfEveryOverriddenWord) {
    OverrideMachine m;
    m.install(0x80016784, "a", setV0);
    m.install(0x80016800, "b", setV0);
    const std::uint64_t dropped = m.core.executor().invalidations(InvalidationSource::Native);
    // This destroys the object that m.registry refers to, so what follows goes through m.core.
    m.core.overrideRegistry.reset();
    // Two overrides at two addresses give two invalidations, one for each word.
    EXPECT_EQ(m.core.executor().invalidations(InvalidationSource::Native), dropped + 2);
}

TEST(OverrideRegistry, PoweringOnAgainForgetsTheOverridesOfTheOldImages) {
    OverrideMachine m;
    m.install(0x80016784, "draw_sprite", setV0);
    m.core.powerOn(nullptr);
    EXPECT_EQ(m.core.overrideRegistry, nullptr);

    // m.registry still refers to the registry that powering on removed, so the test works with the
    // new one from here.
    psx::hle::OverrideRegistry& fresh = psx::hle::attachOverrideRegistry(m.core);
    const psx::ImageIdentity reused = m.core.codeImages().add("other", psx::packRange(0x10000, 0x40000), 0);
    // The old and new identities have to be equal, or the lookup below would miss just because the
    // key differs and would prove nothing about forgotten overrides.
    ASSERT_EQ(reused, m.program) << "identities start over";
    EXPECT_FALSE(fresh.lookup({reused, 0x80016784}));
}

}  // namespace
