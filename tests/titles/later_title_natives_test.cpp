// The later titles' small draw natives as their registration binds them: the overlay list link,
// the text routines around it, the hero's depth and the title strings, each at its title's
// addresses, with stand-ins for the game's routines they wrap.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <format>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "devices/gte/gte.hpp"
#include "hle/guest_dispatch.hpp"
#include "machine/code_images.hpp"
#include "machine/core.hpp"
#include "support/sha2.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support_mips/mips_assembler.hpp"
#include "tests/support_title/twin_differential.hpp"
#include "tests/titles/render/render_machine.hpp"
#include "titles/orvik/session.hpp"
#include "titles/orvik2/draw_facts.hpp"
#include "titles/orvik2/runtime.hpp"
#include "titles/orvik2/title_strings.hpp"
#include "titles/orvik3/draw_facts.hpp"
#include "titles/orvik3/runtime.hpp"

namespace {

using orvik1_twins::GuestTwin;
using orvik1_twins::TwinPiece;

constexpr std::uint32_t kBlock = 0x80120000;     // the overlay list's {tail, head}
constexpr std::uint32_t kPackets = 0x80130000;   // where the packet cursor starts
// The assembly text in kCallsTheProbe writes this address out in its jal, so the two must change
// together.
constexpr std::uint32_t kProbe = 0x80010500;     // a host routine the stand-ins call
// The tests plant title 2's hero fields relative to this address: the depth slot byte at +30 and
// the flag word at +44.
constexpr std::uint32_t kHeroRecord2 = 0x80069FF0;

// Returns a reference into a deque that is never cleared, so the code words stay in place for the
// rest of the process while later calls add more. The base is the address at which the routine
// will run.
const std::vector<std::uint32_t>& assembled(const std::string& source, std::uint32_t base) {
    static std::deque<std::vector<std::uint32_t>> kept;
    return kept.emplace_back(psx::testing::assembleMips(source, base));
}

// A text routine of the game as the natives rely on it: a0 packets of 16 bytes written at the
// packet cursor, each linked behind the overlay list's tail, the cursor moved past them.
std::string textRoutine(const orvik::OverlayLinkRecord& record) {
    // The list cell holds a pointer to the {tail, head} block, hence the two loads into $t2. Each
    // packet gets the tag 0x03FFFFFF: three words follow it, and the link is the end mark. With an
    // old tail, the halfword and byte stores replace only the low 24 bits of its tag and keep its
    // length byte. With no old tail, the packet becomes the head. For a0 = 0 the loop ends at once
    // and the cursor is written back unchanged. The 0x77 in $v0 lets a test recognise the
    // routine's own result.
    return std::format(R"(
        .set noreorder
        .set noat
        li $t0, 0x{0:08X}
        lw $t1, 0($t0)
        li $t2, 0x{1:08X}
        lw $t2, 0($t2)
loop:
        beq $a0, $zero, done
        nop
        lui $t3, 0x03FF
        ori $t3, $t3, 0xFFFF
        sw $t3, 0($t1)
        lw $t4, 0($t2)
        sw $t1, 0($t2)
        beq $t4, $zero, first
        nop
        sh $t1, 0($t4)
        srl $t5, $t1, 16
        b linked
        sb $t5, 2($t4)
first:
        sw $t1, 4($t2)
linked:
        addiu $t1, $t1, 16
        b loop
        addiu $a0, $a0, -1
done:
        sw $t1, 0($t0)
        jr $ra
        li $v0, 0x77
)",
                       record.cursorCell, record.listCell);
}

// A routine that calls the probe and returns, or never returns when a1 is not zero.
constexpr const char* kCallsTheProbe = R"(
        .set noreorder
        addiu $sp, $sp, -8
        sw $ra, 4($sp)
        jal 0x80010500
        nop
spin:
        bne $a1, $zero, spin
        nop
        lw $ra, 4($sp)
        addiu $sp, $sp, 8
        jr $ra
        nop
)";

