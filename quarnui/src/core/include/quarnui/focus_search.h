// Tab-order search over the document library's element tree, for choosing what to focus when
// the menus switch from the mouse to keys or a controller. A tab stop is visible with focus and
// tab-index auto; an element that is not visible or has focus none hides its whole subtree.
// Runs with the UI mutex held and changes nothing.
#pragma once

#include <quarndoc/element.h>

namespace quarnui {

// The first element with "autofocus" in forward tab order from `start` (a document), else the
// first tab stop, else null.
quarndoc::Element* find_first_focus_target(quarndoc::Element* start);
// The next tab stop after (forward) or before `start`, wrapping through its document; null when
// the document has none.
quarndoc::Element* find_next_tab_element(quarndoc::Element* start, bool forward);
// The first (forward) or last tab stop in the subtree, the element itself included.
quarndoc::Element* search_focus_subtree(quarndoc::Element* element, bool forward);

} // namespace quarnui
