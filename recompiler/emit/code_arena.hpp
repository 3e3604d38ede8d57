#pragma once
// The one executable region that holds all generated code, with the code pool over it. Code is
// written only through patch(), which makes the pages it touches writable, and not executable,
// for the duration of the write: no page is ever writable and executable at once. All generated
// code runs on the thread that writes it, so no code runs from a page while it is being patched.

#include <cstddef>
#include <memory>

#include "platform/executable_memory.hpp"
#include "recompiler/code_memory/code_pool.hpp"

namespace psx::rec::emit {

class CodeArena {
public:
    // An arena of at least `size` bytes; none when the system refuses the mapping.
    static std::unique_ptr<CodeArena> create(std::size_t size);
    ~CodeArena();
    CodeArena(const CodeArena&) = delete;
    CodeArena& operator=(const CodeArena&) = delete;

    CodePool& pool() { return *pool_; }
    const std::byte* begin() const { return region_.base; }
    std::size_t size() const { return region_.size; }
    bool contains(const void* start, std::size_t size) const;

    // Runs write(destination) with [destination, destination + size) writable; false, without
    // running it, when the range is outside the arena, its protection cannot be changed or the
    // arena is damaged. False too when its pages cannot be made executable again: the arena is
    // then damaged for good, since code on those pages can no longer run.
    template <typename Write>
    bool patch(void* destination, std::size_t size, Write&& write) {
        if (damaged_ || !contains(destination, size) || !platform::set_region_writable(destination, size, true))
            return false;
        write(static_cast<std::byte*>(destination));
        damaged_ = !platform::set_region_writable(destination, size, false);
        return !damaged_;
    }

    // Some pages could not be made executable again after a patch. Code on them cannot run, and
    // which code that is the arena does not know: only code on pages that no patch touched since
    // it was written (pages of its own) may still be entered.
    bool damaged() const { return damaged_; }

private:
    CodeArena(platform::ExecutableRegion region, std::unique_ptr<CodePool> pool);

    platform::ExecutableRegion region_;
    std::unique_ptr<CodePool> pool_;
    bool damaged_ = false;
};

}  // namespace psx::rec::emit
