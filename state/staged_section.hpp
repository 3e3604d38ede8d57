#pragma once
// One row of a machine's section table. `save` appends the section's payload; `stage` decodes
// a payload into a staged copy and runs every check the section has, touching nothing of the
// machine, so a load can refuse a file without having changed anything. What a section keeps
// outside the machine (the memory card's file) is written by its `persist`, which can fail: it
// runs once every section of the file staged and before any applies, and only one section has
// one, so its refusal still leaves everything as it was. A staged copy's `apply` cannot fail.
//
// The machine is a parameter: the sections reach all of it, and it is built above this library.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "machine/section_reader.hpp"

namespace psx::state {

template <class Machine>
class StagedSectionOf {
public:
    virtual ~StagedSectionOf() = default;
    // False with a message when it could not write; `notes` takes what the load's line should say
    // of what it wrote.
    virtual bool persist(Machine&, std::vector<std::string>& /*notes*/, std::string& /*error*/) { return true; }
    virtual void apply(Machine& machine) = 0;
};

template <class Machine>
struct SectionEntryOf {
    // False with a message when the section cannot be saved from this machine.
    using SaveFunction = bool (*)(Machine& machine, std::vector<std::uint8_t>& payload, std::string& error);
    // Null with the section's message when the payload is refused. A staged copy may read its
    // megabytes where they lie in the payload, which must outlive it.
    using StageFunction = std::unique_ptr<StagedSectionOf<Machine>> (*)(Machine& machine, SectionReader& in,
                                                                        std::string& error);

    std::string_view name;
    SaveFunction save;
    StageFunction stage;
};

// A decoded payload and the commit that puts it into the machine.
template <class Machine, class Value>
class StagedValueOf final : public StagedSectionOf<Machine> {
public:
    using Commit = void (*)(Machine& machine, const Value& value);
    StagedValueOf(Value value, Commit commit) : value_(std::move(value)), commit_(commit) {}
    void apply(Machine& machine) override { commit_(machine, value_); }

private:
    Value value_;
    Commit commit_;
};

}  // namespace psx::state
