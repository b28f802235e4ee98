// The prompt.
#include "quarnui/prompt.h"

#include "quarnui/program_config.h"
#include "quarnui/ui_state.h"

#include <mutex>

namespace quarnui {

namespace {

struct PromptState {
    std::mutex mutex;
    ContextId context = kNoContext;
    // A question or a message has a button Escape answers; a notification has none.
    bool answerable = false;
    PromptEscape escape = PromptEscape::Cancel;
    // The button that last had the focus: a press beside the buttons gives it back.
    Button* kept_focus = nullptr;
    Label* header = nullptr;
    Label* body = nullptr;
    Element* button_row = nullptr;
    // Confirm (0) and cancel (1).
    Button* buttons[2] = {nullptr, nullptr};
    std::function<void()> confirm_action;
    std::function<void()> cancel_action;
};

PromptState& prompt() {
    static PromptState state;
    return state;
}

// The UI mutex, then the prompt's: the order every thread keeps. A caller with a context open
// holds that context's lock, which comes after the prompt's mutex, so the caller's context is
// closed first (the UI mutex stays held throughout) and opened again when the lock goes. A
// renderer-thread handler comes here holding the UI mutex already (it is recursive).
class PromptLock {
public:
    PromptLock() : ui_(ui_mutex()), previous_(try_close_current_context()) { own_ = std::unique_lock(prompt().mutex); }
    ~PromptLock() {
        own_.unlock();
        if (previous_ != kNoContext) previous_.open();
    }
    PromptLock(const PromptLock&) = delete;
    PromptLock& operator=(const PromptLock&) = delete;

private:
    std::lock_guard<std::recursive_mutex> ui_;
    ContextId previous_;
    std::unique_lock<std::mutex> own_;
};

// A button's handler: the action is taken out under the locks and run after them with the
// prompt's context closed (it was open for the button's event), then the prompt is hidden. Null
// runs no action: the prompt is only hidden.
void run_button_action(std::function<void()> PromptState::*which) {
    const ContextId previous = try_close_current_context();
    std::function<void()> action;
    if (which != nullptr) {
        PromptLock lock;
        action = std::move(prompt().*which);
        prompt().*which = nullptr;
    }
    // With the prompt's context closed: the action may open any context.
    if (action) action();
    hide_context(prompt().context);
    if (previous != kNoContext) {
        ContextId reopen = previous;
        reopen.open();
    }
}

// The prompt's root: Escape and the controller's back button answer the prompt as its cancel
// button does (a message's only button), or close a question opened with PromptEscape::Dismiss,
// whatever holds the focus; a press beside the buttons
// leaves the focus on the button that had it, so the keys still act on the prompt.
class PromptRoot : public Element {
public:
    PromptRoot(ResourceId id, Element* parent)
        : Element(id, parent, event_bit(EventType::MenuAction) | event_bit(EventType::MouseButton), "div", false) {
        // Every move of the pointer over the prompt passes here, for the note of the focused button.
        get_base()->AddEventListener(quarndoc::EventId::Mousemove, this);
    }

    void ProcessEvent(quarndoc::Event& event) override {
        if (event.GetId() == quarndoc::EventId::Keydown &&
            answers(get_menu_action(event.GetParameter<int>("key_identifier", 0)))) {
            // Taken here: nothing below the prompt (the game's Escape opening the settings) sees it.
            event.StopPropagation();
        }
        // Keys and the pointer reach the root from the element they act on: the focused button is
        // noted before a press can take the focus away.
        if (Button* focused = focused_button()) prompt().kept_focus = focused;
        Element::ProcessEvent(event);
    }

