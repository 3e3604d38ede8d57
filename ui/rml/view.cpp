// The ImGui view of a context: every shown document is laid out as a vertical menu in a panel
// and drawn with ImGui's draw lists; the draw data goes through the context's render interface.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "ui/rml/context.hpp"
#include "ui/rml/view_layout.hpp"

namespace psx::rml {
namespace {

// Makes one ImGui context current for a scope and restores the one before.
class CurrentImGui {
public:
    // The previous context may be null. It is put back even then, so nested scopes unwind in
    // order.
    explicit CurrentImGui(ImGuiContext* context) : previous_(ImGui::GetCurrentContext()) {
        ImGui::SetCurrentContext(context);
    }
    ~CurrentImGui() { ImGui::SetCurrentContext(previous_); }
    CurrentImGui(const CurrentImGui&) = delete;
    CurrentImGui& operator=(const CurrentImGui&) = delete;

private:
    ImGuiContext* previous_;
};

// A wheel delta of 1 scrolls by two row heights, a delta of 1.5 by three.
constexpr float kWheelRows = 2.0f;

}  // namespace

// State kept between frames. The vectors are scratch space or stored layouts whose capacity is
// reused, so a steady view need not allocate them anew.
struct Context::View {
    ImGuiContext* imgui = nullptr;
    // Set only when the constructor was given no atlas. `fonts` points either here or at the
    // caller's atlas, which must then outlive the context.
    std::unique_ptr<FontAtlas> ownFonts;
    FontAtlas* fonts = nullptr;
    std::chrono::steady_clock::time_point lastFrame;
    bool imguiWantsMouse = false;  // the debugger window lay under the mouse last frame
    std::vector<Vertex> vertices;
    std::vector<int> indices;
    std::vector<const ImDrawCmd*> commands;  // those of the draw list at hand that draw
    // The last layout: what each document shown then draws, and the change it was made at.
    std::vector<ElementDocument*> laidDocuments;
    // Only the first laidDocuments.size() entries belong to the last layout; those behind them are
    // left over from a time with more documents.
    std::vector<std::vector<DrawItem>> laid;  // by position in laidDocuments; grows only
    std::uint64_t laidAt = 0;
    // No face count is -1, so the first laidOut() fails even while the generation is still 0.
    int laidFaces = -1;

