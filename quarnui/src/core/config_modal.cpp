// The settings modal over the registered tabs.
#include "quarnui/config_modal.h"

#include "quarnui/config_tabs.h"

#include <stdexcept>

namespace quarnui::config {

namespace {

// Builds one tabbed modal from the finalized tab list, then lets callers show it or select a tab.
// The modal and its context live in two process-wide variables, set together by init_modal and
// read through a check that throws while there is no modal. Opening it and selecting a tab run
// with the modal's context in place of the caller's.
TabbedModal* g_modal = nullptr;
ContextId g_modal_context = kNoContext;

TabbedModal* require_modal() {
    if (g_modal == nullptr) throw std::runtime_error("Config modal has not been initialized.");
    return g_modal;
}

// Runs the body with the modal's context open on this thread, the caller's own context closed
// meanwhile and opened again afterwards.
template <typename Body>
void in_modal_context(Body&& body) {
    const ContextId previous = try_close_current_context();
    ContextId context = g_modal_context;
    context.open();
    try {
        body();
    } catch (...) {
        // The contexts are put back before the exception goes on, so the caller catches it with
        // its own context open.
        context.close();
        if (previous != kNoContext) ContextId(previous).open();
        throw;
    }
    context.close();
    if (previous != kNoContext) ContextId(previous).open();
}

} // namespace

void init_modal() {
    // The tabs are read once, here, so the list has to be complete by now.
    if (!is_finalized()) throw std::runtime_error("Config tabs have not been finalized.");
    if (g_modal != nullptr) throw std::runtime_error("Config modal has already been initialized.");
    const ContextId previous = try_close_current_context();
    TabbedModal* modal = TabbedModal::create(ModalType::Default);
    ContextId context = modal->get_context();
    context.open();
    for (const TabEntry& tab : get_tabs()) modal->add_tab(tab.name, tab.id, tab.build, tab.may_close, tab.on_close);
    context.close();
    if (previous != kNoContext) ContextId(previous).open();
    g_modal = modal;
    g_modal_context = context;
}

ContextId get_modal_context() {
    require_modal();
    return g_modal_context;
}

TabbedModal* get_modal() { return require_modal(); }

void open() {
    TabbedModal* modal = require_modal();
    in_modal_context([&] { modal->open(); });
}

void set_tab(const std::string& id) {
    TabbedModal* modal = require_modal();
    bool found = false;
    // The ID is checked before any context is switched, so an unknown one throws with the caller's
    // context still open.
    for (const TabContext& tab : modal->get_tabs()) found = found || tab.id == id;
    if (!found) throw std::runtime_error("No tab with ID '" + id + "' has been added to the config modal.");
    in_modal_context([&] { modal->set_selected_tab(id); });
}

// Only forgets the modal, without destroying it; init_modal can then run again.
void reset_modal() {
    g_modal = nullptr;
    g_modal_context = kNoContext;
}

} // namespace quarnui::config
