// Every bit the constant knowledge reports as known, and every bit it reports as a copy of
// bit 31, must hold for every run that reaches that point: the passes rewrite code on the
// strength of these claims. Checked on random straight-line programs with exits, both as
// decoded and as optimized, against the registers the interpreter leaves after each prefix.

#include <format>

#include "recompiler/interpreter/interpreter.hpp"
#include "recompiler/optimizer/optimizer.hpp"
#include "tests/support_mips/random_programs.hpp"
#include "tests/recompiler/recompiler_fixture.hpp"

namespace psx::testing {
namespace {

class ConstantKnowledgeSoundness : public RecompilerTest {
protected:
    std::array<std::uint32_t, 34> initialRegisters{};
    std::vector<std::uint8_t> initialData;
    int checkedPoints = 0;

    void restore() {
        std::copy(initialData.begin(), initialData.end(), host(kData));
        state->registers.gpr = initialRegisters;
        state->exitFlags = 0;
    }

    // Runs the records before index and compares the registers with the table there.
    void checkPrefix(Block& block, std::uint32_t index, const KnowledgeTable& table) {
        restore();
        Block prefix = block;
        prefix.opcodeCount = static_cast<std::uint16_t>(index);
        std::uint32_t pc = emulateBlock(*state, prefix, block.pc);
        if (pc != block.pc + 4 * index || state->exitFlags) return;  // left through a branch
        ++checkedPoints;
        for (std::uint32_t r = 1; r < 32; ++r) {
            std::uint32_t actual = state->registers.gpr[r];
            const ConstantKnowledge& k = table[r];
            EXPECT_EQ(actual & k.known, k.value & k.known) << "register " << r << " before record " << index;
            std::uint32_t copies = (actual >> 31) ? 0xFFFFFFFF : 0;
            EXPECT_EQ(actual & k.sign, copies & k.sign) << "sign bits of register " << r << " before record " << index;
        }
    }

    void checkBlock(Block& block) {
        KnowledgeTable table = initialKnowledge();
        for (std::uint32_t i = 0; i < block.opcodeCount && !HasFailure(); ++i) {
            propagate_constants(block, i, table);
            const opcode_record& previous = block.opcodes[i ? i - 1 : 0];
            bool cutsDelaySlot = i > 0 && takes_delay_slot(previous.word) && !(previous.flags & OPF_SLOT_HOISTED);
            if (i > 0 && !cutsDelaySlot) checkPrefix(block, i, table);
        }
    }
};

TEST_F(ConstantKnowledgeSoundness, ClaimsHoldOnRandomPrograms) {
    ProgramShape shape;
    shape.branches = false;
    shape.loops = false;
    shape.exitBranches = true;
    shape.length = 40;
    for (std::uint32_t seed = 1; seed <= 1000 && !HasFailure(); ++seed) {
        SCOPED_TRACE(std::format("seed {}", seed));
        ProgramGenerator generator(seed);
        load(generator.generate(shape, kCode, kData));
        for (std::uint32_t r = 1; r < 34; ++r) initialRegisters[r] = generator.value();
        initialRegisters[ProgramGenerator::kDataBase] = kData;
        initialRegisters[ProgramGenerator::kStackBase] = kData + ProgramGenerator::kDataBytes / 2;
        initialData.resize(ProgramGenerator::kDataBytes);
        for (std::uint8_t& byte : initialData) byte = static_cast<std::uint8_t>(generator.value());
        for (bool optimized : {false, true}) {
            restore();
            Block* block = decodeBlock(*state, kCode);
            ASSERT_NE(block, nullptr);
            if (optimized) optimize_block(*state, *block);
            checkBlock(*block);
            freeBlock(*state, block);
        }
    }
    EXPECT_GT(checkedPoints, 10000);
}

}  // namespace
}  // namespace psx::testing
