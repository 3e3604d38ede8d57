#pragma once
// The base of test frame drivers that keep nothing beside the machine: their runtimes answer no
// native state port, so a save state never asks them.

#include <cstdint>
#include <string>
#include <vector>

#include "titles/runtime/frame_driver.hpp"

namespace psx::testing {

class StatelessDriver : public game::FrameDriver {
public:
    const char* name() const override { return "stateless"; }
    std::uint32_t version() const override { return 0; }
    bool save(std::vector<std::uint8_t>&, std::string&) override { return true; }
    bool load(state::SectionReader&, std::uint32_t, std::string&) override { return true; }
    void apply(Core&) override {}
    void restored(Core&) override {}
};

}  // namespace psx::testing