// The last member, the generator of random calls, is null because LaterTitle makes its calls
// itself.
GuestTwin standIns(std::string_view name, std::uint32_t address, std::span<const TwinPiece> pieces) {
    return {name, address, psx::hle::NativeReturn::Void, pieces, nullptr};
}

// The title's machine with its draw natives bound and the stand-ins in its image, a session, and
// the Game's widescreen face with the crop window open.
struct LaterTitle {
    // The screen is built from core(), which reads machine, so machine must already exist. The
    // session and the screen are attached to the core before the title's natives are installed.
    explicit LaterTitle(const GuestTwin& twin, void (*install)(psx::Core&)) : machine(twin), screen(core()) {
        psx::Core& c = core();
        c.gte = std::make_unique<psx::Gte>(&c);
        c.titleSession = &session;
        c.titleMachine = &screen;
        // A crop of 3/4 makes the crop window valid. Tests that need it closed reset the latch to
        // its default.
        screen.latch.cropNumerator = 3;
        screen.latch.cropDenominator = 4;
        install(c);
        // The probe runs in the middle of a wrapped routine and records the depth pair in force at
        // that moment, which cannot be read after the call because the native puts the old pair
        // back. The lambda keeps `this`, so the object must not be copied or moved.
        psx::hle::installOverride(
            c, kProbe, "test-probe",
            [this](psx::Core& probed) {
                const psx::Gte& gte = static_cast<const psx::Gte&>(*probed.gte);
                seen.push_back({gte.depthScale, gte.depthOffset});
            },
            psx::hle::NativeReturn::Void);
        machine.prepare({});
        // The cells of both titles are filled, so one fixture serves either title. The list cell
        // gets the address of the block, while the tail and head inside the block are left for the
        // tests to set.
        poke(orvik2::facts::kDrawLayout.extraBinCell, kBlock);
        poke(orvik3::facts::kDrawLayout.extraBinCell, kBlock);
        poke(orvik2::facts::kDrawLayout.cursorCell, kPackets);
        poke(orvik3::facts::kDrawLayout.cursorCell, kPackets);
    }
    // The screen is destroyed before the machine that holds the core, so the core's pointers to
    // the screen and the session are cleared first.
    ~LaterTitle() {
        core().titleMachine = nullptr;
        core().titleSession = nullptr;
    }
    psx::Core& core() { return machine.core(); }
    void poke(std::uint32_t address, std::uint32_t value) {
        core().write32(address, value, psx::InvalidationSource::Debugger);
    }
    std::uint32_t peek(std::uint32_t address) { return core().read32(address); }
    // The game's code calls the routine from ra with a0 and a1.
    psx::ExitKind call(std::uint32_t entry, std::uint32_t ra, std::uint32_t a0 = 0, std::uint32_t a1 = 0) {
        // The return address matters as much as the arguments, because some natives choose their
        // behaviour by it. Registers not set here, such as a2, keep what the test wrote before the
        // call.
        psx::Core& c = core();
        c.regs[psx::kRegA0] = a0;
        c.regs[psx::kRegA1] = a1;
        c.regs[psx::kRegSp] = orvik1_twins::kStack;
        c.regs[psx::kRegRa] = ra;
        // The budget is what ends a routine that loops forever. Such a call comes back with an
        // exit kind other than GuestReturn.
        return psx::hle::dispatchGuest(c, entry, {.cycles = 2'000'000, .hostDispatches = 1000}, "test").kind;
    }
    const orvik::PacketLayers& layers() const { return session.packetLayers; }

    // Members are initialised in this order and destroyed in reverse: the session outlives the
    // machine, and the machine outlives the screen built from its core.
    orvik::Session session;
    orvik1_twins::TwinMachine machine;
    render_test::ScreenMachine screen;
    std::vector<std::pair<float, float>> seen;  // the GTE's depth pair at each probe
};

void installTitle2(psx::Core& core) { orvik2::Runtime::installDrawNatives(core); }
void installTitle3(psx::Core& core) { orvik3::Runtime::installDrawNatives(core); }

