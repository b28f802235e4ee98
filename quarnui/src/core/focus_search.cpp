// Tab-order focus search.
#include "quarnui/focus_search.h"

#include <quarndoc/element_document.h>

namespace quarnui {

namespace {

using quarndoc::Element;

// An element that fails this hides its whole subtree from the search, since search_focus_subtree
// gives up before looking at its children.
bool searchable(Element* e) {
    return e->IsVisible(false) && e->GetComputedValues().focus() == quarndoc::Style::Focus::Auto;
}

bool tab_stop(Element* e) {
    return searchable(e) && e->GetComputedValues().tab_index() == quarndoc::Style::TabIndex::Auto;
}

// Searches the children of `parent` in the direction, starting after `after` (or at the first
// child in that order when `after` is null).
Element* search_children(Element* parent, Element* after, bool forward) {
    const int n = parent->GetNumChildren(false);
    int i;
    if (after == nullptr) {
        i = forward ? 0 : n - 1;
    } else {
        // Stays -1 when `after` is not among the children, and the search then finds nothing
        // rather than restarting at an end.
        int at = -1;
        for (int k = 0; k < n; ++k) {
            if (parent->GetChild(k) == after) at = k;
        }
        if (at < 0) return nullptr;
        // May step just outside the range: going backward from child 0 gives -1, so the loop below
        // does not run and the result is null.
        i = forward ? at + 1 : at - 1;
    }
    for (; i >= 0 && i < n; i += forward ? 1 : -1) {
        if (Element* found = search_focus_subtree(parent->GetChild(i), forward)) return found;
    }
    return nullptr;
}

Element* document_of(Element* e) {
    if (auto* doc = dynamic_cast<quarndoc::ElementDocument*>(e)) return doc;
    return e->GetOwnerDocument();
}

} // namespace

Element* search_focus_subtree(Element* element, bool forward) {
    if (!searchable(element)) return nullptr;
    // The element is tested before its descendants in either direction; one that is searchable but
    // no tab stop is only passed through.
    if (tab_stop(element)) return element;
    return search_children(element, nullptr, forward);
}

Element* find_next_tab_element(Element* start, bool forward) {
    Element* document = document_of(start);
    if (document == nullptr) return nullptr;
    // Going forward, the descendants of `start` come before its siblings.
    if (forward) {
        if (Element* found = search_children(start, nullptr, true)) return found;
    }
    if (start != document) {
        // Climbs one level at a time, searching only the siblings beyond the branch already left.
        for (Element* child = start; child != document;) {
            Element* parent = child->GetParentNode();
            if (parent == nullptr) break;
            if (Element* found = search_children(parent, child, forward)) return found;
            child = parent;
        }
        if (tab_stop(document)) return document;
    }
    // Wraps round to the document's first or last child, so a lone tab stop can be returned as its
    // own successor.
    return search_children(document, nullptr, forward);
}

Element* find_first_focus_target(Element* start) {
    Element* first = nullptr;
    for (Element* current = start; current != nullptr;) {
        if (current->HasAttribute("autofocus")) return current;
        current = find_next_tab_element(current, true);
        if (first == nullptr) {
            // With stops A, B, C and no "autofocus", `first` becomes A and the walk ends when A
            // comes up again.
            first = current;
        } else if (current == first) {
            // The walk came round to its first find without meeting "autofocus".
            return current;
        }
    }
    return nullptr;
}

} // namespace quarnui
