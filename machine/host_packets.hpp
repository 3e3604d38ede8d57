#pragma once
// GPU packets that native code adds to a game's ordering table, or puts in place of a node's
// words, without writing a byte of guest RAM. An edit names a table (the head the game hands to
// GPU DMA) and a node of it, and is applied while that table is walked into the GPU: inserts are
// sent before or after the node's words, a replacement is sent instead of them, a move shifts
// the node's vertices sideways. The first walk of its table uses an edit up.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "machine/device_ports.hpp"

namespace psx {

class Core;

inline constexpr std::uint32_t kHostPacketNodeMask = 0x1FFFFC;
inline constexpr std::size_t kMaxHostInserts = 32768;
inline constexpr std::size_t kMaxHostReplacements = 32768;
inline constexpr std::size_t kMaxHostWords = 294912;
inline constexpr std::size_t kMaxHostMoves = 8192;

class HostPackets {
public:
    static constexpr std::uint8_t kBefore = 0;
    static constexpr std::uint8_t kAfter = 1;

    struct EditRecord {
        std::uint32_t table = 0;  // both masked to a main-RAM word address
        std::uint32_t node = 0;
        std::uint32_t wordIndex = 0;  // first word in the pool
        std::uint32_t wordCount = 0;
        std::uint32_t tag = 0;  // inserts: the companions' tag when sent; replacements 0
        std::uint8_t side = kBefore;
        std::uint8_t consumed = 0;
        bool operator==(const EditRecord&) const = default;
    };

    struct MoveRecord {
        std::uint32_t table = 0;
        std::uint32_t node = 0;
        std::int32_t delta = 0;  // pixels added to x
        std::uint8_t consumed = 0;
        bool operator==(const MoveRecord&) const = default;
    };

    // What a state file carries: the five lists. The pool's companions run beside its words;
    // a companion counts only when its present flag is set.
    struct Lists {
        std::vector<EditRecord> inserts;
        std::vector<EditRecord> replacements;
        std::vector<std::uint32_t> words;
        std::vector<Gp0Companion> companions;
        std::vector<MoveRecord> moves;
        bool operator==(const Lists&) const = default;
    };

    struct Mark {
        std::size_t inserts = 0, replacements = 0, moves = 0, words = 0;
        std::size_t insertFloor = 0, replacementFloor = 0, moveFloor = 0;
    };

    // Producers. A refusal (inside a walk, or at a limit) is a broken invariant and aborts.
    void insert(Core& core, std::uint32_t table, std::uint32_t node, std::span<const std::uint32_t> words,
                std::span<const Gp0Companion> companions, std::uint32_t tag, std::uint8_t side);
    void insertBefore(Core& core, std::uint32_t table, std::uint32_t node, std::span<const std::uint32_t> words);
    void insertAfter(Core& core, std::uint32_t table, std::uint32_t node, std::span<const std::uint32_t> words,
                     std::span<const Gp0Companion> companions, std::uint32_t tag);
    void replace(Core& core, std::uint32_t table, std::uint32_t node, std::span<const std::uint32_t> words);
    void move(Core& core, std::uint32_t table, std::uint32_t node, std::int32_t delta);
    // Removes the table's edits at or above the floors.
    void forgetTable(std::uint32_t table);

    // A redraw scope: edits made before the mark are invisible inside it, and restore cuts away
    // what was made after it.
    Mark mark();
    void restore(const Mark& mark);

    // Readers of one table. prepareWalk does nothing when the table is already prepared.
    void prepareWalk(std::uint32_t table);
    // The first prepared insert whose (node, side) is not below the given one (node masked);
    // callers read on while node and side match.
    std::size_t firstInsertAt(std::uint32_t node, std::uint8_t side) const;
    std::size_t preparedInsertCount() const { return preparedInserts_.size(); }
    const EditRecord& preparedInsert(std::size_t position) const { return lists_.inserts[preparedInserts_[position]]; }
    std::span<const std::uint32_t> wordsOf(const EditRecord& record) const;
    std::span<const Gp0Companion> companionsOf(const EditRecord& record) const;
    // The latest prepared replacement of the node (any segment); empty when none.
    std::span<const std::uint32_t> replacementOf(std::uint32_t node) const;
    // The sum of the node's prepared moves.
    std::int32_t moveDeltaOf(std::uint32_t node) const;
    // Whether the prepared table holds any edit of the node: a walk asks this of every node, and
    // most have none, so the answer is one bit and spares it the searches of the others.
    bool hasPreparedEdit(std::uint32_t node) const {
        const std::uint32_t word = (node & kHostPacketNodeMask) >> 2;
        return !preparedNodes_.empty() && ((preparedNodes_[word >> 6] >> (word & 63)) & 1) != 0;
    }

    // The walk of one table: start, the inserts of each node and side, end.
    void dropConsumed(std::uint32_t table);
    void emitInserts(GpuPort& gpu, std::uint32_t node, std::uint8_t side);
    void endWalk(Core& core);

    const Lists& lists() const { return lists_; }
    // Takes over lists a state load found sound; floors, the prepared walk and the walk flags
    // start afresh.
    void adopt(Lists&& lists);

private:
    [[noreturn]] void refuse(Core& core, const std::string& what, std::uint32_t table, std::uint32_t node) const;
    void appendWords(std::span<const std::uint32_t> words, std::span<const Gp0Companion> companions);
    void compactPool();
    void markPreparedNodes();

    Lists lists_;
    std::vector<std::uint32_t> preparedInserts_;
    std::vector<MoveRecord> preparedMoves_;
    std::vector<std::uint32_t> preparedReplacements_;
    // One bit per main-RAM word: set for the nodes of the prepared edits. Sized on the first walk
    // with edits and kept, so that warm walks do not allocate.
    std::vector<std::uint64_t> preparedNodes_;
    bool preparedNodesClear_ = true;
    std::uint32_t preparedTable_ = 0;
    bool prepared_ = false;
    std::size_t insertFloor_ = 0, replacementFloor_ = 0, moveFloor_ = 0;
    std::size_t pending_ = 0;
    bool insideWalk_ = false;
};

}  // namespace psx
