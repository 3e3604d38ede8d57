// Where code is written by changing the protection of its pages, and those pages cannot be made
// executable again (a hardened kernel, an exhausted mapping count), the recompiler says so and
// refuses to enter compiled code, instead of jumping into pages that cannot run. With twin views
// of the code arena, compiling changes no protection at all. Both are made real in child
// processes whose system calls are filtered.

#if defined(__linux__) && defined(__x86_64__)

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <format>
#include <string>

#include "tests/recompiler/recompiler_fixture.hpp"

namespace psx::testing {
namespace {

// From here on this process may not make memory readable and executable with mprotect, or, with
// `any`, not change the protection of memory at all.
bool refuseProtectionChanges(bool any) {
    const sock_filter toExecutable = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PROT_READ | PROT_EXEC, 0, 1);
    const sock_filter always = BPF_JUMP(BPF_JMP | BPF_JA, 0, 0, 0);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mprotect, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        any ? always : toExecutable,
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

[[noreturn]] void failWith(const char* reason) {
    std::fprintf(stderr, "FAILED: %s\n", reason);
    std::_Exit(1);
}

class CodeProtectionDeathTest : public RecompilerTest {};

TEST_F(CodeProtectionDeathTest, CodeThatCannotBeMadeExecutableAgainIsNeverEntered) {
    GTEST_FLAG_SET(death_test_style, "fast");
    recreateWithCodeArena(kDefaultCodeArenaBytes, emit::CodeMapping::ProtectionChanges);
    differential = false;  // the child ends before any comparison
    constexpr std::uint32_t kLater = kCode + 0x100;
    loadAsm("addiu $t0, $t0, 1\n syscall");
    loadAsm("addiu $t1, $t1, 1\n syscall", kLater);
    run();
    ASSERT_EQ(reg(kT0), 1u);
    ASSERT_NE(block(kCode)->code, nullptr);
    EXPECT_EXIT(
        {
            if (!refuseProtectionChanges(false)) failWith("no system call filter");
            recompilerResetCycleCount(state, 0);
            // The new block's pages stay writable after its code is written: nothing runs.
            if (recompilerExecute(state, kLater, 1000000) != kLater) failWith("the run did not end before the block");
            if (flags() != EXIT_NOMEM) failWith("the run did not end with EXIT_NOMEM");
            if (reg(kT1) != 0) failWith("the block ran in the interpreter");
            // Code compiled before may share those pages: it is not entered either.
            if (recompilerExecute(state, kCode, 1000000) != kCode) failWith("the older block was entered");
            if (flags() != EXIT_NOMEM || reg(kT0) != 1) failWith("the older block ran");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "ERROR: Generated code could not be made executable again; no compiled code runs from now on\n"
        "(.|\n)*ERROR: Generated code is no longer executable: refusing to run from PC 0x80010000\n");
}

// A thousand blocks of their own, each adding 1 to t0, compiled and run while the system refuses
// every protection change: with twin views all of them compile, so none needed a system call of
// that kind; where writes change protection, none compiles and the interpreter runs them all.
TEST_F(CodeProtectionDeathTest, CompilingWithTwinViewsChangesNoProtection) {
    GTEST_FLAG_SET(death_test_style, "fast");
    constexpr int kBlocks = 1000;
    std::string chain;
    for (int i = 0; i < kBlocks; ++i)
        chain += std::format("b{}: addiu $t0, $t0, 1\n j b{}\n nop\n .space 0x10\n", i, i + 1);
    chain += std::format("b{}: syscall\n", kBlocks);
    for (const emit::CodeMapping mapping : {emit::CodeMapping::TwinViews, emit::CodeMapping::ProtectionChanges}) {
        const bool twin = mapping == emit::CodeMapping::TwinViews;
        SCOPED_TRACE(twin ? "twin views" : "protection changes");
        recreateWithCodeArena(kDefaultCodeArenaBytes, mapping);
        ASSERT_EQ(codeArena()->mapping(), mapping);
        differential = false;  // the child ends before any comparison
        loadAsm(chain);
        EXPECT_EXIT(
            {
                if (!refuseProtectionChanges(true)) failWith("no system call filter");
                const std::uint64_t before = counters().compiledBlocks;
                run(kCode, 100000000);
                if (reg(kT0) != kBlocks || flags() != EXIT_SYSCALL) failWith("the chain did not run to its end");
                const std::uint64_t compiled = counters().compiledBlocks - before;
                if (twin && compiled < kBlocks) failWith("some blocks were not compiled");
                if (!twin && compiled != 0) failWith("blocks were compiled without changing protection");
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace psx::testing

#endif
