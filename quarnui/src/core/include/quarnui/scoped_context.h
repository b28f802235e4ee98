// A context opened on this thread for a scope, whichever context the caller had open: that one
// is closed first and opened again at the end (the same one when it is the caller's own).
#pragma once

#include "quarnui/ui_context.h"

namespace quarnui {

class ScopedContext {
public:
    explicit ScopedContext(ContextId context) : context_(context), previous_(try_close_current_context()) {
        context_.open();
    }
    ~ScopedContext() {
        context_.close();
        if (previous_ != kNoContext) previous_.open();
    }
    ScopedContext(const ScopedContext&) = delete;
    ScopedContext& operator=(const ScopedContext&) = delete;

private:
    ContextId context_;
    ContextId previous_;
};

} // namespace quarnui
