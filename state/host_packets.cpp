/*
 * Writes the host packet lists as counted little-endian records and reads them back into a form
 * the live packets can take over. Saving and loading must keep the same order (inserts,
 * replacements, word pool with companions, moves), because the stream carries no tags. Loading
 * runs in two passes. The first decodes all four blocks with each count bounded, and the second
 * checks the decoded lists against each other, since an edit's word range means nothing until the
 * size of the pool that follows it is known. The caller's lists are replaced only after both
 * passes succeed.
 */
#include "state/host_packets.hpp"

#include <bit>

#include "support/log.hpp"

namespace psx::state {

namespace {

// Or-ed into node addresses in messages so that they print as KSEG0 addresses: node 0x00012340
// shows as 0x80012340.
constexpr std::uint32_t kKseg0 = 0x80000000;
constexpr const char* kEndsEarly = "host packets: the stream ends early";

using EditRecord = HostPackets::EditRecord;

// Each record takes 22 bytes, five words and two single bytes, in the order readEdits takes them
// back. A field added here has to be added there at the same place.
void putEdits(const std::vector<EditRecord>& edits, std::vector<std::uint8_t>& out) {
    putU32(out, static_cast<std::uint32_t>(edits.size()));
    for (const EditRecord& e : edits) {
        putU32(out, e.table);
        putU32(out, e.node);
        putU32(out, e.wordIndex);
        putU32(out, e.wordCount);
        putU32(out, e.tag);
        out.push_back(e.side);
        out.push_back(e.consumed);
    }
}

// The count is checked before anything is read, so a hostile count allocates nothing.
bool readEdits(SectionReader& in, std::vector<EditRecord>& edits, std::string& error) {
    const std::uint32_t count = in.readU32();
    if (!in.ok) {
        error = kEndsEarly;
        return false;
    }
    if (count > kMaxHostInserts) {
        error = vantor::log::safe_format("host packets: more than the {} packets or replacements held", kMaxHostInserts);
        return false;
    }
    // The loop below runs through all records without testing the reader, and the one test of ok
    // after it decides whether they count.
    edits.resize(count);
    for (EditRecord& e : edits) {
        e.table = in.readU32();
        e.node = in.readU32();
        e.wordIndex = in.readU32();
        e.wordCount = in.readU32();
        e.tag = in.readU32();
        e.side = in.readU8();
        e.consumed = in.readU8();
    }
    if (!in.ok) error = kEndsEarly;
    return in.ok;
}

// Fills words and companions as parallel arrays of the same length, which the save relies on when
// it indexes both with one counter. An entry takes 5 bytes without a companion and 25 with one.
bool readPool(SectionReader& in, HostPackets::Lists& lists, std::string& error) {
    const std::uint32_t count = in.readU32();
    if (!in.ok) {
        error = kEndsEarly;
        return false;
    }
    if (count > kMaxHostWords) {
        error = vantor::log::safe_format("host packets: more than the {} words held", kMaxHostWords);
        return false;
    }
    lists.words.resize(count);
    lists.companions.resize(count);
    for (std::uint32_t i = 0; i < count && in.ok; ++i) {
        lists.words[i] = in.readU32();
        Gp0Companion& c = lists.companions[i];
        c.present = in.readU8() != 0;
        // Nothing more was saved for an absent companion, so reading on would take the next word's
        // bytes. Its other fields keep their initial values.
        if (!c.present) continue;
        // The floats travel as raw bit patterns, so a negative zero or a NaN comes back with the
        // same bits.
        c.x = std::bit_cast<float>(in.readU32());
        c.y = std::bit_cast<float>(in.readU32());
        c.depth = std::bit_cast<float>(in.readU32());
        c.depthOffsetBits = in.readU32();
        c.extraBits = in.readU32();
    }
    if (!in.ok) error = kEndsEarly;
    return in.ok;
}

bool readMoves(SectionReader& in, std::vector<HostPackets::MoveRecord>& moves, std::string& error) {
    const std::uint32_t count = in.readU32();
    if (!in.ok) {
        error = kEndsEarly;
        return false;
    }
    if (count > kMaxHostMoves) {
        error = vantor::log::safe_format("host packets: more than the {} moves held", kMaxHostMoves);
        return false;
    }
    moves.resize(count);
    for (HostPackets::MoveRecord& m : moves) {
        m.table = in.readU32();
        m.node = in.readU32();
        // The signed delta is saved as its 32-bit pattern: -4 is written as 0xFFFFFFFC and
        // converts back to -4 here.
        m.delta = static_cast<std::int32_t>(in.readU32());
        m.consumed = in.readU8();
    }
    if (!in.ok) error = kEndsEarly;
    return in.ok;
}

// True when masking would leave the address unchanged. An address with other bits set is refused
// and not silently masked.
bool masked(std::uint32_t address) { return (address & ~kHostPacketNodeMask) == 0; }

// The index is compared first, so the subtraction after it cannot wrap, and no sum is formed that
// could overflow. With a pool of 10 words, index 8 with count 2 fits and count 3 does not; index
// 10 fits only with count 0.
bool editsFitThePool(const std::vector<EditRecord>& edits, std::uint64_t poolSize, std::string& error) {
    for (const EditRecord& e : edits)
        if (e.wordIndex > poolSize || e.wordCount > poolSize - e.wordIndex) {
            error = vantor::log::safe_format("host packets: a packet at node 0x{:08X} reaches past the {} words",
                                             kKseg0 | e.node, poolSize);
            return false;
        }
    return true;
}

// Edits the walk could never send as they stand: a side that is neither before nor after, or
// an address that is not a main-RAM word (the walk looks nodes up masked).
bool editsAreWellFormed(const std::vector<EditRecord>& edits, std::string& error) {
    for (const EditRecord& e : edits) {
        if (!masked(e.table) || !masked(e.node)) {
            // Both addresses are printed as stored, without the KSEG0 bit or-ed in, so the message
            // shows the bits that failed the check.
            error = vantor::log::safe_format(
                "host packets: a packet at node 0x{:08X} of table 0x{:08X} is not at a main-RAM word address", e.node,
                e.table);
            return false;
        }
        if (e.side > HostPackets::kAfter) {
            error = vantor::log::safe_format(
                "host packets: a packet at node 0x{:08X} is sent on side {}; only 0 (before) and 1 (after) exist",
                kKseg0 | e.node, e.side);
            return false;
        }
    }
    return true;
}

// The pool's compaction visits inserts and replacements merged by word index and moves each
// record's words down in place, which holds only while their ranges ascend without overlap.
bool wordRangesAscend(const HostPackets::Lists& lists, std::string& error) {
    const auto& ins = lists.inserts;
    const auto& rep = lists.replacements;
    // i and r walk the two lists, and end is the first word after the ranges taken so far.
    // Replacement 3..4 between inserts 0..2 and 5..6 moves end through 3, 5 and 7 and passes. Gaps
    // between ranges are allowed.
    std::size_t i = 0, r = 0;
    std::uint64_t end = 0;
    while (i < ins.size() || r < rep.size()) {
        // The lower word index goes first, and a replacement wins a tie. Each list is taken in its
        // stored order and not sorted, so a list that is itself out of order fails the test below.
        const bool takeReplacement = i == ins.size() || (r < rep.size() && rep[r].wordIndex <= ins[i].wordIndex);
        const EditRecord& e = takeReplacement ? rep[r++] : ins[i++];
        if (e.wordIndex < end) {
            error = vantor::log::safe_format(
                "host packets: the words of a packet at node 0x{:08X} overlap or come before those of the one before it",
                kKseg0 | e.node);
            return false;
        }
        // Widened before adding so that the sum of two 32-bit values cannot wrap to a small end
        // and let an overlap through.
        end = std::uint64_t{e.wordIndex} + e.wordCount;
    }
    return true;
}

bool movesAreWellFormed(const std::vector<HostPackets::MoveRecord>& moves, std::string& error) {
    for (const HostPackets::MoveRecord& m : moves)
        if (!masked(m.table) || !masked(m.node)) {
            error = vantor::log::safe_format(
                "host packets: a move at node 0x{:08X} of table 0x{:08X} is not at a main-RAM word address", m.node,
                m.table);
            return false;
        }
    return true;
}

}  // namespace

// Appends to whatever out already holds. Each block starts with its count, which the reader needs
// to know where the block stops.
void saveHostPackets(const HostPackets& packets, std::vector<std::uint8_t>& out) {
    const HostPackets::Lists& lists = packets.lists();
    putEdits(lists.inserts, out);
    putEdits(lists.replacements, out);
    putU32(out, static_cast<std::uint32_t>(lists.words.size()));
    for (std::size_t i = 0; i < lists.words.size(); ++i) {
        putU32(out, lists.words[i]);
        const Gp0Companion& c = lists.companions[i];
        out.push_back(c.present ? 1 : 0);
        // A zero flag byte ends the entry, matching the early continue in readPool.
        if (!c.present) continue;
        putU32(out, std::bit_cast<std::uint32_t>(c.x));
        putU32(out, std::bit_cast<std::uint32_t>(c.y));
        putU32(out, std::bit_cast<std::uint32_t>(c.depth));
        putU32(out, c.depthOffsetBits);
        putU32(out, c.extraBits);
    }
    putU32(out, static_cast<std::uint32_t>(lists.moves.size()));
    for (const HostPackets::MoveRecord& m : lists.moves) {
        putU32(out, m.table);
        putU32(out, m.node);
        putU32(out, static_cast<std::uint32_t>(m.delta));
        out.push_back(m.consumed);
    }
}

// The chained conditions stop at the first failure, so error names the earliest problem found. On
// false, lists is untouched even if most of the stream was decoded.
bool readHostPackets(SectionReader& in, HostPackets::Lists& lists, std::string& error) {
    HostPackets::Lists read;
    if (!readEdits(in, read.inserts, error) || !readEdits(in, read.replacements, error) ||
        !readPool(in, read, error) || !readMoves(in, read.moves, error))
        return false;
    // These checks need the whole stream decoded, as the pool's size comes after the edits that
    // refer to it. They also keep later users of the lists from indexing outside the pool.
    if (!editsFitThePool(read.inserts, read.words.size(), error) ||
        !editsFitThePool(read.replacements, read.words.size(), error) || !editsAreWellFormed(read.inserts, error) ||
        !editsAreWellFormed(read.replacements, error) || !wordRangesAscend(read, error) ||
        !movesAreWellFormed(read.moves, error))
        return false;
    lists = std::move(read);
    return true;
}

}  // namespace psx::state