// The pieces are static because the twin keeps only a span over them. Each routine is assembled
// for the entry at which the title's native is bound, so the native finds a routine to wrap there.
const GuestTwin& title2StandIns() {
    const orvik::LaterTitleDrawFacts& d = orvik2::facts::kDraw;
    static const TwinPiece pieces[] = {
        {"text", d.natives[orvik::kTextRow].entry,
         assembled(textRoutine(d.overlayLink), d.natives[orvik::kTextRow].entry)},
        {"hero", d.heroDepth.native.entry, assembled(kCallsTheProbe, d.heroDepth.native.entry)},
        {"title strings", orvik2::facts::kTitleStrings.native.entry,
         assembled(kCallsTheProbe, orvik2::facts::kTitleStrings.native.entry)},
    };
    static const GuestTwin twin = standIns("title 2", d.natives[orvik::kTextRow].entry, pieces);
    return twin;
}

const GuestTwin& title3StandIns() {
    const orvik::LaterTitleDrawFacts& d = orvik3::facts::kDraw;
    static const TwinPiece pieces[] = {
        {"hero", d.heroDepth.native.entry, assembled(kCallsTheProbe, d.heroDepth.native.entry)},
    };
    static const GuestTwin twin = standIns("title 3", d.heroDepth.native.entry, pieces);
    return twin;
}

// ---- overlay link ----

TEST(OverlayLinkNative, LinksThePacketAndLeavesTheRoutinesRegisters) {
    // The twin has no routine at the overlay link's entry, so the native does the linking itself.
    // That is why the test also checks the registers it leaves behind.
    LaterTitle m(title2StandIns(), installTitle2);
    const std::uint32_t entry = orvik2::facts::kDraw.overlayLink.native.entry;
    constexpr std::uint32_t kA = 0x80140000, kB = 0x80140040;
    m.poke(kA, 0x05FFFFFF);
    // Marker values make the register checks meaningful: $v0 must keep 0x1234, while $at must lose
    // 0x5555 and hold the old tail, which is 0 for an empty list.
    m.core().regs[psx::kRegV0] = 0x1234;
    m.core().regs[psx::kRegAt] = 0x5555;

    ASSERT_EQ(m.call(entry, 0x8004D710, kA), psx::ExitKind::GuestReturn);
    EXPECT_EQ(m.peek(kBlock), kA) << "the tail";
    EXPECT_EQ(m.peek(kBlock + 4), kA) << "an empty list's head";
    EXPECT_EQ(m.peek(kA), 0x05FFFFFFu) << "the packet itself is not written";
    EXPECT_EQ(m.core().regs[psx::kRegV1], kBlock);
    EXPECT_EQ(m.core().regs[psx::kRegAt], 0u) << "the old tail";
    EXPECT_EQ(m.core().regs[psx::kRegA0], kA) << "no tail, a0 as it was";
    EXPECT_EQ(m.core().regs[psx::kRegV0], 0x1234u);

    // The list now has a tail, so kA's link is filled in: the low 24 bits of 0x80140040 replace
    // the end mark and the length byte 05 stays, which gives 0x05140040. $a0 is left as 0x80140040
    // >> 16, or 0x8014.
    ASSERT_EQ(m.call(entry, 0x8004D794, kB), psx::ExitKind::GuestReturn);
    EXPECT_EQ(m.peek(kBlock), kB);
    EXPECT_EQ(m.peek(kBlock + 4), kA) << "the head stays";
    EXPECT_EQ(m.peek(kA), 0x05140040u) << "only the old tail's 24-bit link names the packet";
    EXPECT_EQ(m.core().regs[psx::kRegAt], kA);
    EXPECT_EQ(m.core().regs[psx::kRegA0], kB >> 16);
    EXPECT_TRUE(m.layers().collectingCrop().empty()) << "both calls came from known return addresses";
}