    void process_event(const Event& event) override {
        if (const auto* action = std::get_if<EventMenuAction>(&event.payload);
            event.type == EventType::MenuAction && action != nullptr && answers(action->action)) {
            run_button_action(prompt().escape == PromptEscape::Dismiss ? nullptr : &PromptState::cancel_action);
            return;
        }
        if (const auto* press = std::get_if<EventMouseButton>(&event.payload);
            event.type == EventType::MouseButton && press != nullptr && press->pressed) {
            // The press has already moved the focus (to the document, beside the buttons).
            if (focused_button() == nullptr && prompt().kept_focus != nullptr) prompt().kept_focus->focus();
        }
    }
    std::string_view get_type_name() const override { return "PromptRoot"; }

private:
    static bool answers(MenuAction action) {
        return (action == MenuAction::Toggle || action == MenuAction::Back) && prompt().answerable;
    }
    // The button with the focus, or null.
    Button* focused_button() {
        quarndoc::Context* library = get_base()->GetContext();
        const quarndoc::Element* focused = library != nullptr ? library->GetFocusElement() : nullptr;
        for (Button* button : prompt().buttons) {
            if (button != nullptr && button->get_base() == focused) return button;
        }
        return nullptr;
    }
};

enum class Variant { Question, Info, Notification };

struct Opening {
    Variant variant;
    std::string header;
    std::string content;
    std::string confirm_label;
    std::string cancel_label;
    std::function<void()> confirm_action;
    std::function<void()> cancel_action;
    ButtonStyle confirm_style = ButtonStyle::Success;
    ButtonStyle cancel_style = ButtonStyle::Danger;
    bool focus_cancel = false;
    PromptEscape escape = PromptEscape::Cancel;
};

void open(Opening o) {
    PromptState& p = prompt();
    std::function<void()> earlier_cancel;
    {
        PromptLock lock;
        // Not built yet: the request is dropped.
        if (p.context == kNoContext) return;
        earlier_cancel = std::move(p.cancel_action);
        p.cancel_action = nullptr;
        p.answerable = o.variant != Variant::Notification;
        p.escape = o.escape;

        p.context.open();
        p.header->set_text(o.header);
        p.body->set_text(o.content);
        Button* confirm = p.buttons[0];
        Button* cancel = p.buttons[1];
        switch (o.variant) {
        case Variant::Question:
            p.button_row->set_display(Display::Flex);
            confirm->set_display(Display::Flex);
            cancel->set_display(Display::Flex);
            confirm->set_text(o.confirm_label);
            cancel->set_text(o.cancel_label);
            p.confirm_action = std::move(o.confirm_action);
            p.cancel_action = std::move(o.cancel_action);
            confirm->set_style(o.confirm_style);
            cancel->set_style(o.cancel_style);
            break;
        case Variant::Info:
            p.button_row->set_display(Display::Flex);
            cancel->set_display(Display::Flex);
            confirm->set_display(Display::None);
            cancel->set_text(o.cancel_label);
            p.confirm_action = nullptr;
            p.cancel_action = std::move(o.cancel_action);
            cancel->set_style(o.cancel_style);
            break;
        case Variant::Notification:
            p.button_row->set_display(Display::None);
            confirm->set_display(Display::None);
            cancel->set_display(Display::None);
            p.confirm_action = nullptr;
            p.cancel_action = nullptr;
            break;
        }
        p.context.close();

        Button* focused = o.variant == Variant::Info ? cancel : (o.focus_cancel ? cancel : confirm);
        p.context.set_autofocus_element(focused);
        p.kept_focus = focused;
        if (!is_context_shown(p.context)) {
            // Nothing is being replaced: the earlier cancel action is dropped without running.
            earlier_cancel = nullptr;
            show_context(p.context);
        }
    }
    if (earlier_cancel) earlier_cancel();
}

} // namespace

void init_prompt_context() {
    const ContextId context = create_context();
    PromptState& p = prompt();
    {
        PromptLock lock;
        ContextId ctx = context;
        ctx.open();
        p.context = context;
        p.confirm_action = nullptr;
        p.cancel_action = nullptr;
        Element* document = ctx.get_root_element();

        auto* root = ctx.create_element<PromptRoot>(document);
        root->set_display(Display::Flex);
        root->set_flex_direction(FlexDirection::Column);
        root->set_background_color(ThemeColor::Transparent);

        auto* dimming = ctx.create_element<Element>(root, 0u, std::string("div"), false);
        dimming->set_background_color(ThemeColor::BGOverlay);
        dimming->set_position(Position::Absolute);
        dimming->set_inset(0, Unit::Dp);

        auto* centring = ctx.create_element<Element>(root, 0u, std::string("div"), false);
        centring->set_display(Display::Flex);
        centring->set_position(Position::Absolute);
        centring->set_inset(0, Unit::Dp);
        centring->set_align_items(AlignItems::Center);
        centring->set_justify_content(JustifyContent::Center);

        auto* window = ctx.create_element<Element>(centring, 0u, std::string("div"), false);
        window->set_display(Display::Flex);
        window->set_position(Position::Relative);
        window->set_flex(1, 1);
        window->set_flex_basis(100, Unit::Percent);
        window->set_flex_direction(FlexDirection::Column);
        window->set_width(100, Unit::Percent);
        window->set_max_width(700, Unit::Dp);
        window->set_height_auto();
        window->set_margin_auto();
        window->set_border_width(theme::border_width, Unit::Dp);
        window->set_border_radius(theme::border_radius_lg, Unit::Dp);
        window->set_border_color(ThemeColor::WhiteA20);
        // Opaque: a question is read over the menus it covers, none of them showing through.
        window->set_background_color(ThemeColor::ModalOverlay, 255);

        p.header = ctx.create_element<Label>(window, std::string(), LabelStyle::Header);
        p.header->set_margin(24, Unit::Dp);
        p.body = ctx.create_element<Label>(window, std::string(), LabelStyle::Normal);
        p.body->set_margin(24, Unit::Dp);
        p.body->set_margin_top(0, Unit::Dp);

        p.button_row = ctx.create_element<Element>(window, 0u, std::string("div"), false);
        p.button_row->set_display(Display::Flex);
        p.button_row->set_flex_direction(FlexDirection::Row);
        p.button_row->set_as_navigation_container(NavigationType::HorizontalList);
        p.button_row->set_justify_content(JustifyContent::SpaceBetween);
        p.button_row->set_align_items(AlignItems::Center);
        p.button_row->set_padding(24, Unit::Dp);
        p.button_row->set_border_top_width(theme::border_width, Unit::Dp);
        p.button_row->set_border_top_color(ThemeColor::BorderSoft);

        p.buttons[0] = ctx.create_element<Button>(p.button_row, std::string(), ButtonStyle::Success, 72);
        p.buttons[0]->set_min_width(185, Unit::Dp);
        p.buttons[0]->add_pressed_callback([] { run_button_action(&PromptState::confirm_action); });
        p.buttons[1] = ctx.create_element<Button>(p.button_row, std::string(), ButtonStyle::Danger, 72);
        p.buttons[1]->set_min_width(185, Unit::Dp);
        p.buttons[1]->add_pressed_callback([] { run_button_action(&PromptState::cancel_action); });
        ctx.close();
    }
    // The program's requests (the quit question among them) come here from now on.
    set_prompt_opener([](PromptRequest r) {
        open_prompt(std::move(r.header), std::move(r.text), std::move(r.confirm_label), std::move(r.cancel_label),
                    std::move(r.confirm_action), std::move(r.cancel_action), ButtonStyle(r.confirm_style),
                    ButtonStyle(r.cancel_style), r.focus_on_cancel);
    });
}

void open_prompt(std::string header, std::string content, std::string confirm_label, std::string cancel_label,
                 std::function<void()> confirm_action, std::function<void()> cancel_action, ButtonStyle confirm_style,
                 ButtonStyle cancel_style, bool focus_cancel, PromptEscape escape) {
    open({Variant::Question, std::move(header), std::move(content), std::move(confirm_label), std::move(cancel_label),
          std::move(confirm_action), std::move(cancel_action), confirm_style, cancel_style, focus_cancel, escape});
}

void open_info_prompt(std::string header, std::string content, std::string button_label, std::function<void()> action,
                      ButtonStyle style) {
    open({Variant::Info, std::move(header), std::move(content), std::string(), std::move(button_label), nullptr,
          std::move(action), ButtonStyle::Success, style, false});
}

void open_notification(std::string header, std::string content) {
    open({Variant::Notification, std::move(header), std::move(content), {}, {}, nullptr, nullptr});
}

void close_prompt() {
    PromptState& p = prompt();
    std::function<void()> cancel;
    {
        PromptLock lock;
        if (p.context == kNoContext || !is_context_shown(p.context)) return;
        cancel = p.cancel_action;
    }
    if (cancel) cancel();
    hide_context(p.context);
}

ContextId get_prompt_context() { return prompt().context; }
Button* get_prompt_button(int index) { return index == 0 || index == 1 ? prompt().buttons[index] : nullptr; }
Label* get_prompt_header() { return prompt().header; }
Label* get_prompt_body() { return prompt().body; }
Element* get_prompt_button_row() { return prompt().button_row; }

} // namespace quarnui
