// Event dispatch: the target phase, then bubbling to the root, with deferred deletion so that
// listeners may destroy elements on the path.
#include "internal.h"

#include <algorithm>
#include <array>

namespace quarndoc {

namespace {

struct EventInfo {
    const char* type;
    bool bubbles;
};

// Indexed by the numeric value of EventId, so entries must stand in the enum's order; swapping two
// still compiles but gives both ids the wrong name.
constexpr std::array<EventInfo, size_t(EventId::NumDefinedIds)> kEvents{{
    {"", false},
    {"click", true},
    {"mousedown", true},
    {"mouseup", true},
    {"mousemove", true},
    {"mouseover", true},
    {"mouseout", true},
    {"focus", false},
    {"blur", false},
    {"keydown", true},
    {"keyup", true},
    {"textinput", true},
    {"change", true},
    {"dragstart", true},
    {"drag", true},
    {"dragend", true},
}};

} // namespace

EventId GetEventId(std::string_view type) {
    // Starts at 1 because entry 0 is a placeholder, not an event; a name not in the table gives
    // Invalid.
    for (size_t i = 1; i < kEvents.size(); ++i)
        if (type == kEvents[i].type) return EventId(i);
    return EventId::Invalid;
}

const char* GetEventType(EventId id) { return size_t(id) < kEvents.size() ? kEvents[size_t(id)].type : ""; }

bool EventBubbles(EventId id) { return size_t(id) < kEvents.size() && kEvents[size_t(id)].bubbles; }

bool EventDispatcher::Dispatch(Element* target, EventId id, const Dictionary& parameters) {
    if (!target || target->IsDead() || id == EventId::Invalid || id >= EventId::NumDefinedIds) return false;
    Library& lib = Lib();

    // The path is fixed before any listener runs; elements destroyed meanwhile stay in memory
    // (deferred) and are skipped.
    std::vector<Element*> path;
    for (Element* e = target; e; e = e->GetParentNode()) path.push_back(e);

    // A listener may dispatch again, so this is a count, not a flag; each call lowers its own
    // level before it flushes.
    ++lib.dispatch_depth;
    Event event(id, target, parameters);
    std::vector<EventListener*> snapshot;
    auto run_listeners = [&](Element* element) {
        if (element->IsDead()) return;
        snapshot.clear();
        // Copied first because a listener may add or remove entries while it runs, which would
        // invalidate iteration over listeners_. One added now is not called for this event on this
        // element.
        for (const auto& entry : element->listeners_)
            if (entry.id == id) snapshot.push_back(entry.listener);
        event.current_ = element;
        for (EventListener* listener : snapshot) {
            if (element->IsDead() || !event.IsImmediatePropagating()) break;
            // Skip listeners removed (or destroyed) by an earlier one.
            auto& now = element->listeners_;
            // Compares the pointer without dereferencing it, since the listener may already be
            // destroyed.
            bool still = std::any_of(now.begin(), now.end(), [&](const Element::ListenerEntry& e) {
                return e.id == id && e.listener == listener;
            });
            if (still) listener->ProcessEvent(event);
        }
    };

    event.phase_ = EventPhase::Target;
    run_listeners(target);
    // Runs between the target's listeners and those of its ancestors, so a target listener that
    // stops the event also suppresses this.
    if (event.IsPropagating() && !target->IsDead()) target->ProcessTargetEvent(event);
    if (EventBubbles(id)) {
        event.phase_ = EventPhase::Bubble;
        // Index 0 is the target, already served. With the path {span, div, body}, a stop in div
        // keeps body from being called and skips the default action below.
        for (size_t i = 1; i < path.size() && event.IsPropagating(); ++i) run_listeners(path[i]);
    }
    event.current_ = nullptr;
    event.phase_ = EventPhase::None;
    // Also reached by events that do not bubble, such as focus.
    if (event.IsPropagating() && !target->IsDead()) target->ProcessDefaultAction(event);

    bool propagating = event.IsPropagating();
    --lib.dispatch_depth;
    FlushDeferredDeletions();
    return propagating;
}

} // namespace quarndoc