TEST(OverlayLinkNative, PacketsFromOtherCallersAreCropPacketsWhileTheCropWindowIsValid) {
    for (const bool cropWindow : {true, false}) {
        LaterTitle m(title3StandIns(), installTitle3);
        if (!cropWindow) m.screen.latch = {};
        const orvik::OverlayLinkRecord& link = orvik3::facts::kDraw.overlayLink;
        // The first return address is one the native knows, so its packet is not collected. The
        // second lies 8 bytes further and is unknown, so its packet is collected under the low 24
        // bits of its address, 0x140040.
        ASSERT_EQ(m.call(link.native.entry, 0x80020068, 0x80140000), psx::ExitKind::GuestReturn);
        ASSERT_EQ(m.call(link.native.entry, 0x80020070, 0x80140040), psx::ExitKind::GuestReturn);
        EXPECT_EQ(m.layers().collectingCrop(),
                  cropWindow ? std::vector<std::uint32_t>{0x140040} : std::vector<std::uint32_t>{})
            << cropWindow;
    }
}

// ---- text routines ----

TEST(TextRoutineNative, ThePacketsTheRoutineLinksAreCropPacketsAndGlyphs) {
    const std::uint32_t entry = orvik2::facts::kDraw.natives[orvik::kTextRow].entry;
    for (const bool cropWindow : {true, false}) {
        LaterTitle m(title2StandIns(), installTitle2);
        if (!cropWindow) m.screen.latch = {};
        ASSERT_EQ(m.call(entry, 0x80050000, 3), psx::ExitKind::GuestReturn);
        // Three packets of 16 bytes from 0x80130000 give these keys, each the low 24 bits of a
        // packet address. The glyph layer receives them with or without a crop window, and the
        // crop list only while the window is valid.
        const std::vector<std::uint32_t> keys{0x130000, 0x130010, 0x130020};
        EXPECT_EQ(m.layers().collectingGlyphs(0), keys);
        EXPECT_EQ(m.layers().collectingCrop(), cropWindow ? keys : std::vector<std::uint32_t>{});
        EXPECT_EQ(m.core().regs[psx::kRegV0], 0x77u) << "the routine's own result";
        EXPECT_EQ(m.peek(orvik2::facts::kDrawLayout.cursorCell), kPackets + 48);
    }
}

TEST(TextRoutineNative, ARoutineThatLinksNothingCollectsNothing) {
    LaterTitle m(title2StandIns(), installTitle2);
    // With a0 = 0 the tail is the same before and after the routine. The native must not take a
    // tail that was already there for a new packet.
    m.poke(kBlock, 0x80140000);  // a tail from earlier in the frame
    ASSERT_EQ(m.call(orvik2::facts::kDraw.natives[orvik::kTextRow].entry, 0x80050000, 0), psx::ExitKind::GuestReturn);
    EXPECT_TRUE(m.layers().collectingGlyphs(0).empty());
    EXPECT_TRUE(m.layers().collectingCrop().empty());
}

// Besides what it tells the layers, the native leaves the machine as the routine does.
TEST(TextRoutineNative, LeavesTheMachineAsTheRoutineDoes) {
    static const TwinPiece pieces[] = {{"text", 0x8004A374, assembled(textRoutine(orvik2::facts::kDraw.overlayLink),
                                                                       0x8004A374)}};
    static const GuestTwin routine{"orvik2-text", 0x8004A374, psx::hle::NativeReturn::Void, pieces,
                                   [](std::uint32_t index, std::mt19937& random) -> orvik1_twins::TwinCall {
                                       // The first two calls are fixed so that zero packets and
                                       // one packet are always covered, and later ones take 0 to
                                       // 7. Every third call, starting with index 1, begins with
                                       // an empty list. Index 0 is thus no packets behind a tail,
                                       // and index 1 is one packet into an empty list.
                                       const std::uint32_t count = index < 2 ? index : random() % 8;
                                       const std::uint32_t tail = index % 3 == 1 ? 0 : 0x80140000;
                                       return {std::format("{} packets behind tail 0x{:08X}", count, tail),
                                               {{psx::kRegA0, count}},
                                               {{0x80067000, kBlock},
                                                {0x80067030, kPackets},
                                                {kBlock, tail},
                                                {kBlock + 4, tail},
                                                {0x80140000, 0x04FFFFFF}}};
                                   }};
    // Static, so that it outlives the set-up made from it and every machine of the comparison.
    static orvik::Session session;
    const orvik1_twins::TwinSetUp setUp = orvik1_twins::withTitleSession(session);
    orvik1_twins::expectTwinMatches(routine, [](psx::Core& core, std::uint32_t) { installTitle2(core); }, 64, 3,
                                    setUp);
}

