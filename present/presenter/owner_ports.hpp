#pragma once
// The presenter's view of the owner tools: the journal that collects why intervals lost their
// in-betweens and which primitive groups changed, per title screen, and the table that names
// the guest code that wrote a primitive. A presenter without them notes nothing.

#include <cstdint>
#include <optional>

namespace psx {
class Core;
}

namespace psx::debug {

// One journal row as the presenter describes it.
struct OwnerNote {
    std::uint8_t reason = 0;
    std::uint8_t cause = 0;
    std::uint32_t writer = 0;
    std::uint32_t writerWord = 0;
    std::int16_t table = -1;
    std::int32_t firstBucket = 0;
    std::int32_t lastBucket = 0;
    std::int32_t primitives = 0;
    std::uint32_t wordAddress = 0;
    std::uint8_t command = 0;
    bool operator==(const OwnerNote&) const = default;
};

// The guest code behind a writer id.
struct WriterRecord {
    std::uint8_t kind = 0;
    std::uint32_t pc = 0;
    std::uint32_t entry = 0;  // the dispatched entry; 0 when unknown
    std::uint32_t function = 0;
};

class OwnerJournalPort {
public:
    virtual ~OwnerJournalPort() = default;
    virtual void selectScreen(Core& core, std::uint64_t screenKey) = 0;
    // Adds the note as a row or counts one more interval (and a lost one) on an equal row.
    virtual void addRow(Core& core, const OwnerNote& note, bool lost) = 0;
};

class OwnerWriterPort {
public:
    virtual ~OwnerWriterPort() = default;
    virtual std::optional<WriterRecord> writer(std::uint32_t id) const = 0;
};

}  // namespace psx::debug
