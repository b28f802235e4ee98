// The root Document: arrow-key navigation over navigation containers, and its focus and hover
// memory.
#include "quarnui/document.h"

#include <quarndoc/context.h>
#include <quarndoc/core.h>
#include <quarndoc/element_document.h>
#include <quarndoc/keys.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

namespace quarnui {

namespace {

struct NavRequest {
    int step;
    NavigationType axis; // VerticalList or HorizontalList
    Element* origin;
};

// Grids count as the list of their axis.
NavigationType axis_of(NavigationType type) {
    if (type == NavigationType::VerticalGrid) return NavigationType::VerticalList;
    if (type == NavigationType::HorizontalGrid) return NavigationType::HorizontalList;
    return type;
}

bool is_grid(NavigationType type) {
    return type == NavigationType::VerticalGrid || type == NavigationType::HorizontalGrid;
}

struct Box {
    float left, top, right, bottom;
};

Box content_box(Element* e) {
    quarndoc::Element* base = e->get_base();
    const quarndoc::Vector2f position = base->GetAbsoluteOffset(quarndoc::BoxArea::Content);
    const quarndoc::Vector2f size = base->GetBox().GetSize(quarndoc::BoxArea::Content);
    return {position.x, position.y, position.x + size.x, position.y + size.y};
}

float gap(float near_a, float far_a, float near_b, float far_b) {
    return std::min(std::abs(far_a - near_b), std::abs(near_a - far_b));
}

Element* spatial_search(const NavRequest& request, Element* element, const std::vector<Element*>& candidates) {
    const Box from = content_box(element);
    const bool horizontal = request.axis == NavigationType::HorizontalList;
    Element* best = nullptr;
    float best_primary = 0, best_secondary = 0;
    for (Element* candidate : candidates) {
        if (candidate == element) continue;
        const Box to = content_box(candidate);
        bool beyond;
        if (horizontal) {
            beyond = request.step > 0 ? to.left >= from.right : to.right <= from.left;
        } else {
            beyond = request.step > 0 ? to.top >= from.bottom : to.bottom <= from.top;
        }
        if (!beyond) continue;
        const float along_x = gap(from.left, from.right, to.left, to.right);
        const float along_y = gap(from.top, from.bottom, to.top, to.bottom);
        const float primary = horizontal ? along_x : along_y;
        const float secondary = horizontal ? along_y : along_x;
        if (best == nullptr || primary < best_primary || (primary == best_primary && secondary < best_secondary)) {
            best = candidate;
            best_primary = primary;
            best_secondary = secondary;
        }
    }
    return best;
}

// How far apart two spans are on one axis: 0 when they overlap.
float separation(float near_a, float far_a, float near_b, float far_b) {
    if (far_a < near_b) return near_b - far_a;
    if (far_b < near_a) return near_a - far_b;
    return 0.0f;
}

// Entering a list across its axis (Down into a row of buttons, Right into a column) lands on the
// entry in line with the origin: the one nearest across the move (the same column for Up and
// Down, the same row for Left and Right), then the one whose centre is nearest that way, then
// the nearest along the move; on full ties the earliest.
Element* nearest_child(const NavRequest& request, const std::vector<Element*>& list) {
    const Box from = content_box(request.origin);
    const bool vertical = request.axis == NavigationType::VerticalList;
    Element* best = nullptr;
    float best_across = 0, best_centre = 0, best_along = 0;
    for (Element* entry : list) {
        if (entry == request.origin) continue;
        const Box to = content_box(entry);
        const float across = vertical ? separation(from.left, from.right, to.left, to.right)
                                      : separation(from.top, from.bottom, to.top, to.bottom);
        const float centre = vertical ? std::abs((from.left + from.right) - (to.left + to.right)) / 2
                                      : std::abs((from.top + from.bottom) - (to.top + to.bottom)) / 2;
        const float along = vertical ? separation(from.top, from.bottom, to.top, to.bottom)
                                     : separation(from.left, from.right, to.left, to.right);
        const bool better =
            best == nullptr || across < best_across ||
            (across == best_across && (centre < best_centre || (centre == best_centre && along < best_along)));
        if (better) {
            best = entry;
            best_across = across;
            best_centre = centre;
            best_along = along;
        }
    }
    return best;
}

Element* descend_to_leaf(const NavRequest& request, Element* start) {
    Element* current = start;
    while (!current->get_navigation_children().empty()) {
        const std::vector<Element*>& children = current->get_navigation_children();
        if (axis_of(current->get_navigation_type()) == request.axis) {
            current = request.step > 0 ? children.front() : children.back();
            continue;
        }
        auto primary = std::find_if(children.begin(), children.end(), [](Element* e) { return e->is_primary_focus(); });
        if (primary != children.end()) {
            current = *primary;
            continue;
        }
        current = nearest_child(request, children);
        if (current == nullptr) return nullptr;
    }
    return current;
}

// Null when there is no target; `missing` is set when an element is absent from its container's
// list, which the library's event dispatch must not see as an exception.
Element* find_target(const NavRequest& request, Element* element, bool& missing) {
    int hint = -1;
    for (;;) {
        Element* container = element->get_nav_container();
        if (container == nullptr) return element;
        const std::vector<Element*>& list = container->get_navigation_children();
        auto found = std::find(list.begin(), list.end(), element);
        if (found == list.end()) {
            missing = true;
            return nullptr;
        }
        const int index = static_cast<int>(found - list.begin());
        const int next = index + request.step;
        const bool next_exists = next >= 0 && next < static_cast<int>(list.size());
        const NavigationType type = container->get_navigation_type();
        const NavigationType own = element->get_navigation_type();
        // Leaving a row of a grid of rows (or a column of a grid of columns) keeps the column.
        if (hint >= 0 && is_grid(type) && is_grid(own) && own != type && next_exists) {
            const std::vector<Element*>& cells = list[next]->get_navigation_children();
            if (!cells.empty()) return hint < static_cast<int>(cells.size()) ? cells[hint] : cells.back();
        }
        int kept = -1;
        if (axis_of(type) == request.axis) {
            if (next_exists) return list[next];
            if (type == request.axis && container->is_nav_wrapping()) {
                return request.step > 0 ? list.front() : list.back();
            }
        } else if (is_grid(type)) {
            kept = index;
        } else if (type == NavigationType::Free) {
            if (Element* spatial = spatial_search(request, element, list)) return spatial;
        }
        element = container;
        hint = kept;
    }
}

std::atomic<uint32_t> g_document_count{0};

} // namespace

Document::Document(ResourceId id, quarndoc::ElementDocument* document) : Element(id, document) {
    // Built as a wrapper of the context's document, then owned by the context like any element:
    // its children are destroyed with it.
    clear_wrapper_flag();
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);
    set_as_navigation_container(NavigationType::VerticalList);
    set_debug_name("Document #" + std::to_string(g_document_count.fetch_add(1)));
    register_event_listeners(event_bit(EventType::Focus) | event_bit(EventType::Update) |
                             event_bit(EventType::Navigate));
}

