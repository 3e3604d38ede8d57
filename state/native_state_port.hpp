#pragma once
// A title's native state beside the machine: what its own code keeps outside guest memory. A
// load decodes into the port's own staging and changes nothing the title runs on; `apply`
// commits what the last successful load staged, and only a whole file that staged is applied.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "machine/code_images.hpp"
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
    // The oldest payload version `load` still reads.
    virtual std::uint32_t oldestVersion() const { return version(); }
    virtual bool save(std::vector<std::uint8_t>& out, std::string& error) = 0;
    // Decodes the state that follows the title envelope, written as `version`, into the port's
    // staging.
    virtual bool load(SectionReader& in, std::uint32_t version, std::string& error) = 0;
    // Once every machine section of the file staged and before any applies: the code images the
    // loaded machine will have. False refuses the file.
    virtual bool checkImages(std::span<const ImageRecord> /*images*/, std::string& /*error*/) { return true; }
    // Drops what `load` staged: a later part of the file was refused. A port that stages nothing
    // keeps this.
    virtual void discard() {}
    // Commits the staged state; called only after every section of the file staged.
    virtual void apply(Core& core) = 0;
    // Once after a whole state was applied.
    virtual void restored(Core& core) = 0;
};

}  // namespace psx::state
