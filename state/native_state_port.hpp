#pragma once
// A title's native state beside the machine: what its own code keeps outside guest memory. A
// load decodes into the port's own staging and changes nothing the title runs on; `apply`
// commits what the last successful load staged, and only a whole file that staged is applied.

#include <cstdint>
#include <string>
#include <vector>

#include "machine/section_reader.hpp"

namespace psx {
class Core;
}

namespace psx::state {

class NativeStatePort {
public:
    virtual ~NativeStatePort() = default;
    virtual const char* name() const = 0;
    virtual std::uint32_t version() const = 0;
    virtual bool save(std::vector<std::uint8_t>& out, std::string& error) = 0;
    // Decodes the state that follows the title envelope into the port's staging.
    virtual bool load(SectionReader& in, std::string& error) = 0;
    // Commits the staged state; called only after every section of the file staged.
    virtual void apply(Core& core) = 0;
    // Once after a whole state was applied.
    virtual void restored(Core& core) = 0;
};

}  // namespace psx::state
