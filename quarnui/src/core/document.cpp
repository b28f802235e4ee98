// The root Document: arrow-key navigation over navigation containers, and its focus and hover
// memory.
#include "quarnui/document.h"

#include <quarndoc/core.h>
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

Element* nearest_child(Element* origin, const std::vector<Element*>& list) {
    const Box from = content_box(origin);
    Element* best = nullptr;
    float best_distance = 0;
    for (Element* entry : list) {
        if (entry == origin) continue;
        const Box to = content_box(entry);
        const float distance =
            std::min(gap(from.left, from.right, to.left, to.right), gap(from.top, from.bottom, to.top, to.bottom));
        if (best == nullptr || distance < best_distance) {
            best = entry;
            best_distance = distance;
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
        current = nearest_child(request.origin, children);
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
    if (event.GetId() != quarndoc::EventId::Keydown || event.GetPhase() != quarndoc::EventPhase::Bubble ||
        !event.IsPropagating()) {
        return false;
    }
    NavRequest request{};
    switch (event.GetParameter<int>("key_identifier", 0)) {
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
    mark_focus_changed();
    return true;
}

void Document::process_event(const Event& event) {
    if (event.type != EventType::Update || !focus_changed_) return;
    focus_changed_ = false;
    remembered_focus_ = get_current_context().get_focused_element();
}

void Document::track_hovered_element(Element* element) {
    if (element->get_focusability() == 1) remembered_hover_ = element;
}

void Document::mark_focus_changed() {
    if (focus_changed_) return;
    focus_changed_ = true;
    queue_update();
}

void Document::forget_element(Element* element) {
    if (remembered_focus_ == element) remembered_focus_ = nullptr;
    if (remembered_hover_ == element) remembered_hover_ = nullptr;
}

} // namespace quarnui
