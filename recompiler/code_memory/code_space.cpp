/*
 * Keeps one code arena for the process, counted by live states: acquireCodeArena and
 * releaseCodeArena must be called in pairs, and the two settings take effect when the next arena
 * is created.
 */
#include "recompiler/code_memory/code_space.hpp"

#include <memory>

namespace psx::rec {

namespace {

// Plain process-wide variables: creation and destruction of states are serialised by the caller.
std::unique_ptr<emit::CodeArena> g_arena;
std::size_t g_liveStates = 0;
std::size_t g_arenaBytes = kDefaultCodeArenaBytes;
emit::CodeMapping g_arenaMapping = emit::CodeMapping::TwinViews;

}  // namespace

emit::CodeArena* acquireCodeArena() {
    // A failed creation leaves the count at 0, so the next call tries again.
    if (g_liveStates == 0) {
        g_arena = emit::CodeArena::create(g_arenaBytes, g_arenaMapping);
        if (!g_arena) return nullptr;
    }
    ++g_liveStates;
    return g_arena.get();
}

void releaseCodeArena() {
    // A release without a live state is ignored, which keeps the count from wrapping.
    if (g_liveStates == 0) return;
    if (--g_liveStates == 0) g_arena.reset();
}

emit::CodeArena* codeArena() { return g_arena.get(); }

bool codeArenaDamaged() { return g_arena && g_arena->damaged(); }

void setCodeArenaBytes(std::size_t bytes) { g_arenaBytes = bytes; }

void setCodeArenaMapping(emit::CodeMapping mapping) { g_arenaMapping = mapping; }

}  // namespace psx::rec
