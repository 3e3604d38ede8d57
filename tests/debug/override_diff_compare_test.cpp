// The override differential on routines whose right answer is known: a random program against a
// native that runs the same words on the independent R3000A, then one deliberate fault per row
// that the comparison must catch, and the machine left as the routine alone would leave it.

#include <gtest/gtest.h>

#include <format>
#include <random>

#include "machine/run_stop.hpp"
#include "override_diff_machine.hpp"

namespace {

using namespace override_diff_test;
using psx::ExecutionResult;
using psx::ExitKind;
using psx::InvalidationSource;
using Kind = OverrideDifferential::VerdictKind;

// Runs a small guest routine and a host-side native for it on one DiffMachine, then checks what
// the comparison between the two says and leaves behind. A test loads the routine, arms a tester
// with a lambda as the native, and makes one call. The routine's run is the truth and the native's
// run is measured against it, so a lambda often calls referenceRun for the right answer and then
// spoils one thing. The verdict is read back through the tester's key counters and the logged
// text. The last test compares the whole machine instead, against a second one that never had a
// tester armed.
constexpr std::uint32_t kIMask = 0x1F801074;
constexpr std::uint32_t kSeed = 7;

// The verdict of the one sampled call, as the key's counters and the calls channel tell it.
struct Outcome {
    // Borrowed from the tester's own list, so it is usable only while that tester lives. It stays
    // null unless exactly one key exists after the call, hence the ASSERT_NE before callers
    // dereference it.
    const OverrideDifferential::KeyStats* key = nullptr;
    std::string detail;
};

// Makes the single call under log capture, then cuts the detail out of the line for "call 1: ". A
// missing marker or separator leaves the detail empty while the key is still set, so a test that
// expects an empty detail would not notice a change in the log format.
Outcome callOnce(DiffMachine& m, OverrideDifferential& tester) {
    Outcome outcome;
    const std::string log = machine_test::captureLog("override-diff-calls", [&] { m.call(); });
    if (tester.keys().size() != 1) return outcome;
    outcome.key = &tester.keys()[0];
    const std::string marker = "call 1: ";
    const std::size_t at = log.find(marker);
    if (at == std::string::npos) return outcome;
    const std::size_t dash = log.find(" — ", at);
    const std::size_t end = log.find('\n', dash);
    // The separator is five bytes long, not three: a space, an em dash of three UTF-8 bytes, and a
    // space. The text after it runs to the end of that log line.
    if (dash != std::string::npos) outcome.detail = log.substr(dash + 5, end - dash - 5);
    return outcome;
}

// Works only for a key whose one call was sampled, because it tests the counters for exactly 1.
// Whatever is neither one match nor one mismatch comes out as Incomparable, including a call that
// was not counted at all.
Kind kindOf(const OverrideDifferential::KeyStats& key) {
    if (key.matches == 1) return Kind::Match;
    return key.mismatches == 1 ? Kind::Mismatch : Kind::Incomparable;
}

// The exact detail matters as much as the match count: zero ignored dead-stack bytes means the two
// runs agree below the stack pointer too, so the window hid nothing.
TEST(OverrideDiffCompare, ARandomRoutineAndItsReferenceNativeMatch) {
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(std::format("seed {}", seed));
        DiffMachine m;
        m.loadRandomRoutine(seed);
        OverrideDifferential& tester = m.arm([&](psx::Core& core) { m.referenceRun(core); });
        const Outcome outcome = callOnce(m, tester);
        ASSERT_NE(outcome.key, nullptr);
        EXPECT_EQ(outcome.key->matches, 1u);
        EXPECT_EQ(outcome.detail, "0 side effect(s) replayed, 0 dead-stack byte(s) ignored");
    }
}

// One fault and the verdict it must give. An empty detail skips the general text check; the rows
// concerned have their text or counters checked by name at the end of the loop, some because the
// expected text depends on a computed value.
struct FaultRow {
    const char* name;
    std::function<void(DiffMachine&, psx::Core&)> fault;  // after the right answer
    Kind kind;
    std::string detail;
    std::int64_t deadStack = 8192;
    std::uint32_t sp = 0;  // the entry sp when not 0; the routine then is a bare return
};

std::string word(std::uint32_t value) { return std::format("0x{:08X}", value); }

