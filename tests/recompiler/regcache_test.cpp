// The register cache, checked through the code it emits: each test compiles a short sequence
// with the cache over a state record, runs it, and looks at the record and the returned value.

#include "recompiler/regcache.hpp"

#include "recompiler/code_memory/memory_manager.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tests/recompiler/emit_fixture.hpp"

namespace {

using namespace emit_test;
using psx::rec::EMU_HI;
using psx::rec::EMU_LO;
using psx::rec::EMU_LOAD_TEMP;
using psx::rec::EMU_PC_WORD;
using psx::rec::RecompilerState;
using psx::rec::RegisterCache;
using psx::rec::regcache::Priority;
using psx::rec::regcache::WANT_SEXT;
using psx::rec::regcache::WANT_ZEXT;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr std::uint8_t kAnyExtension = 0;

class RegCache : public EmitFixture {
protected:
    RegCache() : state_(std::make_unique<RecompilerState>()), cache_(RegisterCache::create()) {
        for (u32 n = 0; n < 34; ++n) gpr(n) = 0x1000 + n;
    }
    ~RegCache() override { RegisterCache::destroy(cache_); }

    u32& gpr(u32 n) { return state_->registers.gpr[n]; }

    // Compiles body into a function that receives the state pointer in V6, runs it once, and
    // answers the value of the operand body returned.
    u64 run(const std::function<Operand(RegisterCache&, Generator&)>& body) {
        Generator g;
        g.enterFrame(0);
        g.getArgument(kStatePointer, 0);
        cache_->begin(g);
        const Operand result = body(*cache_, g);
        g.ret(result);
        const Function f{emit(g)};
        EXPECT_NE(f, nullptr);
        if (f == nullptr) return 0;
        return f(reinterpret_cast<u64>(state_.get()), 0, 0, 0);
    }

