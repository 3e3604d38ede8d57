#pragma once
// Builds small functions with the emitter and runs them: each test function takes up to four
// 64-bit arguments and returns one, over one code arena shared by the emitter tests.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "recompiler/emit/call_generated.hpp"
#include "recompiler/emit/code_arena.hpp"
#include "recompiler/emit/generator.hpp"

namespace emit_test {

using namespace psx::rec::emit;

// Generated code taking four 64-bit arguments and returning one.
struct Function {
    const void* code = nullptr;
    bool operator==(std::nullptr_t) const { return code == nullptr; }
    std::uint64_t operator()(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) const {
        return callGenerated<std::uint64_t>(code, a, b, c, d);
    }
};

inline CodeArena& sharedArena() {
    static const std::unique_ptr<CodeArena> arena = CodeArena::create(4 << 20);
    return *arena;
}

class EmitFixture : public ::testing::Test {
protected:
    ~EmitFixture() override {
        for (void* code : emitted_) sharedArena().pool().free(code);
    }

    // Emits what generator holds into the arena; null when emission fails.
    void* emit(Generator& generator) {
        psx::rec::CodePool& pool = sharedArena().pool();
        void* const area = pool.allocate(generator.codeSize());
        if (area == nullptr) return nullptr;
        const auto code = generator.emitInto(sharedArena(), area, generator.codeSize());
        if (!code) {
            pool.free(area);
            return nullptr;
        }
        emitted_.push_back(area);
        return code->code;
    }

    // A framed function: arguments in V1..V4, body, then the value of `result` is returned.
    Function function(const std::function<void(Generator&)>& body, Reg result = V0) {
        Generator generator;
        generator.enterFrame(0);
        const Reg arguments[] = {V1, V2, V3, V4};
        for (std::size_t i = 0; i < 4; ++i) generator.getArgument(arguments[i], i);
        body(generator);
        generator.ret(result);
        return Function{emit(generator)};
    }

    std::vector<void*> emitted_;
};

}  // namespace emit_test
