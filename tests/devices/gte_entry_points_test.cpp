/*
 * Exercises Gte from outside: register reads and writes, commands, the floating-point companions
 * of projected vertices, snapshots, and the GtePort interface an executor uses. The usual path is
 * to load control and data registers, execute a projection, and read the result through
 * projected(). Machines share one selection, seen through gte::current(): using a Gte selects its
 * context, and release gives it up. The last test runs the same commands down two routes and
 * demands identical state.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>

#include "devices/gte/gte.hpp"

namespace psx {
namespace {

constexpr std::uint32_t kSf = 1u << 19;

class CountingObserver : public GteProjectionObserver {
public:
    void onGte() override { ++calls; }
    int calls = 0;
};

class GteEntryPoints : public ::testing::Test {
protected:
    // Gives up the selection before the fixture's Gte is destroyed, so gte::current() is not left
    // on its context.
    void TearDown() override { gte.release(); }

    // H 0x1000, identity rotation, offset (160, 120): vertex n at (160 + 10(n+1), 120), depth 0x1000.
    void loadTriangle() {
        for (std::uint32_t n : {0u, 2u, 4u}) gte.writeControl(n, 0);
        // Registers 0, 2 and 4 hold the diagonal of the rotation in their low halves; the other
        // elements are still zero from construction.
        gte.writeControl(0, 0x1000);
        gte.writeControl(2, 0x1000);
        gte.writeControl(4, 0x1000);
        // The screen offsets are 16.16 fixed point, hence the shift.
        gte.writeControl(24, 160u << 16);
        gte.writeControl(25, 120u << 16);
        gte.writeControl(26, 0x1000);
        for (std::uint32_t n = 0; n < 3; ++n) {
            // The even register packs X low and Y high, so Y is 0; the odd one holds Z. Z equals
            // H, so the perspective factor is 1 and X reaches the screen unscaled.
            gte.writeData(2 * n, 10 * (n + 1));
            gte.writeData(2 * n + 1, 0x1000);
        }
    }

    Gte gte{nullptr};
};

TEST_F(GteEntryPoints, ConstructionStartsFromZeroWithUnitDepthScale) {
    EXPECT_EQ(gte.owner, nullptr);
    EXPECT_EQ(gte.depthScale, 1.0f);
    EXPECT_EQ(gte.depthOffset, 0.0f);
    EXPECT_EQ(gte.adjustActive, 0u);
    EXPECT_EQ(gte.readControl(26), 0u);
}

TEST_F(GteEntryPoints, ReadingTheScreenFifoAsAWordAborts) {
    EXPECT_DEATH(gte.readData(13),
                 "data register 13 read as a word; a projected vertex is read through Gte::projected");
    // Numbers wrap at 32, so 46 is treated as register 14 and aborts too.
    EXPECT_DEATH(gte.readData(32 + 14), "data register 14 read as a word");
}

TEST_F(GteEntryPoints, RtptLeavesProjectedVerticesWithCompanions) {
    loadTriangle();
    CountingObserver observer;
    gte.setProjectionObserver(&observer);
    gte.execute(0x30 | kSf);
    EXPECT_EQ(observer.calls, 1) << "once, after the third vertex";
    const ProjectedVertex v = gte.projected(1);
    // Slot 1 is the second vertex: 160 + 20 = 180 in the low half, 120 in the high half.
    EXPECT_EQ(v.screenXY, 180u | 120u << 16);
    EXPECT_EQ(v.x, 180.0f);
    EXPECT_EQ(v.y, 120.0f);
    EXPECT_EQ(v.depth, 4096.0f);
    gte.execute(0x01 | kSf);
    EXPECT_EQ(observer.calls, 2);
    gte.execute(0x00 | kSf);
    EXPECT_EQ(observer.calls, 2) << "the other encoding of RTPS does not notify";
    // The observer is a local that dies before the fixture's Gte, so it is detached first.
    gte.setProjectionObserver(nullptr);
}

TEST_F(GteEntryPoints, ScreenFifoWritesDeriveWholePixelCompanions) {
    loadTriangle();
    gte.execute(0x30 | kSf);
    // A write to register 15 pushes the FIFO. The companions take 11-bit signed halves: 0x400
    // reads as -1024 and 0x7FF as -1. No projection stands behind the value, so its depth is 0.
    gte.writeData(15, 0x07FF0400);
    const ProjectedVertex newest = gte.projected(2);
    EXPECT_EQ(newest.x, -1024.0f);
    EXPECT_EQ(newest.y, -1.0f);
    EXPECT_EQ(newest.depth, 0.0f);
    EXPECT_EQ(gte.projected(1).x, 190.0f) << "the older entries moved down one place";
    EXPECT_EQ(gte.projected(0).x, 180.0f);

    // A write to register 12 replaces its slot without shifting. 0x7FE gives -2 in the companion,
    // while the stored word keeps its bits as written.
    gte.writeData(12, (5u << 16) | 0x7FE);
    EXPECT_EQ(gte.projected(0).x, -2.0f);
    EXPECT_EQ(gte.projected(0).y, 5.0f);
    EXPECT_EQ(gte.projected(0).screenXY, (5u << 16) | 0x7FE);
}

TEST_F(GteEntryPoints, DepthIsScaledOffsetAndNeverNegative) {
    gte.depthScale = 0.25f;
    gte.depthOffset = 8;
    // 100 × 0.25 - 8 = 17, while 20 × 0.25 - 8 = -3 is raised to 0.
    gte.context.precise[0].depth = 100;
    gte.context.precise[1].depth = 20;
    EXPECT_EQ(gte.projected(0).depth, 17.0f);
    EXPECT_EQ(gte.projected(1).depth, 0.0f);
}

TEST_F(GteEntryPoints, Control7CompanionAdjustsUntilTrzIsWritten) {
    gte.context.precise[0] = {.x = 1, .y = 2, .depth = 100, .bias = 0.5f, .tag = 3};
    // Copied as raw bytes below, so the order and width of these fields are the layout
    // setControl7Companion expects: three floats, then two words.
    struct {
        float scale = 0.5f, offset = 10, bias = 1.0f;
        std::uint32_t tag = 77, active = 1;
    } companion;
    std::array<std::uint8_t, GtePort::kCompanionBytes> bytes{};
    std::memcpy(bytes.data(), &companion, bytes.size());
    gte.setControl7Companion(bytes);
    const ProjectedVertex adjusted = gte.projected(0);
    // 100 × 0.5 - 10 = 40. The two biases add up to 1.5, and the companion's tag takes the place
    // of the vertex's own 3.
    EXPECT_EQ(adjusted.depth, 40.0f);
    EXPECT_EQ(adjusted.depthOffset, 1.5f);
    // The tag travels as the bit pattern of a float, so it is cast back and not converted.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(adjusted.extra), 77u);

    gte.writeControl(6, 123);
    EXPECT_EQ(gte.adjustActive, 1u) << "other control registers leave the adjust";
    gte.writeControl(7, 123);
    EXPECT_EQ(gte.adjustActive, 0u);
    EXPECT_EQ(gte.adjustScale, 0.0f);
    EXPECT_EQ(gte.adjustTag, 0u);
    // The adjust is applied on reading and leaves the stored vertex alone, so its own depth and
    // tag come back once it is cleared.
    const ProjectedVertex plain = gte.projected(0);
    EXPECT_EQ(plain.depth, 100.0f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(plain.extra), 3u);
}

TEST_F(GteEntryPoints, EachMachineSelectsItsOwnRegisterFile) {
    Gte other{nullptr};
    gte.writeControl(5, 111);
    other.writeControl(5, 222);
    EXPECT_EQ(gte.readControl(5), 111u);
    EXPECT_EQ(other.readControl(5), 222u);
    // The read just above was on the other machine, which left that one selected.
    EXPECT_EQ(&gte::current(), &other.context);
    gte.release();
    EXPECT_EQ(&gte::current(), &other.context) << "release leaves another machine's selection";
    other.release();
    EXPECT_NE(&gte::current(), &other.context);
}

TEST_F(GteEntryPoints, SnapshotCarriesRegistersCompanionsAndAdjustButNotDepthScale) {
    loadTriangle();
    gte.execute(0x30 | kSf);
    gte.adjustActive = 1;
    gte.adjustTag = 9;
    GteSnapshot saved;
    gte.saveState(saved);
    // Data registers fill the first 32 places and control registers follow, so control register 26
    // is at 58.
    EXPECT_EQ(saved.registers[32 + 26], 0x1000u);
    // Goes through the register array because readData(14) would abort.
    EXPECT_EQ(saved.registers[14], gte.dataRegisters()[14]);

    Gte copy{nullptr};
    // Set before the restore, to show that restoring leaves the receiver's own scale in place.
    copy.depthScale = 2;
    copy.restoreState(saved);
    EXPECT_EQ(copy.dataRegisters(), gte.dataRegisters());
    EXPECT_EQ(copy.controlRegisters(), gte.controlRegisters());
    EXPECT_EQ(copy.projected(2).x, gte.projected(2).x);
    EXPECT_EQ(copy.adjustTag, 9u);
    EXPECT_EQ(copy.depthScale, 2.0f);
}

TEST_F(GteEntryPoints, ExecutorPortMovesRegistersAndTheLastFlag) {
    GtePort& port = gte;
    port.makeCurrent();
    // Writes through the port's reference reach the same registers readData uses; there is no
    // separate copy to flush.
    port.dataRegisters()[6] = 0x01020304;
    EXPECT_EQ(gte.readData(6), 0x01020304u);
    port.setLastFlag(0x1234);
    EXPECT_EQ(gte.context.FLAGS, 0x1234u);
    port.resetScreenCompanion(1, 3.0f, 4.0f);
    EXPECT_EQ(gte.projected(1).x, 3.0f);
    EXPECT_EQ(gte.projected(1).depth, 0.0f);
}

// The recompiler's register file as a slice might hand it over: a screen-XY slot and the
// translation moved outside the GTE, SXYP holding what a data move left there and FLAG stale.
rec::GuestRegisters movedRegisterFile(Gte& gte) {
    rec::GuestRegisters registers{};
    registers.cp2d = gte.dataRegisters();
    registers.cp2c = gte.controlRegisters();
    // Disagrees with the companion the earlier projection left for slot 1: its low half, 0x7F0, is
    // -16 as an 11-bit signed number.
    registers.cp2d[13] = (7u << 16) | 0x7F0;
    registers.cp2d[15] = 0xDEADBEEF;
    registers.cp2d[8] = 0x0800;
    registers.cp2d[9] = 0x7FFF;
    registers.cp2d[6] = 0x20406080;
    registers.cp2c[5] = 0x7FFFFFF0;  // far enough to overflow a sum
    registers.cp2c[31] = 0x80001000;
    return registers;
}

void expectSameGte(const Gte& a, const Gte& b) {
    EXPECT_EQ(a.context.regs, b.context.regs);
    EXPECT_EQ(a.context.FLAGS, b.context.FLAGS);
    for (std::uint32_t slot = 0; slot < 3; ++slot) {
        const ProjectedVertex va = a.projected(slot), vb = b.projected(slot);
        // Compares bits, not values: a tag stored in a float may form a NaN, which would never
        // equal itself.
        EXPECT_EQ(std::memcmp(&va, &vb, sizeof va), 0) << "companion of slot " << slot;
    }
}

TEST_F(GteEntryPoints, CommandOnTheRecompilersRegistersMatchesTheMovesAroundIt) {
    loadTriangle();
    gte.execute(0x30 | kSf);
    // Taken after a projection, so both machines start with filled screen slots and companions.
    GteSnapshot start;
    gte.saveState(start);
    for (std::uint32_t number = 0; number < 64; ++number) {
        // Runs a number without option bits, then with the shift and lm bits, then with the shift
        // and bits 13 and 14 set.
        for (const std::uint32_t command : {number, number | kSf | (1u << 10), number | kSf | 0x6000}) {
            SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << command);
            Gte direct{nullptr};
            Gte moved{nullptr};
            direct.restoreState(start);
            moved.restoreState(start);
            CountingObserver directSeen, movedSeen;
            direct.setProjectionObserver(&directSeen);
            moved.setProjectionObserver(&movedSeen);
            rec::GuestRegisters directFile = movedRegisterFile(direct);
            rec::GuestRegisters movedFile = movedRegisterFile(moved);

            direct.executeOn(command, directFile);
            EXPECT_EQ(&gte::current(), &direct.context) << "a command leaves its GTE selected";
            // The qualified name bypasses virtual dispatch, so this machine runs GtePort's general
            // version while the other runs whatever Gte provides.
            moved.GtePort::executeOn(command, movedFile);

            EXPECT_EQ(directFile.cp2d, movedFile.cp2d);
            EXPECT_EQ(directFile.cp2c, movedFile.cp2c);
            expectSameGte(direct, moved);
            // Results alone would not show a missed or doubled notification, so the counts are
            // compared too.
            EXPECT_EQ(directSeen.calls, movedSeen.calls);
            direct.release();
            moved.release();
        }
    }
}

}  // namespace
}  // namespace psx
