#include "ui/rml/context.hpp"

namespace psx::rml {

struct Context::View {};

Context::Context(std::string name, Vector2i dimensions, RenderInterface* renderInterface, FontAtlas* fonts)
    : name_(std::move(name)), dimensions_(dimensions), renderInterface_(renderInterface), fonts_(fonts) {}

Context::~Context() { unloadAllDocuments(); }

bool Context::processMouseWheel(Vector2f, int) { return false; }

bool Context::processTextInput(std::string_view) { return false; }

void Context::render() {}

}  // namespace psx::rml
