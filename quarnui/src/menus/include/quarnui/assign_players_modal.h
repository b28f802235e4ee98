// The assign-players modal: a context of its own holding a plain modal with one assignment card
// per player slot up to the maximum, a line of instructions, Accept to commit the assignment
// (usable once enough players pressed something) and Back or Toggle to cancel it. The input
// layer fills the slots from the event pump; the modal shows them on every update and closes
// when the flow ends.
#pragma once

#include "quarnui/binding_player.h"
#include "quarnui/modal.h"

#include <vector>

namespace quarnui {

// Creates the context and its modal, closed; nothing when it exists already. UI thread.
void init_assign_players_modal();
// From any thread (the event pump calls it when the flow is committed or cancelled): hides the
// modal and its context when shown; marks the modal closed in any case; nothing when never built.
void close_assign_players_modal();
// Opens the modal (building it first when needed); the caller has started the flow. UI thread,
// from any open context.
void open_assign_players_modal();

// The built modal's parts, for the menus and tests; null before init_assign_players_modal.
Modal* get_assign_players_modal();
// Whether the modal counts as closed: never opened, or closed since it was last opened.
bool is_assign_players_modal_closed();
const std::vector<PlayerCard*>& get_assign_players_cards();
// Drops the pointers after the UI's contexts were destroyed (the UI's teardown, tests); the next
// init builds a new modal.
void forget_assign_players_modal();

} // namespace quarnui