// ---- hero depth ----

TEST(HeroDepthNative, TheRoutineRunsWithTheHerosDepthSlotAndThePairComesBack) {
    // One call of the hero routine: the two words that decide the depth pair, the pair the probe
    // must see, and whether the routine comes back.
    struct Case {
        const char* what;
        std::uint32_t flagWord;  // the word at hero + 44
        std::int8_t slot;        // the byte at hero + 30
        std::pair<float, float> inside;
        bool returns = true;
    };
    // Inside the routine the scale is 0.25 and the offset is the signed slot times 32: 2 gives 64
    // and -3 gives -96. A set flag word gives a zero pair whatever the slot is.
    const Case cases[] = {
        {"slot 2", 0, 2, {0.25f, 64.0f}},
        {"slot -3", 0, -3, {0.25f, -96.0f}},
        {"a set word at +44", 1, 2, {0.0f, 0.0f}},
        {"a routine that never returns", 0, 2, {0.25f, 64.0f}, false},
    };
    for (const Case& c : cases) {
        LaterTitle m(title2StandIns(), installTitle2);
        m.poke(kHeroRecord2 + 44, c.flagWord);
        m.core().write8(kHeroRecord2 + 30, static_cast<std::uint8_t>(c.slot), psx::InvalidationSource::Debugger);
        psx::Gte& gte = static_cast<psx::Gte&>(*m.core().gte);
        // The values before the call differ from each pair expected inside, so a pair that was not
        // replaced or not put back shows up.
        gte.depthScale = 0.5f;
        gte.depthOffset = 7.0f;
        // A nonzero a1 makes the routine spin after it has called the probe. The inside pair is
        // therefore still recorded, and the checks below show that the old pair comes back even
        // when the budget ends the call.
        const psx::ExitKind exit = m.call(orvik2::facts::kDraw.heroDepth.native.entry, 0x8001EB3C, 0, c.returns ? 0 : 1);
        EXPECT_EQ(exit == psx::ExitKind::GuestReturn, c.returns) << c.what;
        EXPECT_EQ(m.seen, (std::vector{c.inside})) << c.what << ": 0x8001EB3C is no listed caller of title 2";
        EXPECT_EQ(gte.depthScale, 0.5f) << c.what;
        EXPECT_EQ(gte.depthOffset, 7.0f) << c.what;
    }
}

TEST(HeroDepthNative, Title3sListedCallerDrawsTheHeroWithoutDepthScaling) {
    LaterTitle m(title3StandIns(), installTitle3);
    m.core().write8(0x80070328 + 30, 2, psx::InvalidationSource::Debugger);
    const std::uint32_t entry = orvik3::facts::kDraw.heroDepth.native.entry;
    // Both calls use slot 2 and differ only in the return address. The listed caller gets the zero
    // pair, and the address 8 bytes further gets the usual 0.25 and 2 * 32 = 64.
    ASSERT_EQ(m.call(entry, 0x8001EB3C), psx::ExitKind::GuestReturn);
    ASSERT_EQ(m.call(entry, 0x8001EB44), psx::ExitKind::GuestReturn);
    EXPECT_EQ(m.seen, (std::vector<std::pair<float, float>>{{0.0f, 0.0f}, {0.25f, 64.0f}}));
}

// ---- title strings ----

