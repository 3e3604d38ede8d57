// Drives the markup parser with arbitrary bytes. Besides not crashing or running deep, whatever
// it reads must write back as markup that reads into the same tree, since an element's content
// is compared by what it writes back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ui/rml/element.hpp"
#include "ui/rml/markup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto nodes = psx::rml::parseRml(text);
    if (!nodes) {
        if (nodes.error().line < 1 || nodes.error().column < 1) std::abort();
        return 0;
    }
    psx::rml::Element first("div");
    for (auto& node : *nodes) first.appendChild(std::move(node));
    psx::rml::Element second("div");
    if (!second.setInnerRML(first.getInnerRML()) || second.getInnerRML() != first.getInnerRML()) std::abort();
    return 0;
}