TEST(OverrideDiffCompare, EachDeliberateFaultOfTheNativeIsReportedAsItShouldBe) {
    // Captures by copy, since the address and value are parameters that are gone by the time the
    // stored fault runs. The same holds for flipBytes.
    const auto ramWord = [](std::uint32_t address, std::uint32_t value) {
        return [=](DiffMachine&, psx::Core& core) { core.write32(address, value, InvalidationSource::MappedStore); };
    };
    // Inverting a byte changes it whatever the routine left there, so exactly count bytes differ
    // and the expected byte totals can be written down in advance.
    const auto flipBytes = [](std::uint32_t address, std::uint32_t count) {
        return [=](DiffMachine&, psx::Core& core) {
            for (std::uint32_t i = 0; i < count; ++i)
                core.write8(address + i, static_cast<std::uint8_t>(core.read8(address + i) ^ 0xFF),
                            InvalidationSource::MappedStore);
        };
    };
    // The dead-stack rows turn on the window running from the entry sp minus deadStack up to sp.
    // With a window of 0x40, eight bytes from sp - 0x44 split into four below it, which are
    // reported, and four inside, which are ignored. With sp at 0x1F800400 and a window of 0x100,
    // the window begins at 0x1F800300, so a change at 0x1F800000 counts. An sp of 0x1F900000 lies
    // in neither memory and gives no window, so even a one-byte change is a mismatch.
    const FaultRow rows[] = {
        {"v1 differs", [](DiffMachine&, psx::Core& core) { core.regs[psx::kRegV1] ^= 0x100; }, Kind::Mismatch, ""},
        {"one extra RAM word", ramWord(kData + 0x200, 0xFFFFFFFF), Kind::Mismatch,
         "first difference ram [0x00100200,0x00100204): original 00000000 native FFFFFFFF (0 register(s), 1 memory "
         "range(s) / 4 byte(s) differ)"},
        {"inside the dead-stack window only", flipBytes(kDataSp - 16, 4), Kind::Match,
         "0 side effect(s) replayed, 4 dead-stack byte(s) ignored"},
        {"straddling the window's lower edge", flipBytes(kDataSp - 0x40 - 4, 8), Kind::Mismatch, "", 0x40},
        {"sp at the scratchpad's top", flipBytes(0x1F8003F0, 4), Kind::Match,
         "0 side effect(s) replayed, 4 dead-stack byte(s) ignored", 8192, 0x1F800400},
        {"below a scratchpad window", flipBytes(0x1F800000, 2), Kind::Mismatch, "", 0x100, 0x1F800400},
        {"sp outside RAM and scratchpad", flipBytes(0x1F8003F0, 1), Kind::Mismatch, "", 8192, 0x1F900000},
        {"gte data register 1 read the same", [](DiffMachine& m, psx::Core&) { m.gte().dataRegisters()[1] = 0x0001FFFF; },
         Kind::Match, "0 side effect(s) replayed, 0 dead-stack byte(s) ignored"},
        {"gte data register 2 differs", [](DiffMachine& m, psx::Core&) { m.gte().dataRegisters()[2] = 0x00010002; },
         Kind::Mismatch,
         "first difference gte data register 2: original 0x00000000 native 0x00010002 (1 register(s), 0 memory "
         "range(s) / 0 byte(s) differ)"},
        {"an extra device write", [](DiffMachine&, psx::Core& core) {
             // The routine touches no device, so its effect log is empty and this write has no
             // partner at index 0. The difference is therefore reported as a log that ended early.
             core.write32(kIMask, 5, InvalidationSource::MappedStore);
         },
         Kind::Mismatch,
         "first difference side effect #0 (logs of 0 and 1 effects): original (none: log ended) native device-write "
         "32-bit @0x1F801074 = 0x00000005 (0 register(s), 0 memory range(s) / 0 byte(s) differ)"},
        {"a BIOS call", [](DiffMachine&, psx::Core& core) {
             // BIOS calls take their function number in register 9 ($t1), which is where the 0x12
             // in the expected reason comes from.
             core.regs[9] = 0x12;
             psx::hle::dispatchBoundary(core, 0xB0);
         },
         Kind::Incomparable, "native path performed bios-call @0x000000B0 function 0x12"},
        {"a posted frame boundary", [](DiffMachine&, psx::Core& core) { psx::postStop(core, ExitKind::FrameBoundary); },
         Kind::Mismatch,
         "first difference exit: original guest-return native frame-boundary at 0x80030000 (0 register(s), 0 memory "
         "range(s) / 0 byte(s) differ)"},
    };
    for (const FaultRow& row : rows) {
        SCOPED_TRACE(row.name);
        DiffMachine m;
        if (row.sp == 0) {
            m.loadRandomRoutine(kSeed);
        } else {
            // A bare return changes no memory, so with a moved sp each differing byte comes from
            // the fault alone.
            m.loadRoutine("jr $ra\nnop\n");
            m.routineEnd = kRoutine;
            m.core.regs[psx::kRegSp] = row.sp;
        }
        // Sets up the two GTE rows and must precede the call, so that both runs start from it.
        // Data register 1 reads back as its low 16 bits sign-extended: the fault's 0x0001FFFF and
        // this 0xFFFFFFFF both read as 0xFFFFFFFF, so the row must match although the stored words
        // differ.
        m.gte().dataRegisters()[1] = 0xFFFFFFFF;
        OverrideDifferential& tester = m.arm(
            [&](psx::Core& core) {
                m.referenceRun(core);
                row.fault(m, core);
            },
            configFor("routine", row.deadStack));
        std::uint32_t v1 = 0;
        // The right v1 depends on the seed, so it is worked out on a separate machine with no
        // tester armed. The row then expects that value for the routine and the same value with
        // bit 8 flipped for the native.
        if (std::string_view(row.name) == "v1 differs") {
            DiffMachine alone;
            alone.loadRandomRoutine(kSeed);
            alone.referenceRun(alone.core);
            v1 = alone.core.regs[psx::kRegV1];
        }
        // Taken before the call, because none of these routines writes the mask: any later change
        // could only have come from the native.
        const std::uint32_t mask = m.hw->interrupts.mask;
        const Outcome outcome = callOnce(m, tester);
        ASSERT_NE(outcome.key, nullptr);
        EXPECT_EQ(kindOf(*outcome.key), row.kind) << outcome.detail;
        EXPECT_EQ(m.hw->interrupts.mask, mask) << "the native's device write was withheld";
        if (!row.detail.empty()) EXPECT_EQ(outcome.detail, row.detail);
        const std::string_view name = row.name;
        if (name == "v1 differs")
            EXPECT_EQ(outcome.detail, std::format("first difference register v1: original {} native {} (1 register(s), "
                                                  "0 memory range(s) / 0 byte(s) differ)",
                                                  word(v1), word(v1 ^ 0x100)));
        if (name == "straddling the window's lower edge") {
            // The report names RAM by its offset within the 2 MiB, without the segment bits, so
            // the expected address is masked the same way.
            const std::uint32_t low = (kDataSp - 0x40 - 4) & 0x1FFFFF;
            EXPECT_TRUE(outcome.detail.starts_with(std::format("first difference ram [0x{:08X},0x{:08X}): ", low, low + 4)))
                << outcome.detail;
            EXPECT_EQ(outcome.key->deadStackBytes, 4u) << "the part inside the window";
            EXPECT_NE(outcome.detail.find("(0 register(s), 1 memory range(s) / 4 byte(s) differ)"), std::string::npos);
        }
        if (name == "below a scratchpad window")
            EXPECT_EQ(outcome.detail, "first difference scratchpad [0x1F800000,0x1F800002): original 0000 native FFFF "
                                      "(0 register(s), 1 memory range(s) / 2 byte(s) differ)");
        if (name == "sp outside RAM and scratchpad") EXPECT_EQ(outcome.key->deadStackBytes, 0u);
        if (name == "a BIOS call") EXPECT_EQ(outcome.key->reasons.begin()->first, row.detail);
    }
}

