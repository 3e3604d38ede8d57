#pragma once
// The one region that holds all generated code, with the code pool over it. Code is written only
// through patch(), and no page is ever writable and executable at once. Where the system can map
// one memory object twice, code is written through a writable view of the region while it runs
// from the executable one, and writing needs no system call; elsewhere patch() makes the pages it
// touches writable, and not executable, for the duration of the write. All generated code runs
// on the thread that writes it, so no code runs from a page while it is being patched.

#include <cstddef>
#include <memory>

#include "platform/executable_memory.hpp"
#include "recompiler/code_memory/code_pool.hpp"

namespace psx::rec::emit {

enum class CodeMapping {
    TwinViews,          // a writable view beside the executable one; protection changes where there is none
    ProtectionChanges,  // one view, made writable around every write
};

class CodeArena {
public:
    // An arena of at least `size` bytes; none when the system refuses the mapping.
    static std::unique_ptr<CodeArena> create(std::size_t size, CodeMapping mapping = CodeMapping::TwinViews);
    ~CodeArena();
    CodeArena(const CodeArena&) = delete;
    CodeArena& operator=(const CodeArena&) = delete;

    CodePool& pool() { return *pool_; }
    // The executable view: every address the pool hands out, the code runs and jumps to.
    const std::byte* begin() const { return base_; }
    std::size_t size() const { return size_; }
    bool contains(const void* start, std::size_t size) const;
    CodeMapping mapping() const { return writable_ ? CodeMapping::TwinViews : CodeMapping::ProtectionChanges; }
    // The writable view, at the same offsets as begin(); none without twin views.
    const std::byte* writableBegin() const { return writable_; }

    // Runs write(bytes), where bytes are those of [destination, destination + size) as they can
    // be written; destination is an address of the executable view, and anything that depends on
    // where the code runs (relative jumps and calls) is computed from it, never from bytes. False,
    // without running it, when the range is outside the arena, its protection cannot be changed
    // or the arena is damaged. False too when its pages cannot be made executable again: the
    // arena is then damaged for good, since code on those pages can no longer run.
    template <typename Write>
    bool patch(void* destination, std::size_t size, Write&& write) {
        if (damaged_ || !contains(destination, size)) return false;
        auto* const at = static_cast<std::byte*>(destination);
        if (writable_) {
            write(writable_ + (at - base_));
            return true;
        }
        if (!platform::set_region_writable(destination, size, true)) return false;
        write(at);
        damaged_ = !platform::set_region_writable(destination, size, false);
        return !damaged_;
    }

    // Some pages could not be made executable again after a patch. Code on them cannot run, and
    // which code that is the arena does not know: only code on pages that no patch touched since
    // it was written (pages of its own) may still be entered. Never so with twin views.
    bool damaged() const { return damaged_; }

private:
    CodeArena(std::byte* base, std::byte* writable, std::size_t size, std::unique_ptr<CodePool> pool);

    std::byte* base_;
    std::byte* writable_;  // none when writes change the protection of base_'s pages
    std::size_t size_;
    std::unique_ptr<CodePool> pool_;
    bool damaged_ = false;
};

}  // namespace psx::rec::emit
