// The settings modal: one tabbed modal in a context of its own with a tab for each registered
// settings tab, in registration order. The launcher's Controls, Settings and Mods options and the
// config menu opened from the game show it on the tab they name.
//
// UI thread; each opens the modal's context for its work (closing the caller's context first
// and opening it again afterwards).
#pragma once

#include "quarnui/modal.h"

#include <string>

namespace quarnui::config {

// Builds the modal. Throws std::runtime_error "Config tabs have not been finalized." before
// finalize and "Config modal has already been initialized." the second time.
void init_modal();
// Each throws std::runtime_error "Config modal has not been initialized." before init_modal.
ContextId get_modal_context();
// Shows the modal. Coming back to it leaves the current tab as a switch would: its close rule
// runs (a page without confirmation is saved; one with pending changes stays and asks).
void open();
TabbedModal* get_modal();
// Selects the tab of that id (leaving the current one as a click would). Throws
// std::runtime_error "No tab with ID '<id>' has been added to the config modal." when no tab has
// it, and "Config modal has not been initialized." before init_modal.
void set_tab(const std::string& id);

// Forgets the modal (tests; the contexts go with the UI's teardown).
void reset_modal();

} // namespace quarnui::config
