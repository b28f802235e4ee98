// The settings modal over the registered tabs.
#include "quarnui/config_modal.h"

#include "quarnui/config_tabs.h"
#include "quarnui/scoped_context.h"

#include <stdexcept>

namespace quarnui::config {

namespace {

// Null means not initialised: require_modal throws on it, and init_modal refuses to run when it is
// set.
TabbedModal* g_modal = nullptr;
ContextId g_modal_context = kNoContext;

TabbedModal* require_modal() {
    if (g_modal == nullptr) throw std::runtime_error("Config modal has not been initialized.");
    return g_modal;
}

} // namespace

void init_modal() {
    // The tabs are read once, below, so the list must be complete by now.
    if (!is_finalized()) throw std::runtime_error("Config tabs have not been finalized.");
    if (g_modal != nullptr) throw std::runtime_error("Config modal has already been initialized.");
    TabbedModal* modal = TabbedModal::create(ModalType::Default);
    {
        ScopedContext in(modal->get_context());
        for (const TabEntry& tab : get_tabs()) modal->add_tab(tab.name, tab.id, tab.build, tab.may_close, tab.on_close);
    }
    // Stored only after every tab is added, so an exception on the way leaves the modal
    // uninitialised.
    g_modal = modal;
    g_modal_context = modal->get_context();
}

ContextId get_modal_context() {
    require_modal();
    return g_modal_context;
}

TabbedModal* get_modal() { return require_modal(); }

void open() {
    TabbedModal* modal = require_modal();
    ScopedContext in(g_modal_context);
    modal->open();
}

void set_tab(const std::string& id) {
    // Looks the id up first, so an unknown one throws and the selected tab stays as it was.
    TabbedModal* modal = require_modal();
    bool found = false;
    for (const TabContext& tab : modal->get_tabs()) found = found || tab.id == id;
    if (!found) throw std::runtime_error("No tab with ID '" + id + "' has been added to the config modal.");
    ScopedContext in(g_modal_context);
    modal->set_selected_tab(id);
}

// Only forgets the modal and destroys nothing; init_modal can then run again.
void reset_modal() {
    g_modal = nullptr;
    g_modal_context = kNoContext;
}

} // namespace quarnui::config
