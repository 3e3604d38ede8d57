// When the pages of freshly written code cannot be made executable again (a hardened kernel, an
// exhausted mapping count), the recompiler says so and refuses to enter compiled code, instead of
// jumping into pages that cannot run. The refusal is made real in a child process whose system
// calls are filtered.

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

#include "tests/recompiler/recompiler_fixture.hpp"

namespace psx::testing {
namespace {

// From here on this process may not make memory readable and executable with mprotect.
bool refuseExecutableAgain() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mprotect, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PROT_READ | PROT_EXEC, 0, 1),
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
    differential = false;  // the child ends before any comparison
    constexpr std::uint32_t kLater = kCode + 0x100;
    loadAsm("addiu $t0, $t0, 1\n syscall");
    loadAsm("addiu $t1, $t1, 1\n syscall", kLater);
    run();
    ASSERT_EQ(reg(kT0), 1u);
    ASSERT_NE(block(kCode)->code, nullptr);
    EXPECT_EXIT(
        {
            if (!refuseExecutableAgain()) failWith("no system call filter");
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

}  // namespace
}  // namespace psx::testing

#endif
