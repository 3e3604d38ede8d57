#pragma once
// A menu document made in the markup layer from a string, in a context of its own.

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "ui/rml/context.hpp"

namespace ui_test {

class MenuTestDocument {
public:
    explicit MenuTestDocument(std::string_view rml) : context_("menu test", {1280, 720}, nullptr, nullptr) {
        document_ = context_.loadDocumentFromMemory(rml);
        EXPECT_NE(document_, nullptr) << rml;
    }

    psx::rml::ElementDocument* document() const { return document_; }
    psx::rml::Element* byId(std::string_view id) const {
        psx::rml::Element* element = document_->getElementById(id);
        EXPECT_NE(element, nullptr) << id;
        return element;
    }
    std::string textOf(std::string_view id) const { return byId(id)->getInnerText(); }

private:
    psx::rml::Context context_;
    psx::rml::ElementDocument* document_ = nullptr;
};

}  // namespace ui_test