void Document::set_root_id(ResourceId id) { set_resource_id(id); }

bool Document::handle_navigation_key(quarndoc::Event& event) {
    if (event.GetId() != quarndoc::EventId::Keydown || !event.IsPropagating()) return false;
    const int key = event.GetParameter<int>("key_identifier", 0);
    // A menu key while nothing of this document holds the focus (a click took it, or the mouse
    // drove the menus): the topmost shown element that takes menu actions (a modal) gets it, so
    // Escape closes a modal whatever held the focus.
    if (event.GetTargetElement() == get_base() && event.GetPhase() == quarndoc::EventPhase::Target) {
        const MenuAction action = get_menu_action(key);
        if (action != MenuAction::None) {
            const std::vector<Element*>& children = get_children();
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                Element* child = *it;
                if ((child->get_events_enabled() & event_bit(EventType::MenuAction)) == 0) continue;
                if (!child->get_base()->IsVisible(false)) continue;
                event.StopPropagation();
                child->handle_event(Event{EventType::MenuAction, EventMenuAction{action}});
                return true;
            }
        }
    }
    if (event.GetPhase() != quarndoc::EventPhase::Bubble) return false;
    NavRequest request{};
    switch (key) {
    case quarndoc::KI_LEFT: request = {-1, NavigationType::HorizontalList, nullptr}; break;
    case quarndoc::KI_UP: request = {-1, NavigationType::VerticalList, nullptr}; break;
    case quarndoc::KI_RIGHT: request = {+1, NavigationType::HorizontalList, nullptr}; break;
    case quarndoc::KI_DOWN: request = {+1, NavigationType::VerticalList, nullptr}; break;
    default: return false;
    }
    request.origin = get_current_context().get_focused_element();
    get_navigation_children().clear();
    build_navigation_list(this, request.origin);
    if (request.origin == nullptr) return false;

    bool missing = false;
    Element* target = find_target(request, request.origin, missing);
    if (missing) {
        // A focused element outside the navigation tree (under a disabled or loose parent): the
        // key is not handled.
        if (!reported_missing_) {
            reported_missing_ = true;
            quarndoc::Log(quarndoc::LogType::Error, "Element not found in its parent's nav children: " +
                                                        request.origin->get_id() + " (" + get_debug_name() + ")");
        }
        return false;
    }
    if (target == nullptr) return false;
    if (target == this) {
        event.StopPropagation();
        return true;
    }
    Element* leaf = descend_to_leaf(request, target);
    if (leaf == nullptr) return false;
    event.StopPropagation();
    leaf->focus();
    // Even on the key that takes the menus back from the mouse, whose frame still counts the
    // mouse as driving them.
    leaf->reveal();
    mark_focus_changed();
    return true;
}