    std::unique_ptr<RecompilerState> state_;
    RegisterCache* cache_;
};

// A value with bit 31 set, so that sign and zero extension differ.
constexpr u32 kHigh = 0x80000001;
constexpr u64 kSigned = 0xFFFFFFFF80000001;

TEST_F(RegCache, InputLoadsTheStateWordWithTheRequestedExtension) {
    struct Case {
        std::uint8_t first;   // request of the load
        std::uint8_t second;  // request of a later opcode, answered by a fix-up in place
        u64 expected;
    };
    const Case cases[] = {
        {kAnyExtension, kAnyExtension, kSigned},
        {WANT_SEXT, WANT_SEXT, kSigned},
        {WANT_ZEXT, WANT_ZEXT, kHigh},
        {WANT_SEXT | WANT_ZEXT, WANT_SEXT | WANT_ZEXT, kHigh},
        {WANT_ZEXT, WANT_SEXT, kSigned},
        {WANT_SEXT, WANT_ZEXT, kHigh},
        {WANT_ZEXT, WANT_SEXT | WANT_ZEXT, kHigh},
    };
    for (const Case& c : cases) {
        gpr(5) = kHigh;
        const u64 value = run([&](RegisterCache& cache, Generator&) -> Operand {
            cache.acquireInput(5, c.first);
            cache.releaseAll();
            const Reg reg = *cache.acquireInput(5, c.second);
            cache.releaseAll();
            return reg;
        });
        EXPECT_EQ(value, c.expected) << int(c.first) << "," << int(c.second);
        EXPECT_EQ(cache_->inputExtension(V0), c.expected == kSigned ? WANT_SEXT : WANT_ZEXT);
    }
}

// A cached register is not read again from the record: a value stored behind the cache's back
// stays unseen until the entry is unloaded.
TEST_F(RegCache, RegistersAreLoadedOnceUntilUnloaded) {
    const u64 seen = run([&](RegisterCache& cache, Generator& g) -> Operand {
        const Reg first = *cache.acquireInput(2, kAnyExtension);
        EXPECT_EQ(*cache.acquireInput(2, kAnyExtension), first);  // twice in one opcode
        cache.releaseAll();
        const Reg scratch = *cache.acquireTemp();
        g.move(scratch, 999);
        g.store(Size::Word, at(kStatePointer, 2 * 4), scratch);
        cache.releaseAll();
        const Reg again = *cache.acquireInput(2, kAnyExtension);
        EXPECT_EQ(again, first);
        const Reg sum = *cache.acquireOutput(7, kAnyExtension);
        g.add(sum, again, 0, Width::W32);
        cache.releaseAll();
        cache.writeBackIfCached(2, true);
        const Reg reloaded = *cache.acquireInput(2, kAnyExtension);
        cache.releaseAll();
        cache.writeBackAll();
        return reloaded;
    });
    EXPECT_EQ(gpr(7), 0x1002u);
    EXPECT_EQ(seen, 999u);
}

TEST_F(RegCache, ArithmeticInCachedRegistersIsWrittenBackOnce) {
    gpr(2) = 40;
    gpr(3) = 2;
    run([&](RegisterCache& cache, Generator& g) -> Operand {
        const Reg a = *cache.acquireInput(2, WANT_SEXT);
        const Reg b = *cache.acquireInput(3, WANT_SEXT);
        const Reg d = *cache.acquireOutput(1, WANT_SEXT);
        g.add(d, a, b, Width::W32);
        g.signExtend(Size::Word, d, d);
        cache.releaseAll();
        EXPECT_TRUE(cache.hasDirty());
        EXPECT_EQ(cache.entry(d).priority, Priority::Modified);
        EXPECT_EQ(cache.entry(a).priority, Priority::Clean);
        cache.writeBackAll();
        EXPECT_FALSE(cache.hasDirty());
        EXPECT_EQ(cache.entry(d).priority, Priority::Clean);
        // A clean entry is not stored again: this value must not reach the record.
        g.move(d, 7);
        cache.writeBackAll();
        return 0;
    });
    EXPECT_EQ(gpr(1), 42u);
    EXPECT_EQ(gpr(2), 40u);
    EXPECT_EQ(gpr(3), 2u);
}

TEST_F(RegCache, GeneralRegisterZeroReadsZeroAndIsNeverStored) {
    gpr(0) = 0xBAD;  // never loaded, never overwritten
    const u64 zero = run([&](RegisterCache& cache, Generator& g) -> Operand {
        const Reg in = *cache.acquireInput(0, WANT_SEXT);
        EXPECT_EQ(cache.entry(in).priority, Priority::GuestZero);
        cache.releaseAll();
        const Reg out = *cache.acquireOutput(0, kAnyExtension);
        g.move(out, 77);
        cache.releaseAll();
        EXPECT_FALSE(cache.hasDirty());
        cache.writeBackAll();
        const Reg again = *cache.acquireInput(0, kAnyExtension);
        cache.releaseAll();
        return again;
    });
    EXPECT_EQ(zero, 0u);
    EXPECT_EQ(gpr(0), 0xBADu);
}

TEST_F(RegCache, LoHiAndLoadTemporaryLiveAtTheirWords) {
    const u32 registers[] = {EMU_LO, EMU_HI, EMU_LOAD_TEMP};
    run([&](RegisterCache& cache, Generator& g) -> Operand {
        for (const u32 n : registers) {
            const Reg out = *cache.acquireOutput(n, kAnyExtension);
            g.move(out, 0x5000 + n);
            cache.releaseAll();
        }
        cache.writeBackAll();
        return 0;
    });
    EXPECT_EQ(state_->registers.gpr[32], 0x5000u + 32);
    EXPECT_EQ(state_->registers.gpr[33], 0x5000u + 33);
    EXPECT_EQ(state_->tempReg, 0x5000u + EMU_LOAD_TEMP);
}

TEST_F(RegCache, AllocationOrderPutsRegistersLowAndTemporariesHigh) {
    run([&](RegisterCache& cache, Generator&) -> Operand {
        const Reg temporaries[] = {R2, R1, V5, V4, V3, V2, V1, V0};
        for (const Reg expected : temporaries) EXPECT_EQ(cache.acquireTemp(), expected);
        cache.releaseAll();
        cache.forgetAll();
        const Reg registers[] = {V0, V1, V2, V3, V4, V5, R1, R2};
        for (u32 n = 0; n < 8; ++n) EXPECT_EQ(cache.acquireInput(n + 1, kAnyExtension), registers[n]);
        cache.releaseAll();
        return 0;
    });
}

// With every entry dirty, the next register takes the first of them, which is stored first.
TEST_F(RegCache, FullCacheSpillsTheFirstLowestPriorityEntry) {
    gpr(9) = 0x99;
    const u64 value = run([&](RegisterCache& cache, Generator& g) -> Operand {
        for (u32 n = 1; n <= 8; ++n) {
            const Reg out = *cache.acquireOutput(n, kAnyExtension);
            g.move(out, 10 * n);
            cache.releaseAll();
        }
        const Reg spilled = *cache.acquireInput(9, kAnyExtension);
        EXPECT_EQ(spilled, V0);
        cache.releaseAll();
        return spilled;
    });
    EXPECT_EQ(value, 0x99u);
    EXPECT_EQ(gpr(1), 10u);
    for (u32 n = 2; n <= 8; ++n) EXPECT_EQ(gpr(n), 0x1000 + n) << n;
}

// A clean copy is cheaper to give up than a dirty one, and a free entry is taken before either.
TEST_F(RegCache, SpillPrefersFreeThenCleanEntries) {
    run([&](RegisterCache& cache, Generator&) -> Operand {
        for (u32 n = 1; n <= 8; ++n) {
            if (n % 2 == 0)
                cache.acquireOutput(n, kAnyExtension);
            else
                cache.acquireInput(n, kAnyExtension);
        }
        cache.releaseAll();
        cache.discardIfCached(6);  // V5
        EXPECT_EQ(cache.acquireInput(20, kAnyExtension), V5);
        EXPECT_EQ(cache.acquireInput(21, kAnyExtension), V0);  // r1, clean
        EXPECT_EQ(cache.acquireTemp(), R1);                    // r7, the last clean one
        cache.releaseAll();
        return 0;
    });
}

TEST_F(RegCache, NoFreeEntryFailsWithAnError) {
    run([&](RegisterCache& cache, Generator&) -> Operand {
        for (u32 n = 1; n <= 8; ++n) EXPECT_TRUE(cache.acquireInput(n, kAnyExtension));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(cache.acquireTemp());
        EXPECT_FALSE(cache.acquireInput(9, kAnyExtension));
        EXPECT_FALSE(cache.acquireOutput(9, kAnyExtension));
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_NE(errors.find("No more registers! Abandon ship!"), std::string::npos) << errors;
        EXPECT_TRUE(cache.acquireInput(3, kAnyExtension));  // already mapped: still served
        cache.releaseAll();
        return 0;
    });
}

TEST_F(RegCache, ConstantsAreReusedWithoutNewCode) {
    Generator g;
    cache_->begin(g);
    const Reg first = *cache_->acquireConstant(0x12345678);
    cache_->releaseAll();
    const std::size_t size = g.codeSize();
    EXPECT_EQ(cache_->acquireConstant(0x12345678), first);
    EXPECT_EQ(g.codeSize(), size);
    cache_->releaseAll();
    EXPECT_NE(cache_->acquireConstant(0x9999), first);
    cache_->releaseAll();
    // Free entries go first; then the older constant is taken as a temporary and forgotten.
    for (int i = 0; i < 6; ++i) cache_->acquireTemp();
    EXPECT_EQ(cache_->acquireTemp(), first);
    cache_->releaseAll();
    cache_->acquireConstant(0x12345678);
    EXPECT_GT(g.codeSize(), size);
}

TEST_F(RegCache, SnapshotRestoreReturnsEveryEntry) {
    Generator g;
    cache_->begin(g);
    cache_->acquireInput(3, WANT_ZEXT);
    cache_->acquireOutput(4, WANT_SEXT);
    cache_->acquireConstant(0xABC);
    cache_->releaseAll();
    cache_->setNextPcRegister(3);
    const auto saved = cache_->snapshot();
    cache_->writeBackAll();
    cache_->forgetAll();
    cache_->acquireTemp();
    cache_->restore(saved);
    EXPECT_EQ(cache_->snapshot(), saved);
    EXPECT_TRUE(cache_->hasDirty());
}

TEST_F(RegCache, DiscardDropsAndUnloadStores) {
    run([&](RegisterCache& cache, Generator& g) -> Operand {
        for (const u32 n : {3u, 4u, 5u}) {
            g.move(*cache.acquireOutput(n, kAnyExtension), 0x300 + n);
            cache.releaseAll();
        }
        cache.discardIfCached(3);
        cache.writeBackIfCached(4, true);
        cache.writeBackIfCached(5, false);
        EXPECT_FALSE(cache.hasDirty());
        EXPECT_EQ(cache.entry(V2).priority, Priority::Clean);  // r5 kept, now clean
        EXPECT_EQ(cache.entry(V1).priority, Priority::Scratch);
        return 0;
    });
    EXPECT_EQ(gpr(3), 0x1003u);
    EXPECT_EQ(gpr(4), 0x304u);
    EXPECT_EQ(gpr(5), 0x305u);
}

TEST_F(RegCache, StoreBackAllStoresButKeepsPriorities) {
    run([&](RegisterCache& cache, Generator& g) -> Operand {
        g.move(*cache.acquireOutput(6, kAnyExtension), 66);
        cache.releaseAll();
        cache.storeBackAll();
        EXPECT_TRUE(cache.hasDirty());
        cache.forgetAll();
        EXPECT_FALSE(cache.hasDirty());
        return 0;
    });
    EXPECT_EQ(gpr(6), 66u);
}

TEST_F(RegCache, RebindMovesAHostRegisterToAnotherGuestRegister) {
    for (const bool discard : {false, true}) {
        gpr(8) = 0x1008;
        gpr(9) = 0x1009;
        run([&](RegisterCache& cache, Generator& g) -> Operand {
            cache.acquireInput(9, kAnyExtension);  // a stale copy of the new register
            const Reg r8 = *cache.acquireOutput(8, kAnyExtension);
            g.move(r8, 0x88);
            cache.releaseAll();
            cache.acquireInput(8, kAnyExtension);
            cache.rebindOutput(r8, 9, discard);
            EXPECT_EQ(cache.entry(r8).priority, discard ? Priority::Modified : Priority::Clean);
            cache.releaseAll();
            EXPECT_EQ(cache.acquireInput(9, kAnyExtension), r8);
            cache.releaseAll();
            cache.writeBackAll();
            return 0;
        });
        EXPECT_EQ(gpr(8), 0x88u) << discard;
        EXPECT_EQ(gpr(9), 0x88u) << discard;
    }
}

// A register whose host register carries the next pc dies in the delay slot: the result goes
// to a register of its own, and V0 still holds the pc.
TEST_F(RegCache, RebindLeavesTheNextPcInV0) {
    gpr(8) = 0x1008;
    const u64 pc = run([&](RegisterCache& cache, Generator& g) -> Operand {
        cache.setNextPcRegister(8);
        const Reg source = *cache.acquireInput(8, kAnyExtension);
        EXPECT_EQ(source, V0);
        const Reg out = *cache.rebindOutput(source, 9, false);
        EXPECT_NE(out, V0);
        g.add(out, out, 0x10, Width::W32);
        cache.releaseAll();
        EXPECT_TRUE(cache.entry(V0).locked);
        cache.writeBackAll();
        return V0;
    });
    EXPECT_EQ(pc, 0x1008u);
    EXPECT_EQ(gpr(9), 0x1018u);
}

// An output's extension lasts until the entry is read by a later opcode that changes it.
TEST_F(RegCache, LaterFixUpOverridesAnEarlierOutputsExtension) {
    const u64 value = run([&](RegisterCache& cache, Generator& g) -> Operand {
        const Reg out = *cache.acquireOutput(1, WANT_ZEXT);
        g.move(out, kHigh);
        cache.releaseAll();
        cache.acquireInput(1, WANT_SEXT);
        cache.releaseAll();
        const Reg in = *cache.acquireInput(1, WANT_ZEXT);
        cache.releaseAll();
        return in;
    });
    EXPECT_EQ(value, kHigh);
}

// Immediates within a signed 16-bit distance of the block's pc are formed from V0 when it holds
// the pc. V0 is given the pc + 1 here, so an add shows in the result and a plain move does not.
TEST_F(RegCache, ImmediatesNearThePcAreFormedFromV0) {
    constexpr u32 kPc = 0x80010000;
    struct Case {
        std::int64_t distance;
        bool fromV0;
    };
    const Case cases[] = {{0, true}, {0x7FFF, true}, {-0x8000, true}, {0x8000, false}, {-0x8001, false}};
    for (const Case& c : cases) {
        const u32 value = static_cast<u32>(kPc + c.distance);
        const u64 result = run([&](RegisterCache& cache, Generator& g) -> Operand {
            g.move(V0, kPc + 1);
            cache.preloadPc();
            const Reg target = *cache.acquireTemp();
            cache.loadImmediate(target, kPc, value);
            cache.releaseAll();
            return target;
        });
        EXPECT_EQ(result, u64{value} + (c.fromV0 ? 1 : 0)) << c.distance;
    }
    Generator g;
    cache_->begin(g);
    cache_->preloadPc();
    cache_->loadImmediate(V0, kPc, kPc);
    EXPECT_EQ(g.codeSize(), 0u);
}

TEST_F(RegCache, NextPcImmediateStoresADirtyV0AndLocksIt) {
    const u64 pc = run([&](RegisterCache& cache, Generator& g) -> Operand {
        const Reg out = *cache.acquireOutput(7, kAnyExtension);
        EXPECT_EQ(out, V0);
        g.move(out, 0x77);
        cache.releaseAll();
        cache.setNextPcImmediate(0x80010000, 0x80020000);
        EXPECT_TRUE(cache.entry(V0).locked);
        EXPECT_EQ(cache.entry(V0).emulated, -1);
        EXPECT_EQ(cache.acquireTemp(), R2);
        EXPECT_EQ(cache.acquireInput(7, kAnyExtension), V1);  // reloaded, not V0
        cache.releaseAll();
        return V0;
    });
    EXPECT_EQ(pc, 0x80020000u);
    EXPECT_EQ(gpr(7), 0x77u);
}

TEST_F(RegCache, NextPcRegisterCarriesTheZeroExtendedValueInV0) {
    enum class Where { InRecord, InOtherEntry, InV0 };
    constexpr u64 kNewSigned = 0xFFFFFFFF80000005;
    for (const Where where : {Where::InRecord, Where::InOtherEntry, Where::InV0}) {
        gpr(4) = kHigh;
        gpr(3) = 0x1003;
        const u64 pc = run([&](RegisterCache& cache, Generator& g) -> Operand {
            if (where == Where::InOtherEntry) {
                cache.acquireInput(3, kAnyExtension);  // takes V0, unloaded for the exit
                const Reg out = *cache.acquireOutput(4, WANT_SEXT);
                g.move(out, kNewSigned);
                cache.releaseAll();
            } else if (where == Where::InV0) {
                cache.acquireInput(4, WANT_SEXT);
                cache.releaseAll();
            }
            cache.setNextPcRegister(4);
            EXPECT_TRUE(cache.entry(V0).locked);
            EXPECT_TRUE(cache.entry(V0).mappedTo(4));
            EXPECT_FALSE(cache.hasDirty());
            EXPECT_EQ(cache.inputExtension(V0), WANT_ZEXT);  // bit 31 is set: not also sign-extended
            EXPECT_EQ(cache.acquireInput(4, kAnyExtension), V0);
            cache.releaseAll();
            return V0;
        });
        const u32 expected = where == Where::InOtherEntry ? static_cast<u32>(kNewSigned) : kHigh;
        EXPECT_EQ(pc, expected) << int(where);
        EXPECT_EQ(gpr(4), expected) << int(where);
    }
}

// The exit value in a locked V0 is kept while a new value of the same register goes elsewhere,
// and that new value is the one written back.
TEST_F(RegCache, OutputToTheNextPcRegisterLeavesV0Alone) {
    const u64 pc = run([&](RegisterCache& cache, Generator& g) -> Operand {
        cache.setNextPcRegister(31);
        const Reg out = *cache.acquireOutput(31, kAnyExtension);
        EXPECT_NE(out, V0);
        g.move(out, 0x1234);
        cache.releaseAll();
        EXPECT_EQ(cache.acquireInput(31, kAnyExtension), out);
        cache.releaseAll();
        cache.writeBackAll();
        return V0;
    });
    EXPECT_EQ(pc, 0x101Fu);
    EXPECT_EQ(gpr(31), 0x1234u);
}

TEST_F(RegCache, CreationIsCountedAsRecompilerMemory) {
    using psx::rec::MemoryKind;
    const u32 before = psx::rec::memoryUsage(MemoryKind::Recompiler);
    RegisterCache* const extra = RegisterCache::create();
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(psx::rec::memoryUsage(MemoryKind::Recompiler), before + sizeof(RegisterCache));
    RegisterCache::destroy(extra);
    EXPECT_EQ(psx::rec::memoryUsage(MemoryKind::Recompiler), before);
}

}  // namespace
