#pragma once
// What the context's files share: the scope of one input call and the tests that focus and the
// pointer both make.
#include "internal.h"

namespace quarndoc {

// Holds deferred deletion for the whole of one input call, so the chains it walks stay valid
// even when a listener destroys elements between two dispatches.
struct DispatchScope {
    DispatchScope() { ++Lib().dispatch_depth; }
    ~DispatchScope() {
        --Lib().dispatch_depth;
        FlushDeferredDeletions();
    }
};

inline bool IsWithin(const Element* element, const Element* ancestor) {
    for (const Element* e = element; e; e = e->GetParentNode())
        if (e == ancestor) return true;
    return false;
}

inline bool IsTabStop(Element* e) {
    const ComputedValues& v = e->GetComputedValues();
    return v.focus() == Style::Focus::Auto && v.tab_index() == Style::TabIndex::Auto && e->CanFocus() &&
           e->IsVisible(true);
}

} // namespace quarndoc
