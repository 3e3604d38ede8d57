#pragma once
// Guest stores gathered in host memory and handed to the guest writer as runs of consecutive
// words, so that a packet or a projected vertex array costs one store rather than one a word.
// Nothing may read the gathered words from the guest before they are stored.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <type_traits>

#include "support/log.hpp"
#include "titles/orvik/render/guest_writer.hpp"

namespace orvik {

namespace word_runs_detail {
[[noreturn]] inline void badRun(std::string_view what, std::uint32_t at) {
    vantor::log::logf(vantor::log::kError, "render", "a gathered run {} at {}", what, at);
    std::abort();
}
}  // namespace word_runs_detail

// A packet assembled by byte offset from its start, in any order, and stored from its start to
// the last word given, which lies past the packet's length when a packet closes up its words.
// Every word up to that one must have been given; at most four of them carry a companion.
class PacketWords {
public:
    static constexpr std::uint32_t kMaxWords = 16;
    static constexpr std::uint32_t kMaxVertices = 4;

    void set(std::uint32_t offset, std::uint32_t word) {
        slot(offset) = word;
        dropCompanion(offset / 4);
    }
    void setVertex(std::uint32_t offset, std::uint32_t word, const VertexCompanion& companion) {
        slot(offset) = word;
        const std::uint32_t index = offset / 4;
        // Kept in rising order of their words, as a run takes them.
        std::uint32_t at = 0;
        while (at < recorded_ && companions_[at].index < index) ++at;
        if (at == recorded_ || companions_[at].index != index) {
            if (recorded_ == kMaxVertices) word_runs_detail::badRun("has too many vertices", offset);
            for (std::uint32_t i = recorded_++; i > at; --i) companions_[i] = companions_[i - 1];
        }
        // Field by field: a whole temporary would be built on the stack and copied again.
        companions_[at].index = index;
        companions_[at].companion = companion;
    }
    // As a byte store: the word it lands in loses its companion.
    void setByte(std::uint32_t offset, std::uint8_t byte) {
        std::uint32_t& word = slot(offset & ~3u);
        const std::uint32_t shift = 8 * (offset & 3);
        word = (word & ~(0xFFu << shift)) | std::uint32_t{byte} << shift;
        dropCompanion(offset / 4);
    }
    std::uint32_t word(std::uint32_t offset) const {
        if (offset % 4 != 0 || (given_ >> offset / 4 & 1) == 0) word_runs_detail::badRun("reads an unset word", offset);
        return words_[offset / 4];
    }

    void store(const GuestWriter& writer, std::uint32_t address) const {
        const std::uint32_t count = 32 - static_cast<std::uint32_t>(__builtin_clz(given_ | 1));
        if (given_ != (std::uint32_t{1} << count) - 1) word_runs_detail::badRun("has a gap", given_);
        writer.writeRun(address, std::span(words_).first(count), std::span(companions_).first(recorded_));
    }

private:
    std::uint32_t& slot(std::uint32_t offset) {
        if (offset % 4 != 0 || offset / 4 >= kMaxWords) word_runs_detail::badRun("has no word", offset);
        given_ |= 1u << offset / 4;
        return words_[offset / 4];
    }
    void dropCompanion(std::uint32_t index) {
        for (std::uint32_t at = 0; at < recorded_; ++at) {
            if (companions_[at].index != index) continue;
            for (std::uint32_t i = at + 1; i < recorded_; ++i) companions_[i - 1] = companions_[i];
            --recorded_;
            return;
        }
    }

    std::array<std::uint32_t, kMaxWords> words_;
    std::array<RunCompanion, kMaxVertices> companions_;
    std::uint32_t given_ = 0;
    std::uint32_t recorded_ = 0;
};

// Words or halfwords appended one after another from a start, stored whenever the buffer fills
// and at flush. The owner flushes before the values are read and at the end of its work.
template <class T>
class RunBuffer {
    static constexpr bool kWords = std::is_same_v<T, std::uint32_t>;
    static_assert(kWords || std::is_same_v<T, std::uint16_t>, "runs are of words or halfwords");

public:
    static constexpr std::uint32_t kCapacity = 32;

    RunBuffer(GuestWriter writer, std::uint32_t address) : writer_(writer), next_(address) {}

    // Drops what is gathered and not stored.
    void restart(std::uint32_t address) {
        next_ = address;
        count_ = 0;
        recorded_ = 0;
    }
    void push(T value) {
        if (count_ == kCapacity) flush();
        values_[count_++] = value;
    }
    void pushVertex(std::uint32_t word, const VertexCompanion& companion)
        requires kWords
    {
        if (count_ == kCapacity) flush();
        companions_[recorded_].index = count_;
        companions_[recorded_++].companion = companion;
        values_[count_++] = word;
    }
    void flush() {
        if constexpr (kWords) {
            writer_.writeRun(next_, std::span(values_).first(count_), std::span(companions_).first(recorded_));
        } else {
            writer_.writeRun(next_, std::span(values_).first(count_));
        }
        next_ += sizeof(T) * count_;
        count_ = 0;
        recorded_ = 0;
    }

private:
    GuestWriter writer_;
    std::uint32_t next_;
    std::array<T, kCapacity> values_;
    std::array<RunCompanion, kWords ? kCapacity : 0> companions_;
    std::uint32_t count_ = 0;
    std::uint32_t recorded_ = 0;
};

}  // namespace orvik
