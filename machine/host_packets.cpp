/*
 * Keeps edits recorded against the nodes of a packet table: extra packets before or after a node,
 * replacement words and vertex moves. Recording appends to lists_, with the words of inserts and
 * replacements in one shared pool. A walk starts with dropConsumed, which purges used edits and
 * sorts the rest of one table; emitInserts, replacementOf and moveDeltaOf then look edits up by
 * node, and endWalk aborts if an insert was left unsent. Adding or removing edits, or moving the
 * floors, clears prepared_, so the next prepareWalk sorts anew.
 */
#include "machine/host_packets.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "machine/game_hardware.hpp"
#include "support/log.hpp"

namespace psx {

namespace {

constexpr const char* kChannel = "host-packets";

std::uint64_t fieldsOf(const Core& core) { return core.game != nullptr ? core.game->timing.fieldsElapsed() : 0; }

// Removes, from the floor on, the entries the predicate names, keeping the order of the rest.
template <class T, class Drop>
void eraseFrom(std::vector<T>& list, std::size_t floor, Drop drop) {
    // Entries below the floor were recorded before the latest mark() and stay. With the floor at
    // or past the end there is nothing to remove, and an iterator past the end must not be formed.
    if (floor >= list.size()) return;
    list.erase(std::remove_if(list.begin() + static_cast<std::ptrdiff_t>(floor), list.end(), drop), list.end());
}

}  // namespace

// Does not return, which is why its callers carry on after the check without an else: an edit over
// a limit or inside a walk ends the process instead of being dropped silently.
void HostPackets::refuse(Core& core, const std::string& what, std::uint32_t table, std::uint32_t node) const {
    vantor::log::logf(vantor::log::kError, kChannel,
                      "{} node 0x{:08X} of table 0x{:08X} refused at field {}: {} of {} packets, {} of {} replacements, "
                      "{} of {} words and {} of {} moves held{}",
                      what, node, table, fieldsOf(core), lists_.inserts.size(), kMaxHostInserts,
                      lists_.replacements.size(), kMaxHostReplacements, lists_.words.size(), kMaxHostWords,
                      lists_.moves.size(), kMaxHostMoves, insideWalk_ ? ", inside a walk" : "");
    std::abort();
}

// Adds exactly one companion per word, a blank one where none is present, so that a record's
// wordIndex and wordCount address both pools. The spans must not point into the pools themselves,
// as growing may reallocate them.
void HostPackets::appendWords(std::span<const std::uint32_t> words, std::span<const Gp0Companion> companions) {
    lists_.words.insert(lists_.words.end(), words.begin(), words.end());
    // The pool keeps what a state file carries of a companion: its writer is the edit's tag,
    // given when the word is sent.
    for (std::size_t i = 0; i < words.size(); ++i) {
        Gp0Companion c = i < companions.size() && companions[i].present ? companions[i] : Gp0Companion{};
        c.writerPc = 0;
        lists_.companions.push_back(c);
    }
}

void HostPackets::insert(Core& core, std::uint32_t table, std::uint32_t node, std::span<const std::uint32_t> words,
                         std::span<const Gp0Companion> companions, std::uint32_t tag, std::uint8_t side) {
    // Companions are given for all words or for none. A shorter list has to be caught here,
    // because appendWords would quietly fill the gap with blanks.
    if (!companions.empty() && companions.size() != words.size()) {
        vantor::log::logf(vantor::log::kError, kChannel, "an insert of {} word(s) came with {} companion(s)",
                          words.size(), companions.size());
        std::abort();
    }
    // A record added during a walk would be in neither the sorted indices nor the count in
    // pending_. The word limit is tested on the sum, so an insert that would fit only in part is
    // refused whole.
    if (insideWalk_ || lists_.inserts.size() >= kMaxHostInserts || lists_.words.size() + words.size() > kMaxHostWords)
        refuse(core,
               vantor::log::safe_format("insert of {} word(s) {}", words.size(), side == kBefore ? "before" : "after"),
               table, node);
    // Addresses are stored masked because the lookups mask theirs before comparing. wordIndex is
    // the pool's size at this moment, so the record has to be built before appendWords grows the
    // pool. A side other than kBefore is stored as kAfter, which leaves just two values to sort
    // by.
    lists_.inserts.push_back(EditRecord{.table = table & kHostPacketNodeMask,
                                        .node = node & kHostPacketNodeMask,
                                        .wordIndex = static_cast<std::uint32_t>(lists_.words.size()),
                                        .wordCount = static_cast<std::uint32_t>(words.size()),
                                        .tag = tag,
                                        .side = side == kBefore ? kBefore : kAfter,
                                        .consumed = 0});
    appendWords(words, companions);
    prepared_ = false;
}

void HostPackets::insertBefore(Core& core, std::uint32_t table, std::uint32_t node,
                               std::span<const std::uint32_t> words) {
    insert(core, table, node, words, {}, 0, kBefore);
}

void HostPackets::insertAfter(Core& core, std::uint32_t table, std::uint32_t node,
                              std::span<const std::uint32_t> words, std::span<const Gp0Companion> companions,
                              std::uint32_t tag) {
    insert(core, table, node, words, companions, tag, kAfter);
}

void HostPackets::replace(Core& core, std::uint32_t table, std::uint32_t node, std::span<const std::uint32_t> words) {
    if (insideWalk_ || lists_.replacements.size() >= kMaxHostReplacements ||
        lists_.words.size() + words.size() > kMaxHostWords)
        refuse(core, vantor::log::safe_format("replacement by {} word(s) of", words.size()), table, node);
    lists_.replacements.push_back(EditRecord{.table = table & kHostPacketNodeMask,
                                             .node = node & kHostPacketNodeMask,
                                             .wordIndex = static_cast<std::uint32_t>(lists_.words.size()),
                                             .wordCount = static_cast<std::uint32_t>(words.size())});
    // Replacements carry no companions, but blank ones are still added to keep both pools the same
    // length.
    appendWords(words, {});
    prepared_ = false;
}

void HostPackets::move(Core& core, std::uint32_t table, std::uint32_t node, std::int32_t delta) {
    // A move holds no words, so only the number of moves is limited.
    if (insideWalk_ || lists_.moves.size() >= kMaxHostMoves)
        refuse(core, vantor::log::safe_format("move by {} of", delta), table, node);
    lists_.moves.push_back(MoveRecord{
        .table = table & kHostPacketNodeMask, .node = node & kHostPacketNodeMask, .delta = delta, .consumed = 0});
    prepared_ = false;
}

void HostPackets::forgetTable(std::uint32_t table) {
    const std::uint32_t t = table & kHostPacketNodeMask;
    const auto ofTable = [t](const auto& edit) { return edit.table == t; };
    eraseFrom(lists_.inserts, insertFloor_, ofTable);
    eraseFrom(lists_.replacements, replacementFloor_, ofTable);
    eraseFrom(lists_.moves, moveFloor_, ofTable);
    // The erased records leave holes in the word pool, which have to be closed before new words
    // are appended.
    compactPool();
    prepared_ = false;
}

// Opens a scope by raising the floors to the current sizes, so prepareWalk and eraseFrom skip the
// edits already held. The old floors travel in the returned Mark, which lets scopes nest as long
// as they are restored in reverse order. With 3 inserts held and a floor of 0, the Mark carries 3
// and 0, and the floor becomes 3.
HostPackets::Mark HostPackets::mark() {
    const Mark at{.inserts = lists_.inserts.size(),
                  .replacements = lists_.replacements.size(),
                  .moves = lists_.moves.size(),
                  .words = lists_.words.size(),
                  .insertFloor = insertFloor_,
                  .replacementFloor = replacementFloor_,
                  .moveFloor = moveFloor_};
    insertFloor_ = at.inserts;
    replacementFloor_ = at.replacements;
    moveFloor_ = at.moves;
    prepared_ = false;
    return at;
}

void HostPackets::restore(const Mark& at) {
    // Edits recorded after the mark lie behind the marked ones, so cutting each list to its old
    // size removes just those. The min keeps resize from padding a list that has become shorter
    // since with blank records.
    lists_.inserts.resize(std::min(at.inserts, lists_.inserts.size()));
    lists_.replacements.resize(std::min(at.replacements, lists_.replacements.size()));
    lists_.moves.resize(std::min(at.moves, lists_.moves.size()));
    lists_.words.resize(std::min(at.words, lists_.words.size()));
    lists_.companions.resize(lists_.words.size());
    insertFloor_ = at.insertFloor;
    replacementFloor_ = at.replacementFloor;
    moveFloor_ = at.moveFloor;
    prepared_ = false;
}

void HostPackets::prepareWalk(std::uint32_t table) {
    const std::uint32_t t = table & kHostPacketNodeMask;
    // The sorted lists serve one table at a time; asking for another table rebuilds them even when
    // no edit has changed.
    if (prepared_ && preparedTable_ == t) return;
    preparedTable_ = t;
    prepared_ = true;

    // Indices are unique, so ordering by them within a node and side keeps the recording order
    // without a stable sort's buffer.
    preparedInserts_.clear();
    for (std::size_t i = insertFloor_; i < lists_.inserts.size(); ++i)
        if (lists_.inserts[i].table == t) preparedInserts_.push_back(static_cast<std::uint32_t>(i));
    std::sort(preparedInserts_.begin(), preparedInserts_.end(), [this](std::uint32_t a, std::uint32_t b) {
        const EditRecord &x = lists_.inserts[a], &y = lists_.inserts[b];
        if (x.node != y.node) return x.node < y.node;
        if (x.side != y.side) return x.side < y.side;
        return a < b;
    });

    // Only the sum of a node's moves is read, so their order within the node does not matter.
    preparedMoves_.clear();
    for (std::size_t i = moveFloor_; i < lists_.moves.size(); ++i)
        if (lists_.moves[i].table == t) preparedMoves_.push_back(lists_.moves[i]);
    std::sort(preparedMoves_.begin(), preparedMoves_.end(),
              [](const MoveRecord& a, const MoveRecord& b) { return a.node < b.node; });

    preparedReplacements_.clear();
    for (std::size_t i = replacementFloor_; i < lists_.replacements.size(); ++i)
        if (lists_.replacements[i].table == t) preparedReplacements_.push_back(static_cast<std::uint32_t>(i));
    std::sort(preparedReplacements_.begin(), preparedReplacements_.end(), [this](std::uint32_t a, std::uint32_t b) {
        const std::uint32_t x = lists_.replacements[a].node, y = lists_.replacements[b].node;
        // Among equal nodes the higher index goes first, so the binary search in replacementOf
        // lands on the latest one. Replacements 2 and 5 of the same node are ordered 5, 2, and 5
        // wins.
        return x != y ? x < y : a > b;
    });
    markPreparedNodes();
}

void HostPackets::markPreparedNodes() {
    // The fill is skipped when no bit has been set since the last one, so repeated walks without
    // edits do not pass over the whole bitmap.
    if (!preparedNodesClear_) std::fill(preparedNodes_.begin(), preparedNodes_.end(), 0);
    preparedNodesClear_ = true;
    if (preparedInserts_.empty() && preparedMoves_.empty() && preparedReplacements_.empty()) return;
    // The bitmap is allocated once a table first has an edit. New elements start at zero, and
    // later calls leave the size as it is.
    preparedNodes_.resize((kHostPacketNodeMask >> 2) / 64 + 1);
    const auto mark = [this](std::uint32_t node) {
        // One bit stands for each four-byte step of a masked address. Node 0x1234 is step 1165,
        // which is bit 13 of element 18.
        const std::uint32_t word = node >> 2;
        preparedNodes_[word >> 6] |= std::uint64_t{1} << (word & 63);
    };
    for (const std::uint32_t i : preparedInserts_) mark(lists_.inserts[i].node);
    for (const MoveRecord& m : preparedMoves_) mark(m.node);
    for (const std::uint32_t i : preparedReplacements_) mark(lists_.replacements[i].node);
    preparedNodesClear_ = false;
}

// The comparison has to follow the node and side order that prepareWalk sorts by. If the node has
// no insert on that side, the result is the place where one would stand, possibly the end, so the
// caller must check what it finds there.
std::size_t HostPackets::firstInsertAt(std::uint32_t node, std::uint8_t side) const {
    const auto at = std::lower_bound(preparedInserts_.begin(), preparedInserts_.end(), node,
                                     [&](std::uint32_t index, std::uint32_t n) {
                                         const EditRecord& e = lists_.inserts[index];
                                         return e.node != n ? e.node < n : e.side < side;
                                     });
    return static_cast<std::size_t>(at - preparedInserts_.begin());
}

std::span<const std::uint32_t> HostPackets::wordsOf(const EditRecord& record) const {
    // The view points into the pool and holds only until the pool next grows, shrinks or is
    // compacted.
    return std::span(lists_.words).subspan(record.wordIndex, record.wordCount);
}

std::span<const Gp0Companion> HostPackets::companionsOf(const EditRecord& record) const {
    return std::span(lists_.companions).subspan(record.wordIndex, record.wordCount);
}

std::span<const std::uint32_t> HostPackets::replacementOf(std::uint32_t node) const {
    const std::uint32_t n = node & kHostPacketNodeMask;
    const auto at = std::lower_bound(preparedReplacements_.begin(), preparedReplacements_.end(), n,
                                     [this](std::uint32_t index, std::uint32_t key) {
                                         return lists_.replacements[index].node < key;
                                     });
    // The search stops at the first node not below n, which may be a different node or the end;
    // both mean that n has no replacement.
    if (at == preparedReplacements_.end() || lists_.replacements[*at].node != n) return {};
    return wordsOf(lists_.replacements[*at]);
}

std::int32_t HostPackets::moveDeltaOf(std::uint32_t node) const {
    const std::uint32_t n = node & kHostPacketNodeMask;
    auto at = std::lower_bound(preparedMoves_.begin(), preparedMoves_.end(), n,
                               [](const MoveRecord& m, std::uint32_t key) { return m.node < key; });
    std::uint32_t sum = 0;  // wraps as the vertex halfwords do
    // Unsigned addition keeps overflow defined. Deltas of 5 and -3 add as 5 and 0xFFFFFFFD and
    // give 2; a node without moves gives 0.
    for (; at != preparedMoves_.end() && at->node == n; ++at) sum += static_cast<std::uint32_t>(at->delta);
    return static_cast<std::int32_t>(sum);
}

// Opens a walk and has to come before emitInserts and endWalk. Used edits of every table go, not
// just those of the table about to be walked. Erasing shifts the indices, so the sorted lists are
// rebuilt afterwards, and only then does their size give the number of inserts still to be sent.
void HostPackets::dropConsumed(std::uint32_t table) {
    const auto used = [](const auto& edit) { return edit.consumed != 0; };
    eraseFrom(lists_.inserts, insertFloor_, used);
    eraseFrom(lists_.replacements, replacementFloor_, used);
    eraseFrom(lists_.moves, moveFloor_, used);
    compactPool();
    prepared_ = false;
    prepareWalk(table);
    pending_ = preparedInserts_.size();
    insideWalk_ = true;
}

void HostPackets::emitInserts(GpuPort& gpu, std::uint32_t node, std::uint8_t side) {
    const std::uint32_t n = node & kHostPacketNodeMask;
    if (!hasPreparedEdit(n)) return;
    // Sent in runs, so the device takes the packets' commands whole as it takes a node's.
    constexpr std::uint32_t kRun = 16;
    std::array<Gp0Origin, kRun> origins;
    for (std::size_t p = firstInsertAt(n, side); p < preparedInserts_.size(); ++p) {
        EditRecord& edit = lists_.inserts[preparedInserts_[p]];
        if (edit.node != n || edit.side != side) break;
        // A node entered twice in one walk sends its inserts once, and pending_ is lowered once
        // for each.
        if (edit.consumed != 0) continue;
        // An insert of 40 words goes out as runs of 16, 16 and 8. One of zero words sends nothing
        // but still counts as consumed below.
        for (std::uint32_t first = 0; first < edit.wordCount; first += kRun) {
            const std::uint32_t run = std::min(edit.wordCount - first, kRun);
            for (std::uint32_t i = 0; i < run; ++i) {
                Gp0Origin& origin = origins[i];
                // The array is reused from run to run, so each origin is reset in full; otherwise
                // a word without a companion would keep the one of an earlier word.
                origin = Gp0Origin{.guestAddress = 0, .nodeAddress = node, .writerId = 0, .companion = {}};
                const Gp0Companion& c = lists_.companions[edit.wordIndex + first + i];
                if (c.present) {
                    origin.companion = Gp0Companion{.x = c.x,
                                                    .y = c.y,
                                                    .depth = c.depth,
                                                    .depthOffsetBits = c.depthOffsetBits,
                                                    .extraBits = c.extraBits,
                                                    .writerPc = edit.tag,
                                                    .present = true};
                }
            }
            gpu.writeGp0Words(std::span(lists_.words).subspan(edit.wordIndex + first, run),
                              std::span(origins).first(run));
        }
        edit.consumed = 1;
        --pending_;
    }
}

void HostPackets::endWalk(Core& core) {
    insideWalk_ = false;
    const std::uint32_t t = preparedTable_;
    if (pending_ != 0) {
        std::uint32_t node = 0;
        // Only looks for a node to name in the message: the first unsent insert of this table in
        // recording order.
        for (const EditRecord& edit : lists_.inserts)
            if (edit.table == t && edit.consumed == 0) {
                node = edit.node;
                break;
            }
        vantor::log::logf(vantor::log::kError, kChannel,
                          "the walk from 0x{:08X} at field {} never entered node 0x{:08X}: {} packet(s) inserted "
                          "before nodes off its chain",
                          0x80000000 | t, fieldsOf(core), 0x80000000 | node, pending_);
        std::abort();
    }
    // Moves and replacements are marked used whether or not the walk reached their nodes; only
    // inserts have to be met. They remain in the lists until the next dropConsumed erases them.
    for (MoveRecord& m : lists_.moves)
        if (m.table == t) m.consumed = 1;
    for (EditRecord& r : lists_.replacements)
        if (r.table == t) r.consumed = 1;
}

// Swaps in a complete set of edits and ends any walk in progress. The floors return to 0, so a
// Mark taken earlier no longer describes these lists. compactPool copies without checking, so the
// records must come with ascending word indices that lie inside the pool, and with as many
// companions as words.
void HostPackets::adopt(Lists&& lists) {
    lists_ = std::move(lists);
    insertFloor_ = replacementFloor_ = moveFloor_ = 0;
    pending_ = 0;
    insideWalk_ = false;
    compactPool();
    prepared_ = false;
}

// Inserts and replacements both hold their words in ascending pool order, so a merge of the two
// visits the pool front to back and every record's words only move down.
void HostPackets::compactPool() {
    std::size_t i = 0, r = 0;
    std::uint32_t next = 0;
    auto& ins = lists_.inserts;
    auto& rep = lists_.replacements;
    while (i < ins.size() || r < rep.size()) {
        // Takes whichever record starts earlier in the pool. With an insert of 3 words at 4 and a
        // replacement of 2 words at 7, the insert moves to 0, the replacement to 3, and the pool
        // ends up 5 words long.
        const bool takeReplacement = i == ins.size() || (r < rep.size() && rep[r].wordIndex <= ins[i].wordIndex);
        EditRecord& e = takeReplacement ? rep[r++] : ins[i++];
        if (e.wordIndex != next) {
            // Source and target may overlap; a front-to-back copy is right here because the target
            // starts before the source.
            std::copy_n(lists_.words.begin() + e.wordIndex, e.wordCount, lists_.words.begin() + next);
            std::copy_n(lists_.companions.begin() + e.wordIndex, e.wordCount, lists_.companions.begin() + next);
            e.wordIndex = next;
        }
        next += e.wordCount;
    }
    lists_.words.resize(next);
    lists_.companions.resize(next);
}

}  // namespace psx
