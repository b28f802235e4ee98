// Small pieces the frontend menus share: running menu code inside another UI context than the
// one open on the calling thread, and finding the modal a page was built in.
#pragma once

#include "quarnui/modal.h"
#include "quarnui/ui_context.h"

namespace quarnui::menus {

// Opens `target` on this thread for the guard's life, with whatever context was open before
// closed around it and opened again afterwards. Nothing is switched when `target` is already the
// open one.
class ScopedContext {
public:
    explicit ScopedContext(ContextId target);
    ~ScopedContext();
    ScopedContext(const ScopedContext&) = delete;
    ScopedContext& operator=(const ScopedContext&) = delete;

private:
    ContextId target_;
    ContextId previous_;
    bool switched_ = false;
};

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