TEST(TitleStringsNative, StringsSixtyToSeventyFourAreGlyphsOfTheThirdLayer) {
    LaterTitle m(title2StandIns(), installTitle2);
    // Equal digests are what bind the native. Without this step the calls below would run the bare
    // routine and collect nothing.
    ASSERT_EQ(orvik2::installTitleStrings(m.core(), std::string(64, 'a'), std::string(64, 'a')), std::nullopt);
    const std::uint32_t entry = orvik2::facts::kTitleStrings.native.entry;
    // Both edges of the range are tried from either side: 60 and 74 are collected, 59 and 75 are
    // not.
    for (const std::uint32_t n : {59u, 60u, 74u, 75u}) {
        // A separate cursor for each string shows which call made a key. For 60 the cursor is
        // 0x80133C00 and the key 0x133C0C, so the glyph lies 12 bytes past the cursor. For 74 it
        // is 0x134A00 + 12 = 0x134A0C.
        m.poke(orvik2::facts::kDrawLayout.cursorCell, kPackets + 0x100 * n);
        m.core().regs[psx::kRegA2] = n;
        ASSERT_EQ(m.call(entry, 0x80050000), psx::ExitKind::GuestReturn) << n;
    }
    EXPECT_EQ(m.seen.size(), 4u) << "the routine ran every time";
    EXPECT_EQ(m.layers().collectingGlyphs(2), (std::vector<std::uint32_t>{0x133C0C, 0x134A0C}));
}

TEST(TitleStringsNative, OnlyThePublishedOverlayOfTheExpectedDigestBindsTheNative) {
    LaterTitle m(title2StandIns(), installTitle2);
    // Null covers two cases: no image holds the entry, or the image has no override there. The
    // tests need this lookup because installTitleStrings also returns nullopt when it binds
    // nothing.
    const psx::hle::OverrideRecord* (*bound)(psx::Core&) = [](psx::Core& core) {
        const auto image = core.codeImages().find(orvik2::facts::kTitleStrings.native.entry);
        return image ? psx::hle::overrideRegistryOf(core)->find({*image, orvik2::facts::kTitleStrings.native.entry})
                     : nullptr;
    };
    // The synthetic overlay's own bytes give its digest, as the published landing does.
    std::vector<std::uint8_t> bytes(0x100);
    m.core().readBlock(orvik2::facts::kTitleStrings.native.entry, bytes);
    const std::string digest = psx::host::sha256_hex(psx::host::sha256_digest(bytes));
    // The altered lengths show that the whole digest must match. A comparison that stopped after
    // the expected 64 characters would accept the longer one.
    std::string longer = digest + "0";
    std::string shorter = digest.substr(1);
    for (const std::string& other : {shorter, longer, std::string(64, '0')})
        EXPECT_EQ(orvik2::installTitleStrings(m.core(), other, digest), std::nullopt);
    EXPECT_EQ(bound(m.core()), nullptr) << "another image's digest";

    for (int publish = 0; publish < 2; ++publish)
        EXPECT_EQ(orvik2::installTitleStrings(m.core(), digest, ""), std::nullopt);
    EXPECT_EQ(bound(m.core()), nullptr) << "a digest this build does not know binds nothing";
    // The process says so once, whatever its machines publish; a fresh process shows it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts a new process that runs this test again up to this statement, so
    // what the parent has already logged does not count. A plain fork would inherit the state in
    // which the message was already given. The exit code must be 0 and the message must appear
    // exactly once, however often the overlay is published.
    EXPECT_EXIT(
        {
            for (int publish = 0; publish < 3; ++publish) (void)orvik2::installTitleStrings(m.core(), digest, "");
            std::exit(0);
        },
        testing::ExitedWithCode(0), testing::Truly([](const std::string& err) {
            return machine_test::countOf(err, "[boot] the SHA-256 of Orvik 2's title-strings overlay is not known "
                                              "to this build") == 1;
        }));

    EXPECT_EQ(orvik2::installTitleStrings(m.core(), digest, digest), std::nullopt);
    // ASSERT, because the next line reads through the pointer.
    ASSERT_NE(bound(m.core()), nullptr);
    EXPECT_EQ(bound(m.core())->name, "orvik2-title-strings");
    // The same image again: the address is taken, which is answered, not fatal.
    const std::string log = machine_test::captureLog("", [&] {
        EXPECT_EQ(orvik2::installTitleStrings(m.core(), digest, digest),
                  "cannot install 'orvik2-title-strings' at 0x80079878");
    });
}

}  // namespace
