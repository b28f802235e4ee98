// Small pieces the frontend menus share: running a call with no UI context open on the calling
// thread, and finding the modal a page was built in.
#pragma once

#include "quarnui/modal.h"
#include "quarnui/ui_context.h"

namespace quarnui::menus {

// Closes this thread's open context for the guard's life (a call that blocks or opens contexts
// of its own runs inside), and opens it again afterwards.
class ScopedNoContext {
public:
    ScopedNoContext();
    ~ScopedNoContext();
    ScopedNoContext(const ScopedNoContext&) = delete;
    ScopedNoContext& operator=(const ScopedNoContext&) = delete;

private:
    ContextId previous_;
};

// The nearest modal above the element; null when it lies in none.
Modal* find_enclosing_modal(Element* element);

} // namespace quarnui::menus