// Only device accesses enter the effect log. The routine makes two, the read of 0x1F801070 as
// effect #0 and the write of 0x1F801074 as #1; its store to RAM is compared as memory. A native
// must make the same accesses in the same order to match.
TEST(OverrideDiffCompare, AnEffectThatDiffersFromTheRoutinesIsNamedWithBothTexts) {
    DiffMachine m;
    m.loadRoutine(R"(
    lui   $t0, 0x1F80
    lw    $t1, 0x1070($t0)
    li    $t2, 3
    sw    $t2, 0x1074($t0)
    lui   $t3, 0x8010
    jr    $ra
    sw    $t1, 0($t3)
)");
    m.hw->interrupts.stat = 0x25;
    // Captured by reference, so the value is read when the native runs, not when it is armed. The
    // second machine relies on this: 4 is assigned before its call.
    std::uint32_t written = 3;
    OverrideDifferential& tester = m.arm([&](psx::Core& core) {
        const std::uint32_t stat = core.read32(0x1F801070);  // answered from the routine's run
        core.write32(kIMask, written, InvalidationSource::MappedStore);
        core.write32(kData, stat, InvalidationSource::MappedStore);
    });
    Outcome outcome = callOnce(m, tester);
    ASSERT_NE(outcome.key, nullptr);
    EXPECT_EQ(outcome.key->matches, 1u) << outcome.detail;
    EXPECT_EQ(outcome.detail, "2 side effect(s) replayed, 0 dead-stack byte(s) ignored");
    EXPECT_EQ(m.hw->interrupts.mask, 3u) << "the routine's own write stands";

    DiffMachine other;
    other.loadRoutine(R"(
    lui   $t0, 0x1F80
    lw    $t1, 0x1070($t0)
    li    $t2, 3
    sw    $t2, 0x1074($t0)
    lui   $t3, 0x8010
    jr    $ra
    sw    $t1, 0($t3)
)");
    written = 4;
    // Here the RAM store comes before the mask write, the reverse of the first native, and this
    // causes no difference because the store is not in the effect log. Effect #0 agrees, so the
    // report starts at #1.
    OverrideDifferential& second = other.arm([&](psx::Core& core) {
        core.write32(kData, core.read32(0x1F801070), InvalidationSource::MappedStore);
        core.write32(kIMask, written, InvalidationSource::MappedStore);
    });
    outcome = callOnce(other, second);
    ASSERT_NE(outcome.key, nullptr);
    EXPECT_EQ(outcome.detail,
              "first difference side effect #1: original device-write 32-bit @0x1F801074 = 0x00000003 native "
              "device-write 32-bit @0x1F801074 = 0x00000004 (0 register(s), 0 memory range(s) / 0 byte(s) differ)");
}