void Document::process_event(const Event& event) {
    if (event.type != EventType::Update || !focus_changed_) return;
    focus_changed_ = false;
    // Focus gone to another context's document (a modal over this one) leaves the memory as it
    // was: it is what this context gives the focus back to.
    if (Element* focused = get_current_context().get_focused_element()) remembered_focus_ = focused;
}

namespace {

bool within(const quarndoc::Element* element, const quarndoc::Element* ancestor) {
    for (const quarndoc::Element* e = element; e != nullptr; e = e->GetParentNode()) {
        if (e == ancestor) return true;
    }
    return false;
}

// The select whose subtree holds the element (itself included), or null.
const quarndoc::Element* enclosing_select(const quarndoc::Element* element) {
    for (const quarndoc::Element* e = element; e != nullptr; e = e->GetParentNode()) {
        if (e->GetTagName() == "select") return e;
    }
    return nullptr;
}

// Whether the mouse entering `to` may take the keyboard focus from `from`: not from a text field
// being typed in, nor out of a select (its open list would close), nor while a button is held (a
// drag keeps what it started on).
bool pointer_may_take_focus(const quarndoc::Element* from, const quarndoc::Element* to) {
    const UiState* state = get_ui_state();
    if (state == nullptr || !state->mouse_active || state->mouse_button_down) return false;
    if (from == nullptr) return true;
    if (from->GetTagName() == "input") return false;
    const quarndoc::Element* select = enclosing_select(from);
    return select == nullptr || within(to, select);
}

} // namespace

void Document::track_hovered_element(Element* element) {
    if (std::find(hovered_.begin(), hovered_.end(), element) == hovered_.end()) hovered_.push_back(element);
    if (element->get_focusability() != 1) return;
    remembered_hover_ = element;
    quarndoc::Context* library = element->get_base()->GetContext();
    const quarndoc::Element* focused = library != nullptr ? library->GetFocusElement() : nullptr;
    if (focused != element->get_base() && pointer_may_take_focus(focused, element->get_base())) element->focus();
    // While keys drive the menus the pointer resting on an element shows nothing there: the
    // highlighted element stays the focused one.
    const UiState* state = get_ui_state();
    focused = library != nullptr ? library->GetFocusElement() : nullptr;
    const bool focus_elsewhere =
        focused != nullptr && focused != focused->GetOwnerDocument() && !within(focused, element->get_base());
    if (state != nullptr && !state->mouse_active && focus_elsewhere) {
        std::erase(hovered_, element);
        element->handle_event(Event{EventType::Hover, EventHover{false}});
    }
}

void Document::hover_ended(Element* element) { std::erase(hovered_, element); }

void Document::keep_focus_to_return() {
    if (focus_changed_) {
        focus_changed_ = false;
        if (Element* focused = get_current_context().get_focused_element()) remembered_focus_ = focused;
    }
    return_focus_ = true;
}

Element* Document::take_focus_to_return() {
    const bool kept = return_focus_;
    return_focus_ = false;
    return kept ? remembered_focus_ : nullptr;
}

void Document::focus_moved_to(Element* element) {
    // A copy: a hover handler may change what is hovered.
    const std::vector<Element*> hovered = hovered_;
    for (Element* other : hovered) {
        if (other == element || within(element->get_base(), other->get_base())) continue;
        std::erase(hovered_, other);
        other->handle_event(Event{EventType::Hover, EventHover{false}});
    }
}

void Document::mark_focus_changed() {
    if (focus_changed_) return;
    focus_changed_ = true;
    queue_update();
}

void Document::forget_element(Element* element) {
    if (remembered_focus_ == element) remembered_focus_ = nullptr;
    if (remembered_hover_ == element) remembered_hover_ = nullptr;
    std::erase(hovered_, element);
}

} // namespace quarnui
