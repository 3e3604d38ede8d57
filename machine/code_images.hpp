#pragma once
// Guest code images. (Placeholder declarations; the code-image work fills this.)

#include <cstdint>

namespace psx {

class Core;

class CodeImageRegistry {
public:
    explicit CodeImageRegistry(std::uint64_t& generation) : generation(&generation) {}
    std::uint64_t* generation;
};

// After a CD transfer lands code in RAM: packed landed range.
inline void activateCodeModule(Core&, std::uint64_t) {}

}  // namespace psx
