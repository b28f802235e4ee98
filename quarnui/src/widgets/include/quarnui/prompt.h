// The UI's one prompt: a centred dialog in a context of its own with a header, a body text and up
// to two buttons (confirm on the left, cancel on the right). It is built once when the UI starts
// and reused by every caller; opening it while it is shown replaces its texts and actions and
// cancels the earlier question.
//
// Locks: the prompt's mutex guards its state and is held while the prompt's context is open. On
// every thread the UI mutex is taken first, then the prompt's mutex, then the context's lock; the
// confirm and cancel actions run after both are released, so an action may open or close the
// prompt itself.
#pragma once

#include "quarnui/label_button.h"

#include <functional>
#include <string>

namespace quarnui {

// What Escape and the controller's back button do to a question.
enum class PromptEscape {
    // Answer as the cancel button does.
    Cancel,
    // Close the prompt and run neither action: for a question whose two answers both change
    // something (apply or discard an edit), so that a key meant to step back loses nothing.
    Dismiss,
};

// Creates the prompt's context and builds its tree, never shown at start; the program's prompt
// requests are routed here from then on.
void init_prompt_context();
// A question with two buttons; focus goes to the confirm button, or to cancel when asked.
void open_prompt(std::string header, std::string content, std::string confirm_label, std::string cancel_label,
                 std::function<void()> confirm_action, std::function<void()> cancel_action,
                 ButtonStyle confirm_style = ButtonStyle::Success, ButtonStyle cancel_style = ButtonStyle::Danger,
                 bool focus_cancel = false, PromptEscape escape = PromptEscape::Cancel);
// A message with one button, which runs the action.
void open_info_prompt(std::string header, std::string content, std::string button_label, std::function<void()> action,
                      ButtonStyle style = ButtonStyle::Elevated);
// No buttons: the caller closes it.
void open_notification(std::string header, std::string content);
// When shown: runs the cancel action (which stays stored) and hides the prompt.
void close_prompt();

// For tests and the frontend: the prompt's context and buttons.
ContextId get_prompt_context();
Button* get_prompt_button(int index);
Label* get_prompt_header();
Label* get_prompt_body();
Element* get_prompt_button_row();

} // namespace quarnui