    void submit(const ImDrawData& data, RenderInterface& renderInterface, Vector2i dimensions);
    // Only the debugger reads ImGui's input; without it nothing would take the queued events
    // away, since no frame runs while nothing is shown.
    template <class Add>
    void feed(bool debugger, Add&& add) {
        // The flag is cleared here as well, or a value left from the debugger's last frame would
        // go on swallowing clicks.
        if (!debugger) {
            imguiWantsMouse = false;
            return;
        }
        // GetIO() returns the IO of the current ImGui context, so this view's own has to be
        // current first.
        CurrentImGui scope(imgui);
        add(ImGui::GetIO());
    }
};

// Turns ImGui's finished draw data into geometry of the render interface. Each draw list is
// converted, compiled, drawn command by command under its clip rectangle and released before the
// next, so no geometry outlives the call.
void Context::View::submit(const ImDrawData& data, RenderInterface& renderInterface, Vector2i dimensions) {
    bool scissor = false;
    for (const ImDrawList* list : data.CmdLists) {
        // One geometry per draw list; each command draws its range of the indices.
        const auto vertexCount = static_cast<unsigned>(list->VtxBuffer.Size);
        const auto indexCount = static_cast<unsigned>(list->IdxBuffer.Size);
        vertices.clear();
        for (const ImDrawVert& source : list->VtxBuffer) {
            // Red is read from the lowest byte of the packed colour and alpha from the highest.
            // The three colour channels are multiplied by alpha here; alpha itself is passed on
            // unchanged.
            std::uint32_t alpha = source.col >> 24;
            vertices.push_back({source.pos.x, source.pos.y, premultiply(source.col & 0xFF, alpha),
                                premultiply((source.col >> 8) & 0xFF, alpha),
                                premultiply((source.col >> 16) & 0xFF, alpha), static_cast<std::uint8_t>(alpha),
                                source.uv.x, source.uv.y});
        }
        // Filled to full length so that each index keeps its position and a command's IdxOffset
        // still fits. Ranges of skipped commands stay 0.
        indices.assign(indexCount, 0);
        commands.clear();
        for (const ImDrawCmd& command : list->CmdBuffer) {
            if (command.UserCallback != nullptr || command.ElemCount == 0) continue;
            // The offset is tested first, so the subtraction cannot wrap. With 100 indices, an
            // offset of 90 and a count of 20, 20 is more than the 10 left and the command is
            // skipped.
            if (command.IdxOffset > indexCount || command.ElemCount > indexCount - command.IdxOffset) continue;
            // A command whose indices leave the vertices is not drawn.
            bool inside = true;
            for (unsigned i = command.IdxOffset; i < command.IdxOffset + command.ElemCount; ++i) {
                // The vertex offset is added into the index itself, because renderGeometryRange is
                // given only an index range.
                const unsigned index = list->IdxBuffer.Data[i] + command.VtxOffset;
                inside &= index < vertexCount;
                indices[i] = static_cast<int>(index);
            }
            if (inside) commands.push_back(&command);
        }
        if (commands.empty()) continue;
        CompiledGeometryHandle geometry = renderInterface.compileGeometry(vertices, indices);
        // A handle of 0 counts as a failed compile: this list is left out and the others are still
        // drawn.
        if (geometry == 0) continue;
        for (const ImDrawCmd* command : commands) {
            // The clip rectangle is rounded outwards to whole pixels and then limited to the
            // context: 10.4 to 20.2 becomes 10 to 21. Rounding inwards would shave off edge
            // pixels.
            int x0 = std::max(0, static_cast<int>(std::floor(command->ClipRect.x)));
            int y0 = std::max(0, static_cast<int>(std::floor(command->ClipRect.y)));
            int x1 = std::min(dimensions.x, static_cast<int>(std::ceil(command->ClipRect.z)));
            int y1 = std::min(dimensions.y, static_cast<int>(std::ceil(command->ClipRect.w)));
            if (x1 <= x0 || y1 <= y0) continue;
            // Assigns and passes true in one step, so the scissor is enabled once, before the
            // first command that draws, and the end of the function knows whether to disable it.
            if (!scissor) renderInterface.enableScissorRegion(scissor = true);
            renderInterface.setScissorRegion({{x0, y0}, {x1, y1}});
            // A texture ID equal to the atlas's address means the font texture, which is asked of
            // the atlas for this render interface. Other IDs are already handles.
            TextureHandle texture = command->GetTexID() == reinterpret_cast<ImTextureID>(fonts)
                                        ? fonts->texture(renderInterface)
                                        : reinterpret_cast<TextureHandle>(command->GetTexID());
            renderInterface.renderGeometryRange(geometry, {0, 0}, texture, command->IdxOffset, command->ElemCount);
        }
        renderInterface.releaseGeometry(geometry);
    }
    if (scissor) renderInterface.enableScissorRegion(false);
}

Context::Context(std::string name, Vector2i dimensions, RenderInterface* renderInterface, FontAtlas* fonts)
    : name_(std::move(name)),
      dimensions_(dimensions),
      renderInterface_(renderInterface),
      fonts_(fonts),
      view_(std::make_unique<View>()) {
    if (fonts_ == nullptr) {
        view_->ownFonts = std::make_unique<FontAtlas>();
        fonts_ = view_->ownFonts.get();
    }
    view_->fonts = fonts_;
    // Remembers the caller's context and restores it on return, so building a second Context does
    // not disturb an ImGui frame elsewhere.
    CurrentImGui scope(nullptr);
    view_->imgui = ImGui::CreateContext(&fonts_->atlas());
    ImGui::SetCurrentContext(view_->imgui);
    ImGuiIO& io = ImGui::GetIO();
    // Without these names ImGui writes no settings or log file.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    view_->lastFrame = std::chrono::steady_clock::now();
}

// Documents go first, while the view still exists. The ImGui context goes before the view's
// members, because it uses the atlas that ownFonts may hold.
Context::~Context() {
    unloadAllDocuments();
    ImGui::DestroyContext(view_->imgui);
}

// Searches from the last shown document, which is drawn on top. The first visible one containing
// the point ends the search, even if only its panel is hit, so nothing beneath it gets the event.
// Within it the last matching descendant wins.
Element* Context::getElementAtPoint(Vector2f point) const {
    for (auto it = showOrder_.rbegin(); it != showOrder_.rend(); ++it) {
        ElementDocument& document = **it;
        if (!document.isVisible() || !document.getBox().contains(point)) continue;
        Element* hit = &document;
        for (Element* element : document.getDescendants())
            if (!element->isText() && element->getBox().contains(point) && element->isDisplayed()) hit = element;
        return hit;
    }
    return nullptr;
}

bool Context::processMouseMove(int x, int y, int) {
    // Kept because button and wheel events are resolved at the last known position.
    mouse_ = {static_cast<float>(x), static_cast<float>(y)};
    view_->feed(debugger_, [&](ImGuiIO& io) { io.AddMousePosEvent(mouse_.x, mouse_.y); });
    return view_->imguiWantsMouse || getElementAtPoint(mouse_) != nullptr;
}

bool Context::processMouseButtonDown(int button, int) {
    view_->feed(debugger_, [&](ImGuiIO& io) { io.AddMouseButtonEvent(button, true); });
    if (view_->imguiWantsMouse) return true;
    Element* hit = getElementAtPoint(mouse_);
    // Other buttons neither focus nor click; they only report whether something lies under the
    // mouse.
    if (button != 0) return hit != nullptr;
    // Remembered for the release. A press on empty space stores null, so a later release over an
    // element is no click.
    pressed_ = hit;
    if (hit == nullptr) return false;
    // The nearest focusable element takes the focus, starting at the hit itself: pressing a row's
    // key focuses the row if the key cannot be focused.
    for (Element* element = hit; element != nullptr; element = element->getParentNode())
        if (element->isFocusable()) {
            element->focus(true);
            break;
        }
    return true;
}

bool Context::processMouseButtonUp(int button, int) {
    view_->feed(debugger_, [&](ImGuiIO& io) { io.AddMouseButtonEvent(button, false); });
    if (view_->imguiWantsMouse) return true;
    Element* hit = getElementAtPoint(mouse_);
    if (button != 0) return hit != nullptr;
    Element* pressed = pressed_;
    // Cleared before the click is dispatched, so a handler finds no press pending.
    pressed_ = nullptr;
    if (hit == nullptr) return false;
    // A click needs press and release on the same element. Pressing one row and releasing over
    // another gives none, though the event still counts as used.
    if (hit == pressed) {
        Event event(EventId::Click, hit);
        event.setParameter("mouse_x", static_cast<int>(mouse_.x));
        event.setParameter("mouse_y", static_cast<int>(mouse_.y));
        event.setParameter("button", button);
        hit->dispatchEvent(event);
    }
    return true;
}

bool Context::processMouseWheel(Vector2f delta, int) {
    // ImGui's wheel runs the other way: here a positive delta.y scrolls down.
    view_->feed(debugger_, [&](ImGuiIO& io) { io.AddMouseWheelEvent(-delta.x, -delta.y); });
    if (view_->imguiWantsMouse) return true;
    Element* hit = getElementAtPoint(mouse_);
    ElementDocument* document = hit != nullptr ? hit->getOwnerDocument() : nullptr;
    if (document == nullptr) return false;
    float row = ViewMetrics(pixelRatio_).rowHeight;
    document->setScrollTop(document->scrollTop() + delta.y * kWheelRows * row);
    return true;
}

bool Context::processMouseLeave() {
    mouse_ = {-1, -1};
    // Forgetting the press means that a release after the mouse returns is no click.
    pressed_ = nullptr;
    view_->feed(debugger_, [&](ImGuiIO& io) { io.AddMousePosEvent(-FLT_MAX, -FLT_MAX); });
    return false;
}

bool Context::processTextInput(std::string_view text) {
    // ImGui wants a zero-terminated string, which a string_view need not be.
    std::string copy(text);
    view_->feed(debugger_, [&](ImGuiIO& io) { io.AddInputCharactersUTF8(copy.c_str()); });
    return false;
}

void Context::clearBoxes() {
    // What was not laid out cannot be clicked.
    for (const auto& document : documents_) {
        document->setBox({});
        for (Element* element : document->getDescendants()) element->setBox({});
    }
}

void Context::layOut() {
    // Boxes and scroll limits follow what changed since the last frame, so that scrolling into
    // view and clicks before the next frame see the new layout. A scroll the layout pulls back
    // within the new limits is a change of its own: the next frame lays out again.
    const std::uint64_t before = generation_;
    clearBoxes();
    view_->laidDocuments.clear();
    // In a context without area nothing is laid out and all boxes stay empty, yet the layout is
    // still recorded as done.
    if (dimensions_.x > 0 && dimensions_.y > 0) {
        ViewMetrics metrics(pixelRatio_);
        for (ElementDocument* document : showOrder_) {
            if (!document->isVisible()) continue;
            const std::size_t index = view_->laidDocuments.size();
            if (index == view_->laid.size()) view_->laid.emplace_back();
            // A document's own layout gets the pixel ratio and works out its sizes itself; the
            // menu layout gets ready metrics and the focused element.
            if (DocumentLayout* own = document->layout())
                own->layOut(view_->laid[index], *fonts_, pixelRatio_, *document, dimensions_);
            else
                layoutDocument(view_->laid[index], *fonts_, metrics, *document, focus_, dimensions_);
            view_->laidDocuments.push_back(document);
        }
    }
    // The generation from before the layout is stored. If it goes from 7 to 8 meanwhile, laidAt is
    // 7 and laidOut() stays false.
    view_->laidAt = before;
    view_->laidFaces = fonts_->faceCount();
}

// Faces are compared too, since a new font face can change text widths without any document
// changing.
bool Context::laidOut() const { return view_->laidAt == generation_ && view_->laidFaces == fonts_->faceCount(); }

void Context::update() {
    if (!laidOut()) layOut();
}

// Lays out if needed, then replays the stored items in one ImGui frame and submits the result.
// With nothing shown and no debugger it returns before NewFrame, so no frame is left open.
void Context::render() {
    if (!laidOut()) layOut();
    if ((view_->laidDocuments.empty() && !debugger_) || dimensions_.x <= 0 || dimensions_.y <= 0) return;

    fonts_->atlas();  // faces added since the last frame are built before the frame locks the atlas
    CurrentImGui scope(view_->imgui);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(dimensions_.x), static_cast<float>(dimensions_.y));
    auto now = std::chrono::steady_clock::now();
    // ImGui requires a positive time step, and two calls may fall on the same clock reading.
    io.DeltaTime = std::max(1e-4f, std::chrono::duration<float>(now - view_->lastFrame).count());
    view_->lastFrame = now;
    ImGui::NewFrame();

    for (std::size_t index = 0; index < view_->laidDocuments.size(); ++index) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        std::string window = "##document" + std::to_string(index);
        // NoInputs keeps these full-size windows from claiming the mouse, so WantCaptureMouse
        // speaks for the debugger alone. NoBringToFrontOnFocus helps to keep them in show order.
        ImGui::Begin(window.c_str(), nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBackground |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                         ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav);
        drawItems(*ImGui::GetWindowDrawList(), *fonts_, view_->laid[index]);
        ImGui::End();
    }
    // Closing the window clears debugger_, which the line setting imguiWantsMouse sees in the same
    // frame.
    if (debugger_) ImGui::ShowMetricsWindow(&debugger_);
    ImGui::Render();
    view_->imguiWantsMouse = debugger_ && io.WantCaptureMouse;
    if (renderInterface_ != nullptr) view_->submit(*ImGui::GetDrawData(), *renderInterface_, dimensions_);
}

}  // namespace psx::rml
