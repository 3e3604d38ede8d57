// What serves a guest address, and the cache of that answer against the classification
// generation.

#include <gtest/gtest.h>

#include "override_test_machine.hpp"

namespace {

using override_test::kCode;
using override_test::kOutside;
using override_test::OverrideMachine;
using psx::hle::AddressKind;
using psx::hle::Classification;
using psx::hle::classifyGuestAddress;

// The tests ask what serves a guest address, either through classifyGuestAddress for the full
// answer or through the registry's kindOf and classifyCached for a number: 0 for guest code, 1 for
// a host boundary and 2 for no image. They change images, overrides, services and kernel state
// between queries and check that the answer follows. A cached answer holds while the generation
// and the address match, except for the kernel pad entries, whose state can change without a new
// generation.
void nothing(psx::Core&) {}

TEST(Classification, TheNewestActiveImageOwnsAnOverriddenAddress) {
    OverrideMachine m;
    m.install(0x80016784, "draw_sprite", nothing);
    Classification found = classifyGuestAddress(m.core, 0x80016784);
    EXPECT_EQ(found.kind, AddressKind::HostBoundary);
    EXPECT_EQ(found.overrideImage, m.program);
    EXPECT_EQ(found.overrideAddress, 0x80016784u);

    // The overlay's range lies inside the program's, so both images now hold 0x16784 and the one
    // added last decides.
    const psx::ImageIdentity overlay = m.core.codeImages().add("overlay", psx::packRange(0x16000, 0x17000), 0);
    found = classifyGuestAddress(m.core, 0x80016784);
    EXPECT_EQ(found.kind, AddressKind::GuestCode) << "the overlay's code is not what the override was made for";
    EXPECT_FALSE(found.isOverride());

    // The same address is accepted a second time because the installation is credited to the
    // overlay, which makes it a different key.
    m.install(0x80016784, "overlay_routine", nothing);
    found = classifyGuestAddress(m.core, 0x80016784);
    EXPECT_EQ(found.overrideImage, overlay);
    EXPECT_EQ(m.registry.find({found.overrideImage, found.overrideAddress})->name, "overlay_routine");
}

TEST(Classification, AddressesWithoutAnOverride) {
    OverrideMachine m;
    // The BIOS vectors match in the segments tried here, but on the exact word: 0x800000B4 is one
    // word past the B vector and matches nothing. Address 0 is a host boundary without a letter.
    const struct {
        std::uint32_t address;
        AddressKind kind;
        std::uint8_t letter;
    } cases[] = {
        {kCode, AddressKind::GuestCode, 0},         {0x00010000, AddressKind::GuestCode, 0},
        {kOutside, AddressKind::NoImage, 0},         {0x800000B0, AddressKind::HostBoundary, 'B'},
        {0x000000A0, AddressKind::HostBoundary, 'A'}, {0xA00000C0, AddressKind::HostBoundary, 'C'},
        {0x00000000, AddressKind::HostBoundary, 0},  {0x80000000, AddressKind::HostBoundary, 0},
        {0x800000B4, AddressKind::NoImage, 0},
    };
    for (const auto& c : cases) {
        const Classification found = classifyGuestAddress(m.core, c.address);
        EXPECT_EQ(found.kind, c.kind) << std::hex << c.address;
        EXPECT_EQ(found.biosLetter, c.letter) << std::hex << c.address;
        EXPECT_FALSE(found.isOverride());
        EXPECT_EQ(found.hardwareService, nullptr);
        EXPECT_FALSE(found.isPadEntry());
    }
}

TEST(Classification, ACoreWithoutAMachineHasNoServicesVectorsOrPadEntries) {
    psx::Core core;
    // Powering on with no machine and setting no services leaves the registry without a kernel to
    // ask, so the B vector is just an address in no image.
    core.powerOn(nullptr);
    psx::hle::attachOverrideRegistry(core);
    EXPECT_EQ(classifyGuestAddress(core, 0x800000B0).kind, AddressKind::NoImage);
    EXPECT_EQ(classifyGuestAddress(core, 0x80000000).kind, AddressKind::HostBoundary) << "address 0 still returns";
}

TEST(Classification, AHardwareServiceComesAfterTheOverrideOfItsAddress) {
    OverrideMachine m;
    m.services.serviceAddress = 0x80020000;
    m.services.service = nothing;
    EXPECT_EQ(classifyGuestAddress(m.core, 0x80020000).hardwareService, &nothing);
    // The segment mirror misses the service but still falls in the program image, hence guest
    // code.
    EXPECT_EQ(classifyGuestAddress(m.core, 0x00020000).kind, AddressKind::GuestCode) << "compared as full words";

    m.install(0x80020000, "title_native", nothing);
    const Classification found = classifyGuestAddress(m.core, 0x80020000);
    EXPECT_TRUE(found.isOverride());
    EXPECT_EQ(found.hardwareService, nullptr);
}

TEST(Classification, KernelPadEntriesNeedTheKernelTablesAndTheKernelStackWord) {
    OverrideMachine m;
    // Kept to show at the end of these steps that the answer went from 2 to 1 with no new
    // generation, so the generation alone cannot guard a cached pad answer.
    const std::uint64_t generation = m.core.classificationGeneration;
    EXPECT_EQ(m.registry.kindOf(0x8000E894), 2);
    m.kernel.tablesWritten = true;
    EXPECT_EQ(m.registry.kindOf(0x8000E894), 2) << "the kernel stack word is not set yet";
    m.core.write32(0x8000F16C, 0x8000E000, psx::InvalidationSource::MappedStore);
    EXPECT_EQ(m.registry.kindOf(0x8000E894), 1);
    EXPECT_EQ(m.core.classificationGeneration, generation);

    // The two entries are 16 bytes apart and numbered from 0x100, whatever the segment. The next
    // step, 0x8000E8A4, is not one.
    const struct {
        std::uint32_t address;
        std::uint16_t entry;
    } entries[] = {{0x8000E884, 0x100}, {0x0000E884, 0x100}, {0xA000E894, 0x101}, {0x8000E894, 0x101}};
    for (const auto& e : entries) EXPECT_EQ(classifyGuestAddress(m.core, e.address).padEntry, e.entry) << std::hex << e.address;
    EXPECT_FALSE(classifyGuestAddress(m.core, 0x8000E8A4).isPadEntry());

    // Moving the stack word away withdraws the entry at once, although a plain store leaves the
    // generation as it was.
    m.core.write32(0x8000F16C, 0x801FFF00, psx::InvalidationSource::MappedStore);
    EXPECT_EQ(m.registry.kindOf(0x8000E894), 2) << "the shape is never trusted from the cache";
}

TEST(ClassificationCache, AnEntryHoldsTheGenerationTheAddressAndTheClassWord) {
    OverrideMachine m;
    const psx::ClassificationCache& cache = m.registry.classificationCache();
    EXPECT_EQ(m.registry.classifyCached(kOutside), 2);
    const psx::ClassificationEntry& entry = cache[psx::classificationSlot(kOutside)];
    EXPECT_EQ(entry.generation, m.core.classificationGeneration);
    // The full address is kept because several addresses share a slot.
    EXPECT_EQ(entry.pc, kOutside);
    EXPECT_EQ(entry.classification, 2);

    EXPECT_EQ(m.registry.classifyCached(0x8000E894), 2);
    // The stored word carries 0x100 on top of the returned 2. It marks an address shaped like a
    // pad entry, for which the kernel state must be looked at again on each query.
    EXPECT_EQ(cache[psx::classificationSlot(0x8000E894)].classification, 0x102);
}

TEST(ClassificationCache, APublicationMakesEveryEntryStale) {
    OverrideMachine m;
    EXPECT_EQ(m.registry.kindOf(kOutside), 2);
    // The module covers 0x80100000, so the 2 cached a moment ago has become wrong.
    m.core.codeImages().add("module", psx::packRange(0x100000, 0x110000), 0);
    EXPECT_EQ(m.registry.kindOf(kOutside), 0);
}

TEST(ClassificationCache, TwoAddressesOfOneSlotNeverAnswerForEachOther) {
    OverrideMachine m;
    // The image ends at 0x80040000, so the first address is inside it and the second outside. They
    // are 0x10000 apart and share a slot.
    const std::uint32_t inImage = 0x8003FFF0, outside = 0x8004FFF0;
    ASSERT_EQ(psx::classificationSlot(inImage), psx::classificationSlot(outside));
    // Repeating the pair makes each query meet an entry left by the other address in the current
    // generation, which a check of the generation alone would accept.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(m.registry.kindOf(inImage), 0);
        EXPECT_EQ(m.registry.kindOf(outside), 2);
    }
}

}  // namespace
