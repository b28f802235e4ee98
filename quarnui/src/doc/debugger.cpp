/*
 * Draws a thin magenta frame around the hover element of one chosen context. Initialise picks the
 * context and SetVisible turns the frame on; RenderDebugOutline reads both from a single shared
 * state and sends the frame to the render interface as one batch of geometry. Shutdown resets that
 * state, which drops the context and hides the frame.
 */
#include "render.h"

#include <quarndoc/debugger.h>

namespace quarndoc {

namespace {

struct DebuggerState {
    Context* context = nullptr;
    bool visible = false;
    std::vector<Vertex> vertices;
    std::vector<int> indices;
};

DebuggerState& State() {
    static DebuggerState state;
    return state;
}

} // namespace

bool Debugger::Initialise(Context* context) {
    if (!context) return false;
    State().context = context;
    return true;
}

void Debugger::Shutdown() { State() = DebuggerState{}; }
bool Debugger::IsVisible() { return State().visible; }
// Without a context this stays false, so Initialise has to come first.
void Debugger::SetVisible(bool visible) { State().visible = visible && State().context; }

void RenderDebugOutline(Context* context, RenderInterface* render) {
    DebuggerState& state = State();
    if (!state.visible || state.context != context) return;
    Element* hover = context->GetHoverElement();
    if (!hover || hover == hover->GetOwnerDocument()) return;
    const Vector2f p = hover->GetAbsoluteOffset(BoxArea::Border);
    const Vector2f s = hover->GetBox().GetSize(BoxArea::Border);
    const Colourb c{255, 0, 255, 255};
    // Clearing keeps the vectors' capacity, so later frames reuse the memory.
    state.vertices.clear();
    state.indices.clear();
    auto rect = [&](float x0, float y0, float x1, float y1) {
        // Indices count from this rectangle's first vertex: the second rectangle starts at 4 and
        // adds 4, 5, 6, 4, 6, 7.
        const int base = int(state.vertices.size());
        for (Vector2f v : {Vector2f{x0, y0}, Vector2f{x1, y0}, Vector2f{x1, y1}, Vector2f{x0, y1}})
            state.vertices.push_back({v, c, {}});
        for (int i : {0, 1, 2, 0, 2, 3}) state.indices.push_back(base + i);
    };
    rect(p.x, p.y, p.x + s.x, p.y + 1);
    rect(p.x, p.y + s.y - 1, p.x + s.x, p.y + s.y);
    rect(p.x, p.y, p.x + 1, p.y + s.y);
    rect(p.x + s.x - 1, p.y, p.x + s.x, p.y + s.y);
    render->RenderGeometry(state.vertices.data(), int(state.vertices.size()), state.indices.data(),
                           int(state.indices.size()), 0, {});
}

} // namespace quarndoc