// Registers are listed before memory. Nine kept entries are thus s0 plus the ranges for i = 0 to
// 7, and the last is at offset 0x1000 + 0x700 = 0x1700. The totals still cover one register and 12
// ranges of four bytes, 48 in all.
TEST(OverrideDiffCompare, MoreThanNineDifferencesKeepNineAndCountThemAll) {
    DiffMachine m;
    m.loadRandomRoutine(kSeed);
    OverrideDifferential& tester = m.arm([&](psx::Core& core) {
        m.referenceRun(core);
        // Steps of 0x100 leave equal bytes between the words, so they stay 12 separate ranges and
        // do not merge into one.
        for (std::uint32_t i = 0; i < 12; ++i)
            core.write32(kData + 0x1000 + 0x100 * i, 0xA5A5A5A5, InvalidationSource::MappedStore);
        core.regs[psx::kRegS0] ^= 1;
    });
    const Outcome outcome = callOnce(m, tester);
    ASSERT_NE(outcome.key, nullptr);
    ASSERT_TRUE(outcome.key->firstMismatch.has_value());
    const OverrideDifferential::Verdict& verdict = *outcome.key->firstMismatch;
    EXPECT_EQ(verdict.first->what, "register s0");
    EXPECT_EQ(verdict.more.size(), 8u);
    EXPECT_EQ(verdict.more.back().what, "ram [0x00101700,0x00101704)");
    EXPECT_EQ(verdict.registersDiffering, 1u);
    EXPECT_EQ(verdict.rangesDiffering, 12u);
    EXPECT_EQ(verdict.bytesDiffering, 48u);
    EXPECT_EQ(machine_test::countOf(outcome.detail, "; ram ["), 8u) << outcome.detail;
    EXPECT_NE(outcome.detail.find("(1 register(s), 12 memory range(s) / 48 byte(s) differ)"), std::string::npos);
}

// Both v0 and v1 are spoiled, and the call still has to match: a native declared Void has neither
// result register compared. With the default return kind, a changed v1 is a mismatch, as the fault
// table shows.
TEST(OverrideDiffCompare, AVoidNativesV0IsNotCompared) {
    DiffMachine m;
    m.loadRandomRoutine(kSeed);
    OverrideDifferential& tester = m.arm(
        [&](psx::Core& core) {
            m.referenceRun(core);
            core.regs[psx::kRegV0] ^= 1;
            core.regs[psx::kRegV1] ^= 1;
        },
        configFor("routine"), psx::hle::NativeReturn::Void);
    const Outcome outcome = callOnce(m, tester);
    ASSERT_NE(outcome.key, nullptr);
    EXPECT_EQ(outcome.key->matches, 1u) << outcome.detail;
}

// Writing i + 1 keeps each byte non-zero. A zero would equal the untouched memory and break the 20
// bytes into shorter ranges.
TEST(OverrideDiffCompare, AHexExcerptShowsSixteenBytesOfALongerRange) {
    DiffMachine m;
    m.loadRandomRoutine(kSeed);
    OverrideDifferential& tester = m.arm([&](psx::Core& core) {
        m.referenceRun(core);
        for (std::uint32_t i = 0; i < 20; ++i)
            core.write8(kData + 0x400 + i, static_cast<std::uint8_t>(i + 1), InvalidationSource::MappedStore);
    });
    const Outcome outcome = callOnce(m, tester);
    EXPECT_EQ(outcome.detail,
              "first difference ram [0x00100400,0x00100414): original 00000000000000000000000000000000... (16 of 20 "
              "bytes shown) native 0102030405060708090A0B0C0D0E0F10... (16 of 20 bytes shown) (0 register(s), 1 memory "
              "range(s) / 20 byte(s) differ)");
}

