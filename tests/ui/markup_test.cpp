#include "ui/rml/markup.hpp"

#include <gtest/gtest.h>

#include "ui/rml/element.hpp"

namespace psx::rml {
namespace {

TEST(Markup, GeneratedRowsReadBackByteForByte) {
    Element host("div");
    const std::string rml =
        "<select-button adjust=\"title:x\"><key>A &amp; B &lt;c&gt;</key><value></value></select-button>";
    ASSERT_TRUE(host.setInnerRML(rml));
    EXPECT_EQ(host.getInnerRML(), rml);
}

}  // namespace
}  // namespace psx::rml
