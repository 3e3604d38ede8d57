/*
 * Exercises the registry that records which code image owns which piece of guest memory, first
 * alone and then inside a whole machine. The registry tests publish images with add, look them up
 * by address or range, and replace the active set with importActive. The machine tests publish
 * what lies in RAM, through CD landings and title code modules, and compare labels, digests and
 * log text. The newest active image wins a lookup and imports are compared oldest first, so the
 * order of publication decides most of the expected identities.
 */
#include "machine/code_images.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <numeric>

#include "machine/executor/executor.hpp"
#include "machine/game_hardware.hpp"
#include "machine/invalidation.hpp"
#include "machine/run_stop.hpp"
#include "support/sha2.hpp"

namespace {

using psx::CodeImageRegistry;
using psx::ImageIdentity;
using psx::ImageRecord;
using psx::packRange;
using testing::EndsWith;
using testing::HasSubstr;

class CodeImages : public ::testing::Test {
protected:
    // The registry advances this counter in place, so it must be declared before the registry that
    // is built on it.
    std::uint64_t generation = 1;
    CodeImageRegistry registry{generation};
};

TEST_F(CodeImages, AddHandsOutFreshIdentitiesAndAdvancesEveryCounter) {
    const ImageIdentity first = registry.add("boot", packRange(0x10000, 0x20000), 0x1111);
    const ImageIdentity second = registry.add("overlay", packRange(0x80000, 0x90000), 0x2222);
    // Both parts of an identity count published images from 1. They do not follow the shared
    // generation, which a single import raises once however many images it publishes.
    EXPECT_EQ(first, (ImageIdentity{1, 1}));
    EXPECT_EQ(second, (ImageIdentity{2, 2}));
    EXPECT_EQ(generation, 3u);
    EXPECT_EQ(registry.changeCount(), 2u);
    EXPECT_EQ(registry.describe(second), (ImageRecord{"overlay", 0x2222, {packRange(0x80000, 0x90000)}}));
    // Only two images exist, so identity 3 has not been handed out and must describe nothing.
    EXPECT_FALSE(registry.describe(ImageIdentity{3, 3}));
}

TEST_F(CodeImages, FindAnswersTheNewestActiveOwnerInAnySegment) {
    const ImageIdentity older = registry.add("a", packRange(0x10000, 0x20000), 0);
    const ImageIdentity newer = registry.add("b", packRange(0x10000, 0x20000), 0);
    // An image with an empty range can be added but owns no address: 0x80030000 stays without an
    // owner although it equals both ends of the range.
    registry.add("empty", packRange(0x30000, 0x30000), 0);
    // Segment bits are dropped before the lookup, so 0x80010000 and 0xA0010000 both mean physical
    // 0x10000. Ranges are half open: 0x1FFFF is the last owned byte and 0x20000 is already
    // outside.
    const struct {
        std::uint32_t address;
        std::optional<ImageIdentity> owner;
    } cases[] = {
        {0x80010000, newer}, {0xA0010000, newer}, {0x0001FFFF, newer}, {0x80020000, std::nullopt},
        {0x8000FFFF, std::nullopt}, {0x80030000, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(registry.find(c.address), c.owner) << std::hex << c.address;
    EXPECT_NE(older, newer);
}

// An older image that holds the whole query does not help once a newer one overlaps part of it,
// since those bytes then belong to other code. The query 0x1F000..0x20001 fails by a single byte
// past the end, and empty or reversed ranges have no owner even where images cover both of their
// ends.
TEST_F(CodeImages, CoveringIsDecidedByTheNewestOverlappingRange) {
    const ImageIdentity whole = registry.add("whole", packRange(0x10000, 0x12000), 0);
    const ImageIdentity upper = registry.add("upper", packRange(0x11000, 0x20000), 0);
    const struct {
        std::uint64_t range;
        std::optional<ImageIdentity> owner;
    } cases[] = {
        {packRange(0x10000, 0x12000), std::nullopt},  // the newest overlap holds only part of it
        {packRange(0x10000, 0x11000), whole},         // the newer image does not reach here
        {packRange(0x11000, 0x20000), upper},
        {packRange(0x11800, 0x11C00), upper},
        {packRange(0x1F000, 0x20001), std::nullopt},
        {packRange(0x11000, 0x11000), std::nullopt},
        {packRange(0x12000, 0x11000), std::nullopt},
        {packRange(0x30000, 0x40000), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(registry.covering(c.range), c.owner)
            << std::hex << psx::rangeLow(c.range) << ".." << psx::rangeHigh(c.range);
}

TEST_F(CodeImages, CoveringRefusesRangesPastThePhysicalSpace) {
    // A range may end exactly at 0x20000000, the first address past the 29-bit physical space. An
    // end four bytes further is refused, not trimmed or folded to a low address.
    registry.add("top", packRange(0x1FFF0000, 0x20000000), 0);
    EXPECT_TRUE(registry.covering(packRange(0x1FFF0000, 0x20000000)));
    EXPECT_FALSE(registry.covering(packRange(0x1FFF0000, 0x20000004)));
}

TEST_F(CodeImages, RetiredImagesNoLongerShadowOlderOnes) {
    const ImageIdentity wide = registry.add("wide", packRange(0x10000, 0xA0000), 1);
    registry.add("narrow", packRange(0x80000, 0x90000), 2);
    // The list names only the older image, which matches and keeps its identity, while the narrow
    // one is retired. Until this call the narrow image, being newer, answered for 0x80080000.
    registry.importActive(std::vector<ImageRecord>{ImageRecord{"wide", 1, {packRange(0x10000, 0xA0000)}}});
    EXPECT_EQ(registry.find(0x80080000), wide);
    EXPECT_EQ(registry.covering(packRange(0x80000, 0x90000)), wide);
}

// Labels are bytes, not C strings: labels that differ only at or after a NUL byte stay apart
// through add, describe, export and import, and an import matches one only byte for byte.
TEST_F(CodeImages, LabelsWithNulBytesAreKeptWhole) {
    using namespace std::string_literals;
    // The s suffix takes the length from the literal, so the first label has five bytes. Built
    // from a plain char pointer, the labels would end at their first NUL and several would become
    // equal.
    const std::string labels[] = {"mod\0a"s, "mod\0b"s, "mod"s, "\0"s, "mod\0"s};
    std::vector<ImageRecord> records;
    std::vector<ImageIdentity> identities;
    for (std::uint32_t i = 0; i < std::size(labels); ++i) {
        // The ranges do not touch, so an address names one label: index 0 starts at 0x10000 and
        // index 4 at 0x50000.
        const std::uint64_t range = packRange(0x10000 * (i + 1), 0x10000 * (i + 1) + 0x100);
        identities.push_back(registry.add(labels[i], range, i));
        records.push_back(ImageRecord{labels[i], i, {range}});
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::optional<ImageRecord> described = registry.describe(identities[i]);
        ASSERT_TRUE(described);
        EXPECT_EQ(described->label.size(), labels[i].size()) << i;
        EXPECT_EQ(*described, records[i]) << i;
    }
    EXPECT_EQ(registry.exportActive(), records);

    // The same list keeps every identity; one whose second label loses its byte after the NUL
    // matches the first image only.
    registry.importActive(records);
    EXPECT_EQ(registry.find(0x10000), identities[0]);
    EXPECT_EQ(registry.find(0x50000), identities[4]);
    std::vector<ImageRecord> cut = records;
    cut[1].label = "mod\0"s;
    registry.importActive(cut);
    EXPECT_EQ(registry.find(0x10000), identities[0]);
    EXPECT_NE(registry.find(0x20000), identities[1]);
    EXPECT_EQ(registry.exportActive(), cut);
}

// Starts each test with three images on adjoining ranges, identities 1 to 3, which leaves the
// generation at 4 and the change count at 3.
class CodeImagesImport : public CodeImages {
protected:
    void SetUp() override {
        for (std::uint32_t i = 0; i < 3; ++i) published.push_back(registry.add(names[i], ranges[i], prefixes[i]));
    }
    // Builds the record that publishing image i leaves behind, so a list of entries can be
    // compared with an export or fed to an import.
    ImageRecord entry(std::size_t i) const { return ImageRecord{names[i], prefixes[i], {ranges[i]}}; }

    const char* names[3] = {"boot", "overlay", "module"};
    std::uint64_t ranges[3] = {packRange(0x10000, 0x80000), packRange(0x80000, 0x90000), packRange(0x90000, 0xA0000)};
    std::uint64_t prefixes[3] = {0xA, 0xB, 0xC};
    std::vector<ImageIdentity> published;
};

TEST_F(CodeImagesImport, AnEqualListKeepsEveryIdentityButStillAdvancesTheGeneration) {
    const std::vector<ImageRecord> saved = registry.exportActive();
    ASSERT_EQ(saved, (std::vector<ImageRecord>{entry(0), entry(1), entry(2)}));
    registry.importActive(saved);
    // The three adds took the generation from 1 to 4, and the import adds one more although the
    // active set stayed the same. Code that caches by generation therefore sees every load as a
    // change.
    EXPECT_EQ(generation, 5u);
    EXPECT_EQ(registry.changeCount(), 4u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(registry.find(psx::rangeLow(ranges[i])), published[i]);
    EXPECT_EQ(registry.exportActive(), saved);
}

TEST_F(CodeImagesImport, AMismatchRetiresTheRestAndPublishesTheListAfresh) {
    std::vector<ImageRecord> saved = {entry(0), entry(1), entry(2)};
    saved[1].digestPrefix = 0xBB;  // the overlay on this state had other code
    registry.importActive(saved);

    EXPECT_EQ(registry.find(0x10000), published[0]);
    // The list is compared position by position from the oldest image. Entry 0 matches, entry 1
    // differs in its digest prefix, and from there on everything is retired and published anew.
    // The module gets identity 5 although its own record did not change.
    const std::optional<ImageIdentity> overlay = registry.find(0x80000);
    const std::optional<ImageIdentity> module = registry.find(0x90000);
    EXPECT_EQ(overlay, (ImageIdentity{4, 4}));
    EXPECT_EQ(module, (ImageIdentity{5, 5}));
    EXPECT_EQ(registry.exportActive(), saved);
    // Retired images keep answering describe for reports written before the load.
    EXPECT_EQ(registry.describe(published[1]), entry(1));
    // The import published two images but counts as one step for both counters: 4 to 5 and 3 to 4.
    EXPECT_EQ(generation, 5u);
    EXPECT_EQ(registry.changeCount(), 4u);
}

TEST_F(CodeImagesImport, RetiredImagesTakeNoPartInALaterComparison) {
    // Leaving out the overlay makes the list differ at its second position. Image 3 is retired
    // together with image 2, and the module comes back as image 4.
    registry.importActive(std::vector<ImageRecord>{entry(0), entry(2)});
    EXPECT_FALSE(registry.find(0x80000));
    const std::optional<ImageIdentity> module = registry.find(0x90000);
    ASSERT_TRUE(module);
    EXPECT_EQ(*module, (ImageIdentity{4, 4}));

    // The active list is now images 1 and 4, which these entries match in full. If the retired
    // images 2 and 3 were still compared, the module would be published once more under a new
    // identity.
    registry.importActive(std::vector<ImageRecord>{entry(0), entry(2)});
    EXPECT_EQ(registry.find(0x90000), module);
    EXPECT_EQ(registry.find(0x10000), published[0]);
}

TEST_F(CodeImagesImport, AShorterOrEmptyListRetiresWhatItDoesNotName) {
    // The first entry matches, and images 2 and 3 lie beyond the end of the list, so they are
    // retired without anything new being published.
    registry.importActive(std::vector<ImageRecord>{entry(0)});
    EXPECT_EQ(registry.exportActive(), std::vector<ImageRecord>{entry(0)});
    EXPECT_FALSE(registry.find(0x90000));
    registry.importActive({});
    EXPECT_TRUE(registry.exportActive().empty());
    EXPECT_FALSE(registry.find(0x10000));
}

// A long run of loads, as a session that keeps loading two states back and forth makes: every
// identity handed out keeps describing the record it was published for, the active ones are
// exported in order, and the next identity is still unused.
TEST_F(CodeImagesImport, ALongSeriesOfLoadsKeepsEveryIdentityAndRecord) {
    const ImageRecord otherOverlay{"overlay", 0xBB, {ranges[1]}};
    // One image may own several separate ranges. This one has three, and a label of 373 bytes, so
    // a load must preserve long text and whole range lists.
    const ImageRecord scattered{std::string(300, 'x') + " SHA-256 " + std::string(64, 'f'), 0xD,
                                {packRange(0xA0000, 0xA1000), packRange(0xB0000, 0xB4000), packRange(0xC0000, 0xC0010)}};
    // A record with no label and no ranges is still a valid list entry. It takes an identity and
    // is exported, but no address lookup can reach it.
    const ImageRecord bare{"", 0, {}};
    const std::vector<ImageRecord> a{entry(0), entry(1), entry(2)};
    const std::vector<ImageRecord> b{entry(0), otherOverlay, scattered, bare};
    const std::vector<ImageRecord> c{bare, entry(2)};
    // Loading b keeps image 1 and publishes 4, 5 and 6; loading it again keeps all four. Going
    // back to a shares only the boot entry, so 7 and 8 follow. List c begins with the bare record,
    // which differs from image 1 at the first position, so even its module entry is published
    // anew: 9 and 10.
    const struct {
        const std::vector<ImageRecord>* load;
        std::vector<std::uint64_t> active;  // identity numbers, oldest first
    } steps[] = {
        {&b, {1, 4, 5, 6}}, {&b, {1, 4, 5, 6}}, {&a, {1, 7, 8}},  {&c, {9, 10}},
        {&a, {11, 12, 13}}, {&b, {11, 14, 15, 16}}, {&c, {17, 18}}, {&a, {19, 20, 21}},
    };
    std::map<std::uint64_t, ImageRecord> published;
    for (std::size_t i = 0; i < 3; ++i) published[i + 1] = entry(i);
    std::uint64_t expectedGeneration = generation;
    const auto check = [&](const std::vector<ImageRecord>& load, const std::vector<std::uint64_t>& active) {
        // Each load raises the generation by exactly one, whether it keeps all images, some or
        // none.
        ++expectedGeneration;
        EXPECT_EQ(generation, expectedGeneration);
        // A failed ASSERT leaves only this lambda, so the loops that call it go on with the next
        // load.
        ASSERT_EQ(registry.exportActive(), load);
        ASSERT_EQ(active.size(), load.size());
        for (std::size_t i = 0; i < load.size(); ++i) {
            // try_emplace leaves an existing entry alone. A kept identity is thus still held to
            // the record it was first published with when the final loop checks them all.
            published.try_emplace(active[i], load[i]);
            EXPECT_EQ(registry.describe(ImageIdentity{active[i], active[i]}), load[i]) << active[i];
        }
        // The last entry is the newest active image, so nothing can shadow its ranges and a lookup
        // there must name it. The bare record has no range to look up and is skipped.
        if (!load.back().ranges.empty())
            EXPECT_EQ(registry.find(psx::rangeLow(load.back().ranges.back())),
                      (ImageIdentity{active.back(), active.back()}));
    };
    for (const auto& step : steps) {
        registry.importActive(*step.load);
        check(*step.load, step.active);
    }
    // Then back and forth between two states that share their first image: each load keeps it and
    // publishes the rest afresh.
    std::uint64_t next = 22;
    // Image 19 is the boot entry published by the last step, and it stays active throughout. Round
    // 0 loads b and publishes 22 to 24, round 1 loads a and publishes 25 and 26. Two rounds use
    // five numbers, so after 200 rounds next is 522.
    for (int round = 0; round < 200; ++round) {
        const std::vector<ImageRecord>& load = round % 2 == 0 ? b : a;
        registry.importActive(load);
        std::vector<std::uint64_t> active{19};
        while (active.size() < load.size()) active.push_back(next++);
        check(load, active);
    }
    for (const auto& [number, record] : published)
        EXPECT_EQ(registry.describe(ImageIdentity{number, number}), record) << number;
    // The numbers 1 to 521 were each recorded, without a gap. The add below must then take 522,
    // which shows that the loads used up no identity unseen.
    EXPECT_EQ(published.size(), next - 1);
    EXPECT_FALSE(registry.describe(ImageIdentity{next, next}));
    EXPECT_EQ(registry.add("later", packRange(0x1000, 0x2000), 0), (ImageIdentity{next, next}));
}

TEST(ImageDigest, CarriesTheHexTextAndTheBigEndianPrefix) {
    const std::uint8_t abc[] = {'a', 'b', 'c'};
    const psx::ImageDigest digest = psx::imageDigest(abc);
    EXPECT_EQ(digest.hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The prefix is the first eight digest bytes with the first one most significant, so it reads
    // like the first 16 hex digits.
    EXPECT_EQ(digest.prefix, 0xba7816bf8f01cfeaull);
}

// The machine must be declared first, because core and images are references into the object it
// owns.
class MachineImages : public ::testing::Test {
protected:
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    CodeImageRegistry& images = core.codeImages();

    // Writes the RAM array directly. The values 7, 20, 33 and so on repeat only after 256 bytes,
    // since 13 is odd, so a digest over a shifted range would normally differ.
    void fillRam(std::uint32_t offset, std::uint32_t length) {
        for (std::uint32_t i = 0; i < length; ++i) core.ram[offset + i] = static_cast<std::uint8_t>(i * 13 + 7);
    }
    // Digests RAM as it stands at the moment of the call, so it must run before any later change
    // to those bytes. The offset is physical, without segment bits.
    psx::ImageDigest ramDigest(std::uint32_t offset, std::uint32_t length) {
        return psx::imageDigest(std::span<const std::uint8_t>(core.ram).subspan(offset, length));
    }
};

TEST_F(MachineImages, PublishingRaisesTheCoresClassificationGeneration) {
    const psx::ImageDigest digest = ramDigest(0x10000, 0x100);
    const std::uint64_t before = core.classificationGeneration;
    const ImageIdentity identity = psx::publishImage(core, "WAD", packRange(0x10000, 0x10100), digest);
    EXPECT_EQ(core.classificationGeneration, before + 1);
    const std::optional<ImageRecord> record = images.describe(identity);
    ASSERT_TRUE(record);
    // The caller's label is only the beginning: publishImage appends the hash name and the full
    // hex text. The 64-bit prefix is kept as a separate field, which import compares.
    EXPECT_EQ(record->label, "WAD SHA-256 " + digest.hex);
    EXPECT_EQ(record->digestPrefix, digest.prefix);
}

TEST_F(MachineImages, ALandedCdReadIsPublishedWithItsDigestAndTraced) {
    fillRam(0x10000, 0x1000);
    core.regs[psx::kRegPc] = 0x80012340;
    // The line checked below is traced on this channel. The setting belongs to no test object, so
    // it is changed again once the log is captured.
    vantor::log::set_channels("cd");
    testing::internal::CaptureStderr();
    const psx::CdLandingResult result = psx::publishCdLanding(core, {.lba = 1234, .sectorCount = 2,
                                                                     .guestAddress = 0x80010000, .byteCount = 0x1000});
    const std::string log = testing::internal::GetCapturedStderr();
    vantor::log::set_channels("");

    const psx::ImageDigest expected = ramDigest(0x10000, 0x1000);
    EXPECT_TRUE(result.published);
    EXPECT_EQ(result.digest.hex, expected.hex);
    EXPECT_EQ(result.digest.prefix, expected.prefix);
    // The landing was given as 0x80010000 but is registered under its physical range,
    // 0x10000..0x11000.
    const std::optional<ImageIdentity> owner = images.covering(packRange(0x10000, 0x11000));
    ASSERT_TRUE(owner);
    EXPECT_EQ(images.describe(*owner)->label, "CD read SHA-256 " + expected.hex);
    // EndsWith leaves room for other output before this line. The range is printed with segment
    // bits and an exclusive end.
    EXPECT_THAT(log, EndsWith("[cd] stock CdRead of 2 sector(s) from LBA 1234 published as image 1 generation 1: "
                              "0x80010000..0x80011000, SHA-256 " + expected.hex + "\n"));
    EXPECT_FALSE(core.runStop().posted());
}

TEST_F(MachineImages, ALandingReachingTheLastRamByteIsPublished) {
    // 0x1FF000 + 0x1000 is 0x200000, exactly the end of RAM, so this is the highest landing that
    // still fits. The lookup uses another segment than the landing did.
    EXPECT_TRUE(psx::publishCdLanding(core, {.guestAddress = 0x001FF000, .byteCount = 0x1000}).published);
    EXPECT_TRUE(images.find(0x801FFFFF));
}

TEST_F(MachineImages, ALandingOutsideMainRamEndsTheRunWithAFault) {
    // The last case needs an end computed in more than 32 bits: 0x10000 + 0xFFFF0000 is
    // 0x100000000, which would be cut to 0 and pass a plain check against the end of RAM.
    const struct {
        std::uint32_t address, count;
    } cases[] = {
        {0x80010000, 0},           // nothing landed
        {0x801FF000, 0x1001},      // runs past the end of RAM
        {0x1F800000, 0x100},       // the scratchpad is not main RAM
        {0x80010000, 0xFFFF0000},  // wraps round to a small end in 32 bits
    };
    for (const auto& c : cases) {
        // Each case gets its own machine, because a stop posted by one could satisfy the checks of
        // the next. The local core hides the fixture's.
        auto machine = psx::makeGameHardware();
        psx::Core& core = machine->core;
        core.regs[psx::kRegPc] = 0x80045678;
        const std::uint64_t generation = core.classificationGeneration;
        testing::internal::CaptureStderr();
        const psx::CdLandingResult result =
            psx::publishCdLanding(core, {.lba = 77, .sectorCount = 1, .guestAddress = c.address, .byteCount = c.count});
        const std::string log = testing::internal::GetCapturedStderr();

        SCOPED_TRACE(testing::Message() << std::hex << c.address << " + " << c.count);
        EXPECT_FALSE(result.published);
        // A refusal must leave the registry and the generation as they were, so no lookup can name
        // code that was never accepted.
        EXPECT_EQ(core.codeImages().changeCount(), 0u);
        EXPECT_EQ(core.classificationGeneration, generation);
        ASSERT_TRUE(core.runStop().posted());
        EXPECT_EQ(core.runStop().result().kind, psx::ExitKind::Fault);
        // The fault carries the guest pc set before the call. Besides the posted stop, the
        // executor must also be asked to exit.
        EXPECT_EQ(core.runStop().result().pc, 0x80045678u);
        EXPECT_EQ(core.runStop().result().text,
                  "stock CdRead landing refused: the landed range is empty or does not fit guest main RAM");
        EXPECT_TRUE(core.executor().exitRequested());
        EXPECT_THAT(log, EndsWith(std::format("[cd:error] stock CdRead landing of {} byte(s) at 0x{:08X} from LBA 77 "
                                              "was NOT published as an image: the landed range is empty or does not "
                                              "fit guest main RAM\n",
                                              c.count, c.address)));
    }
}

// A title whose one code module spans a fixed piece of RAM.
struct FixedModule : psx::CodeModuleMap {
    std::uint64_t module;
    // Keeps the queries in order; mutable because codeModuleAt is const.
    mutable std::vector<std::uint64_t> asked;
    explicit FixedModule(std::uint64_t range) : module(range) {}
    // Answers the same range whatever was asked, even one the landing does not touch, so the
    // caller has to check for itself that the landing lies inside.
    std::uint64_t codeModuleAt(std::uint64_t landed) const override {
        asked.push_back(landed);
        return module;
    }
};

TEST_F(MachineImages, ATransferInsideAModulePublishesTheWholeModuleOnce) {
    FixedModule title(packRange(0x20000, 0x24000));
    // The registry gets the address of a local object, which must stay alive for as long as an
    // activation may ask it.
    images.setCodeModuleMap(&title);
    fillRam(0x20000, 0x4000);

    testing::internal::CaptureStderr();
    psx::activateCodeModule(core, packRange(0x22000, 0x22800));
    const std::string log = testing::internal::GetCapturedStderr();

    // Only 0x800 bytes landed, but the image and its digest span the whole 0x4000-byte module.
    const std::optional<ImageIdentity> owner = images.covering(packRange(0x20000, 0x24000));
    ASSERT_TRUE(owner);
    EXPECT_EQ(title.asked, std::vector<std::uint64_t>{packRange(0x22000, 0x22800)});
    EXPECT_EQ(images.describe(*owner)->label, "guest-code-module SHA-256 " + ramDigest(0x20000, 0x4000).hex);
    EXPECT_THAT(log, EndsWith("[code-module] activated guest code module 0x80020000..0x80024000 (image 1 generation 1) "
                              "after a CD transfer landed at 0x80022000\n"));

    // This landing lies in another part of the module, but the module's image still covers all of
    // it, so no second image is published.
    psx::activateCodeModule(core, packRange(0x20000, 0x21000));
    EXPECT_EQ(images.changeCount(), 1u);
}

TEST_F(MachineImages, AModulePartlyOverwrittenByNewerCodeIsPublishedAgain) {
    FixedModule title(packRange(0x20000, 0x24000));
    images.setCodeModuleMap(&title);
    testing::internal::CaptureStderr();
    psx::activateCodeModule(core, packRange(0x20000, 0x24000));
    const std::optional<ImageIdentity> first = images.find(0x80020000);
    // The landing becomes image 2 over 0x23000..0x25000 and overlaps the module's last 0x1000
    // bytes. From here on no single image covers the module.
    psx::publishCdLanding(core, {.guestAddress = 0x80023000, .byteCount = 0x2000});
    // The landing call is given no data to store, so a byte is flipped by hand. Otherwise both
    // activations would digest the same contents and the prefixes could not differ.
    core.ram[0x20000] ^= 0xFF;
    // This transfer touches only bytes that image 1 still owns. The module is published again all
    // the same, as image 3, because the test is whether its whole range is covered.
    psx::activateCodeModule(core, packRange(0x20000, 0x21000));
    testing::internal::GetCapturedStderr();

    const std::optional<ImageIdentity> second = images.find(0x80020000);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*second, (ImageIdentity{3, 3}));
    EXPECT_NE(images.describe(*first)->digestPrefix, images.describe(*second)->digestPrefix);
}

TEST_F(MachineImages, NothingIsPublishedUnlessTheLandingLiesInsideAModule) {
    const struct {
        const char* what;
        std::uint64_t module, landed;
    } cases[] = {
        {"no module", packRange(0, 0), packRange(0x20000, 0x20800)},
        {"starts before the module", packRange(0x20000, 0x24000), packRange(0x1F800, 0x20800)},
        {"ends after the module", packRange(0x20000, 0x24000), packRange(0x23800, 0x24004)},
        {"empty landing", packRange(0x20000, 0x24000), packRange(0x21000, 0x21000)},
    };
    // The cases share one machine and its change count is not reset, so a wrong publication in one
    // case also fails those after it.
    for (const auto& c : cases) {
        FixedModule title(c.module);
        images.setCodeModuleMap(&title);
        psx::activateCodeModule(core, c.landed);
        EXPECT_EQ(images.changeCount(), 0u) << c.what;
    }
    // Also drops the pointer to the last title, which went out of scope with the loop.
    images.setCodeModuleMap(nullptr);
    psx::activateCodeModule(core, packRange(0x20000, 0x20800));
    EXPECT_EQ(images.changeCount(), 0u) << "no title runtime";
}

TEST_F(MachineImages, AModuleReachingPastRamIsRefusedNotRead) {
    FixedModule title(packRange(0x1FF000, 0x201000));
    images.setCodeModuleMap(&title);
    testing::internal::CaptureStderr();
    // The landing itself fits both RAM and the module. It is the module's end, 0x201000, that lies
    // past the end of RAM at 0x200000, so a digest of the module would read beyond the array.
    psx::activateCodeModule(core, packRange(0x1FF000, 0x200000));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(images.changeCount(), 0u);
    EXPECT_THAT(log, HasSubstr("[code-module:error] guest code module 0x801FF000..0x80201000 reaches past main RAM"));
}

}  // namespace