// What a machine holds, as the property compares it.
struct Held {
    std::array<std::uint32_t, 34> registers{};
    std::vector<std::uint8_t> ram;
    std::array<std::uint8_t, psx::kScratchpadSize> scratchpad{};
    std::array<std::uint32_t, 16> cop0{};
    std::array<std::uint32_t, 64> gte{};
    bool operator==(const Held&) const = default;

    // Copies everything out, so the snapshot does not change when the machine runs on. GTE data
    // registers fill entries 0 to 31 and control registers 32 to 63.
    static Held of(DiffMachine& m) {
        Held held;
        std::copy_n(m.core.regs.begin(), 34, held.registers.begin());
        held.ram.assign(m.core.ram.begin(), m.core.ram.end());
        held.scratchpad = m.core.scratchpad;
        held.cop0 = m.core.cop0;
        std::copy_n(m.gte().dataRegisters().begin(), 32, held.gte.begin());
        std::copy_n(m.gte().controlRegisters().begin(), 32, held.gte.begin() + 32);
        return held;
    }
};

TEST(OverrideDiffCompare, AfterEveryComparisonTheMachineHoldsWhatTheRoutineAloneLeft) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(std::format("seed {}", seed));
        // Seeded from the loop's seed, so a failing seed brings back exactly the same damage.
        std::mt19937 random(seed * 7919);
        // Applied to both machines, since the final comparison means something only if they start
        // alike. Each GTE data register gets its own value, for example 0x05050505 in register 5,
        // so a mixed-up restore would show.
        const auto setUp = [&](DiffMachine& m) {
            m.loadRandomRoutine(seed);
            m.core.cop0[12] = 0x40000000;
            for (std::uint32_t i = 0; i < 32; ++i) m.gte().dataRegisters()[i] = i * 0x01010101;
        };
        DiffMachine alone;
        setUp(alone);
        // The baseline has to end in a plain guest return; otherwise there is no finished state to
        // hold the other machine to, and the test stops here.
        const ExecutionResult expected = alone.core.executor().runUntil(kRoutine, kReturn, {1'000'000, 1'000});
        ASSERT_EQ(expected.kind, ExitKind::GuestReturn);

        DiffMachine m;
        setUp(m);
        // Whatever the native does to registers, memory, COP0, the GTE and the devices.
        OverrideDifferential& tester = m.arm([&](psx::Core& core) {
            m.referenceRun(core);
            const std::uint32_t damage = random() % 40;
            for (std::uint32_t i = 0; i < damage; ++i) {
                switch (random() % 6) {
                    case 0: core.regs[random() % 34] = static_cast<std::uint32_t>(random()); break;
                    // The XOR value lies between 1 and 255, never 0, so each hit really changes
                    // its byte. Writing to the array directly also bypasses the core's store
                    // functions.
                    case 1: core.ram[random() % psx::kRamSize] ^= static_cast<std::uint8_t>(1 + random() % 255); break;
                    case 2: core.ram[(kRoutine & 0x1FFFFF) + random() % 64] ^= 0x40; break;  // its own code
                    case 3: core.scratchpad[random() % psx::kScratchpadSize] ^= 0x11; break;
                    case 4: m.gte().controlRegisters()[random() % 32] = static_cast<std::uint32_t>(random()); break;
                    case 5: core.write32(kIMask, static_cast<std::uint32_t>(random()), InvalidationSource::MappedStore); break;
                }
            }
            core.cop0[12] ^= static_cast<std::uint32_t>(random());
        });
        ExecutionResult result;
        machine_test::captureLog("", [&] { result = m.call(); });
        EXPECT_EQ(result.kind, ExitKind::GuestReturn);
        EXPECT_EQ(result.pc, expected.pc);
        EXPECT_EQ(result.cycles, 0u) << "a compared call costs its caller no cycles, as a native";
        ASSERT_EQ(tester.keys().size(), 1u);
        // Either verdict will do, because the damage count may be 0 and hits may cancel out. What
        // is ruled out is a call that was not compared.
        EXPECT_EQ(tester.keys()[0].matches + tester.keys()[0].mismatches, 1u);
        EXPECT_TRUE(Held::of(m) == Held::of(alone));
        EXPECT_EQ(m.hw->interrupts.mask, alone.hw->interrupts.mask);
    }
}

}  // namespace
