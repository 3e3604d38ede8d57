#pragma once
// Old bytes of host memory saved while a redraw scope is open, so that closing the scope puts
// guest RAM and the vertex shadow back as they were. Spans that a level declares kept survive
// its rollback; a store is left alone for good only when every open level keeps it.
//
// Guest storage (the covered span) is saved in whole 32-byte lines, each line once per level: a
// line's stamp equals the level's stamp once the level saved it, so that later stores into it,
// compiled code's among them, need save nothing. A saved line's rollback restores its bytes
// outside the level's kept spans.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace psx::cpu {

class RamUndoLog {
public:
    // Opens a level with a fresh stamp: what is saved from now on is undone by the matching pop.
    void push();
    // Told of every span a rollback writes back, so that what was built from the rolled-back
    // bytes (recompiled code) can be dropped.
    class RestoreObserver {
    public:
        virtual ~RestoreObserver() = default;
        virtual void restored(const std::uint8_t* host, std::uint32_t length) = 0;
    };

    // Closes the newest level: restores, newest first, every span it saved and does not keep;
    // the kept saves pass to the level below. Closing the outermost level empties the log.
    void pop(RestoreObserver* observer = nullptr);

    static constexpr std::uint32_t kLineShift = 5;
    static constexpr std::uint32_t kLineBytes = 1u << kLineShift;

    // Saves [base, base + bytes) in lines from now on, base standing for line 0; no level may be
    // open. Its line stamps start at 0, which no level has.
    void coverLines(std::uint8_t* base, std::size_t bytes);
    // One stamp per line of the covered span; none while nothing is covered.
    const std::uint32_t* lineStamps() const { return lineStamps_.get(); }
    // Where the current stamp lives, for code that compares line stamps against it.
    const std::uint32_t* stampWord() const { return &stamp_; }
    // Whether any open level declared a kept span.
    bool keepsAny() const { return !kept_.empty(); }

    bool levelOpen() const { return !levels_.empty(); }
    std::size_t levelCount() const { return levels_.size(); }
    // Different for every level ever opened; 0 while none is open.
    std::uint32_t stamp() const { return stamp_; }

    // Saves the old bytes of [host, host + length) before a store. True when every open level
    // keeps the span, so the store survives every rollback. With no level open nothing can undo
    // the store, and an empty span has nothing to undo: nothing is saved.
    bool save(void* host, std::uint32_t length);
    // Declares [host, host + length) kept by the newest level; nothing while no level is open.
    void keep(const void* host, std::size_t length);
    // Declares the bits of `mask` in *word kept by the newest level: its rollback restores the
    // word's other bits only, and the level below may still undo the kept ones.
    void keepBits(const std::uint64_t* word, std::uint64_t mask);
    // Level (0 = outermost) keeps nothing from now on: its rollback undoes its kept spans too.
    void dropKept(std::size_t level);
    // Whether level (0 = outermost) keeps all of [begin, end).
    bool isKept(std::size_t level, const void* begin, const void* end);
    // Drops every saved span that lies inside [host, host + length): no rollback brings those
    // bytes back.
    void forget(const void* host, std::size_t length);

    // Memory that saved spans may still point into, released once the outermost level has
    // closed (at once while none is open), so that rollbacks never write into freed memory.
    using Held = std::unique_ptr<void, void (*)(void*)>;
    void releaseWhenClosed(Held memory);

private:
    struct Entry {
        std::uint8_t* host;
        std::uint32_t length;
        std::size_t offset;  // into bytes_
        bool lines;          // whole lines: the level's kept spans keep their bytes of it
    };
    // Host addresses as integers: the spans lie in unrelated allocations.
    struct Interval {
        std::uintptr_t begin, end;
    };
    struct KeptBits {
        std::uintptr_t word;
        std::uint64_t mask;
    };
    struct Level {
        std::size_t entryCount, byteCount, keptCount, keptBitsCount;  // sizes at opening
        std::uint32_t previousStamp;
        bool sorted;  // its kept intervals are sorted and merged
        bool keeps;   // clear: its kept intervals count for nothing
    };

    bool isKept(std::size_t level, const Entry& entry);
    // Whether any byte of [begin, end) lies in a span the level keeps.
    bool keepsAnyOf(std::size_t level, std::uintptr_t begin, std::uintptr_t end);
    // Whether the level's rollback leaves the entry (or, for lines, some of it) as it is now.
    bool keepsSomeOf(std::size_t level, const Entry& entry);
    void append(std::uint8_t* host, std::uint32_t length, bool lines);
    // Saves every line of [host, host + length) that this level has not saved yet.
    void saveLines(std::uint8_t* host, std::uint32_t length);
    void restore(std::size_t level, const Entry& entry, RestoreObserver* observer);
    void restoreSpan(std::uint8_t* host, const std::uint8_t* saved, std::size_t length, RestoreObserver* observer);
    bool covers(const std::uint8_t* host, std::uint32_t length) const;
    // The bits of entry's word that the level keeps; 0 for an entry that is no whole word.
    std::uint64_t keptBitsOf(std::size_t level, const Entry& entry) const;
    void checkLevel(std::size_t level) const;
    std::size_t keptEnd(std::size_t level) const;
    void sortKept(std::size_t level);

    std::vector<Entry> entries_;
    std::vector<std::uint8_t> bytes_;
    std::vector<Interval> kept_;
    std::vector<KeptBits> keptBits_;
    std::vector<Level> levels_;
    std::vector<Held> held_;
    std::uint8_t* linesBase_ = nullptr;
    std::size_t linesBytes_ = 0;
    std::unique_ptr<std::uint32_t[]> lineStamps_;
    std::size_t lineCount_ = 0;
    std::uint32_t stamp_ = 0;
    std::uint32_t lastStamp_ = 0;
};

}  // namespace psx::cpu
