// Modals and tabbed modals.
#include "quarnui/modal.h"

#include "quarnui/focus_search.h"
#include "quarnui/input_routing.h"
#include "quarnui/label_button.h"
#include "quarnui/theme.h"
#include "quarnui/ui_state.h"

#include "quarninput/profiles.h"

namespace quarnui {

namespace {

// Builds modal windows, each in a UI context of its own, and a variant whose header holds tabs.
// Input of several kinds meets in one table of menu actions: menu action events, clicks on footer
// prompts and clicks outside the window all end in run_menu_action, which looks up the bound
// callback. Update events do the deferred work: they redraw the prompts when the input device or
// profile changes and, in a tabbed modal, swap the page once the current tab differs from the
// displayed one. Each Update queues the next, so this goes on for as long as the modal gets them.
struct PromptInput {
    int32_t kind;
    int32_t profile;
};

// The device the prompts speak of: in single-player mode the one the menus were last driven
// with; otherwise player 1's (none: no prompts).
PromptInput current_prompt_input() {
    // In single-player mode the answer can change from one Update to the next as the user moves
    // between controller and keyboard; Modal::process_event watches for that.
    if (quarninput::is_single_player_mode()) {
        if (is_controller_input_active()) {
            return {int32_t(quarninput::InputDevice::Controller), quarninput::get_sp_controller_profile_index()};
        }
        return {int32_t(quarninput::InputDevice::Keyboard), quarninput::get_sp_keyboard_profile_index()};
    }
    const int kind = quarninput::get_player_device_kind(0, false);
    // The player index is zero-based, so 0 is player 1. The profile of -1 goes with no device, and
    // update_prompts returns on the kind before looking at it.
    if (kind == quarninput::no_device) return {quarninput::no_device, -1};
    return {kind, quarninput::get_player_profile_index(0, kind)};
}

// Keyboard bindings of the virtual menu keys stand for controller buttons: they name nothing the
// user presses.
bool shows_in_prompt(const quarninput::InputField& binding) {
    // An empty binding slot has the type None and has nothing to show.
    if (binding.input_type == uint32_t(quarninput::InputType::None)) return false;
    return !(binding.input_type == uint32_t(quarninput::InputType::Keyboard) && is_virtual_menu_key(binding.input_id));
}

// The order of the prompts from left to right, whatever order the actions were bound in. An action
// that isn't listed here can be bound and run but gets no prompt.
constexpr MenuAction kPromptOrder[] = {MenuAction::Accept,  MenuAction::Back,     MenuAction::Toggle,
                                       MenuAction::TabLeft, MenuAction::TabRight, MenuAction::Apply};
constexpr int kPromptTypography = 5;

// A footer prompt: what it names happens when it is clicked, as when its key is pressed.
class PromptHint : public Element {
public:
    PromptHint(ResourceId id, Element* parent, Modal* modal, MenuAction action)
        : Element(id, parent, event_bit(EventType::Click), "span", false), modal_(modal), action_(action) {
        set_cursor(Cursor::Pointer);
    }
    void process_event(const Event& event) override {
        // Goes through the same table as the key, so a rebound action changes for both at once.
        if (event.type == EventType::Click) modal_->run_menu_action(action_);
    }
    std::string_view get_type_name() const override { return "PromptHint"; }

private:
    Modal* modal_;
    MenuAction action_;
};

} // namespace

// The parent is kept as owner_ and later cast to Modal without a check, so only a Modal may be the
// parent of this element.
ModalOverlay::ModalOverlay(ResourceId id, Element* parent)
    : Element(id, parent,
              event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) |
                  event_bit(EventType::Enable),
              "div", false),
      owner_(parent) {
    set_display(Display::Block);
    set_position(Position::Absolute);
    set_inset(0, Unit::Dp);
    set_background_color(ThemeColor::BGOverlay);
}

void ModalOverlay::ProcessEvent(quarndoc::Event& event) {
    // Only here is the click's target known; the action runs in process_event, with the modal's
    // context open as for any event.
    click_outside_ = false;
    if (event.GetId() == quarndoc::EventId::Click) {
        // The overlay itself or the centring layer over it: outside the window.
        const quarndoc::Element* target = event.GetTargetElement();
        // The comparison is with the exact target. A click on a button in the window or on a
        // footer prompt also passes through here, but its target is that inner element, so it
        // doesn't count as outside.
        const Element* window = static_cast<Modal*>(owner_)->get_window();
        click_outside_ = target == get_base() || (window != nullptr && window->get_parent() != nullptr &&
                                                  target == window->get_parent()->get_base());
    }
    Element::ProcessEvent(event);
}

void ModalOverlay::process_event(const Event& event) {
    // The flag is cleared before the action runs, so one click can't act twice.
    if (event.type != EventType::Click || !click_outside_) return;
    click_outside_ = false;
    auto* modal = static_cast<Modal*>(owner_);
    // Runs whatever is bound to Toggle instead of calling close directly: an owner that rebinds
    // Toggle decides about clicks outside the window too. A modal that is already closed ignores
    // the click.
    if (modal->is_open()) modal->run_menu_action(MenuAction::Toggle);
}

namespace {

// A new context holding a new modal of type T under its root.
template <typename T>
T* create_in_new_context(ModalType type) {
    // The context is open only while the modal is built. It is closed again before the return, so
    // a caller that wants to add elements has to open it first.
    ContextId context = create_context();
    context.open();
    auto* document = static_cast<Document*>(context.get_root_element());
    T* modal = context.create_element<T>(document, context, type);
    context.close();
    return modal;
}

} // namespace

Modal* Modal::create(ModalType type) { return create_in_new_context<Modal>(type); }

// The tree is the modal, its overlay, a centring wrapper, then the window with header and body.
// The modal starts with Display::None and stays invisible until open.
Modal::Modal(ResourceId id, Document* parent, ContextId context, ModalType type)
    : Element(id, parent, event_bit(EventType::MenuAction), "div", false), type_(type), context_(context) {
    set_display(Display::None);
    set_position(Position::Absolute);
    set_inset(0, Unit::Dp);

    overlay_ = context.create_element<ModalOverlay>(this);

    auto* wrapper = context.create_element<Element>(overlay_, 0u, std::string("div"), false);
    wrapper->set_display(Display::Flex);
    wrapper->set_position(Position::Absolute);
    wrapper->set_inset(0, Unit::Dp);
    // Leaves a rim of 64 dp around the window. The prompts row, 64 dp high at the bottom of the
    // overlay, fits into it, and a click on the rest of the rim hits the wrapper and counts as
    // outside.
    wrapper->set_padding(64, Unit::Dp);
    wrapper->set_align_items(AlignItems::Center);
    wrapper->set_justify_content(JustifyContent::Center);

    window_ = context.create_element<Element>(wrapper, 0u, std::string("div"), false);
    window_->set_display(Display::Flex);
    window_->set_position(Position::Relative);
    window_->set_flex(1, 1);
    window_->set_flex_basis(100, Unit::Percent);
    window_->set_flex_direction(FlexDirection::Column);
    window_->set_width(100, Unit::Percent);
    window_->set_max_width(1920, Unit::Dp);
    window_->set_height(100, Unit::Percent);
    // Never wider than the window, whatever its pages hold: they scroll.
    window_->set_min_width(0, Unit::Dp);
    window_->set_margin_auto();
    window_->set_border_width(theme::border_width, Unit::Dp);
    window_->set_border_radius(theme::border_radius_lg, Unit::Dp);
    window_->set_border_color(ThemeColor::Border);
    window_->set_background_color(ThemeColor::ModalOverlay);
    window_->set_as_navigation_container(NavigationType::VerticalList);
    window_->set_nav_wrapping(true);

    header_ = context.create_element<ConfigHeaderFooter>(window_, true);
    header_->set_padding_top(0, Unit::Dp);
    header_->set_padding_bottom(0, Unit::Dp);
    header_->set_padding_left(8, Unit::Dp);
    header_->set_padding_right(8, Unit::Dp);
    // The same radius as the window's, so that the header's background follows the rounded
    // corners.
    header_->set_border_top_left_radius(theme::border_radius_lg, Unit::Dp);
    header_->set_border_top_right_radius(theme::border_radius_lg, Unit::Dp);

    body_ = context.create_element<Element>(window_, 0u, std::string("div"), false);
    body_->set_display(Display::Flex);
    body_->set_position(Position::Relative);
    body_->set_flex_grow(1);
    body_->set_flex_shrink(1);
    body_->set_flex_basis_auto();
    // The body takes what the tab bar leaves, however tall its page: the page scrolls inside it.
    body_->set_min_height(0, Unit::Dp);
    body_->set_flex_direction(FlexDirection::Row);
    body_->set_width(100, Unit::Percent);

    // Bound without building prompts, as the element is still under construction; the row is made
    // by a later update_prompts.
    bind_menu_action(
        MenuAction::Toggle, [this] { close(); }, "Close");
}

// Binding an action again replaces both callback and label. The prompts aren't touched, which is
// why the constructors use this and set_menu_action_callback adds the redraw.
void Modal::bind_menu_action(MenuAction action, std::function<void()> callback, std::string label) {
    menu_action_callbacks_[action] = MenuActionBinding{std::move(callback), std::move(label)};
}

void Modal::set_menu_action_callback(MenuAction action, std::function<void()> callback, std::string label) {
    bind_menu_action(action, std::move(callback), std::move(label));
    update_prompts();
}

// Rebuilds the whole row from the binding table. Elements are created through the current context,
// not context_, so the modal's context must be the open one when this is called.
void Modal::update_prompts() {
    ContextId context = get_current_context();
    // The row is made once and only emptied afterwards; its layout is set on the first call.
    if (prompts_row_ != nullptr) {
        prompts_row_->clear_children();
    } else {
        prompts_row_ = context.create_element<Element>(overlay_, 0u, std::string("div"), false);
        prompts_row_->set_position(Position::Absolute);
        prompts_row_->set_bottom(0, Unit::Dp);
        prompts_row_->set_margin_left_auto();
        prompts_row_->set_margin_right_auto();
        prompts_row_->set_padding_left(64, Unit::Dp);
        prompts_row_->set_padding_right(64, Unit::Dp);
        prompts_row_->set_width(100, Unit::Percent);
        prompts_row_->set_max_width(2048, Unit::Dp);
        prompts_row_->set_height(64, Unit::Dp);
        prompts_row_->set_display(Display::Flex);
        prompts_row_->set_justify_content(JustifyContent::FlexStart);
        prompts_row_->set_align_items(AlignItems::Center);
        prompts_row_->set_gap(32, Unit::Dp);
    }

    const PromptInput input = current_prompt_input();
    // Recorded before the early return below, so that with no device the next Update finds nothing
    // changed and doesn't rebuild an empty row each time.
    prompt_input_kind_ = input.kind;
    prompt_profile_index_ = input.profile;
    if (input.kind == quarninput::no_device) return;

    for (MenuAction action : kPromptOrder) {
        auto it = menu_action_callbacks_.find(action);
        // An empty label is the way to bind an action without showing a prompt for it.
        if (it == menu_action_callbacks_.end() || it->second.label.empty()) continue;
        const int32_t game_input = get_menu_action_input(action);
        // game_input_count is one past the last input and stands for an action without a game
        // input, which has no bindings to look up.
        if (game_input == quarninput::game_input_count) continue;
        // A profile index that names no profile shows no prompts rather than reading past the table.
        if (input.profile < 0 || input.profile >= quarninput::get_input_profile_count()) continue;

        std::vector<quarninput::InputField> kept;
        // Each input has two binding slots, and both are shown if they qualify. If one holds a
        // virtual menu key and the other a real key, only the real one appears; if neither
        // qualifies, the action has no prompt.
        for (int slot = 0; slot < 2; ++slot) {
            const quarninput::InputField binding = quarninput::get_binding(input.profile, game_input, slot);
            if (shows_in_prompt(binding)) kept.push_back(binding);
        }
        if (kept.empty()) continue;

        auto* prompt = context.create_element<PromptHint>(prompts_row_, this, action);
        prompt->set_display(Display::Flex);
        prompt->set_flex_direction(FlexDirection::Row);
        prompt->set_align_items(AlignItems::Center);
        prompt->set_gap(4, Unit::Dp);
        prompt->set_color(ThemeColor::TextA80);
        context.create_element<Label>(prompt, it->second.label + ":", kPromptTypography);
        for (const quarninput::InputField& binding : kept) {
            auto* glyph = context.create_element<Label>(prompt, binding.to_string(), kPromptTypography);
            // Only the glyphs use this font; the label before them keeps the inherited one. Style
            // and weight are fixed so that inherited values don't alter the glyphs.
            glyph->set_font_family("promptfont");
            glyph->set_font_style(FontStyle::Normal);
            glyph->set_font_weight(400);
        }
    }
}

// May be called on a modal that is already open: the context is shown only if it isn't yet, and
// the focus stays where it is if it lies inside the modal.
void Modal::open() {
    if (!is_context_shown(context_)) show_context(context_);
    is_open_ = true;
    set_display(Display::Block);
    focus_first_element();
}

void Modal::focus_first_element() {
    ContextId context = get_current_context();
    Element* focused = context.get_focused_element();
    // Walks from the focused element up to the root. Meeting this modal on the way means the focus
    // is within it; with no focus at all the loop doesn't run and the first target is taken.
    for (Element* e = focused; e != nullptr; e = e->get_parent()) {
        if (e == this) return; // already inside: the owner chose
    }
    if (quarndoc::Element* first = find_first_focus_target(context.get_document())) first->Focus();
}

// Returns false if nothing is bound or the callback is empty, and true once the callback has run,
// whatever it did.
bool Modal::run_menu_action(MenuAction action) {
    auto it = menu_action_callbacks_.find(action);
    if (it == menu_action_callbacks_.end() || !it->second.callback) return false;
    // A copy: the callback may rebind its own action.
    const auto callback = it->second.callback;
    callback();
    return true;
}

// The base version can't be refused and returns true. If the context was already hidden, only the
// hiding is skipped: on_close_ still runs.
bool Modal::close() {
    if (is_context_shown(context_)) {
        set_display(Display::None);
        hide_context(context_);
    }
    // Cleared before on_close_ runs, so the callback sees a closed modal, and if it opens the
    // modal again nothing afterwards undoes that.
    is_open_ = false;
    if (on_close_) on_close_();
    return true;
}

void Modal::process_event(const Event& event) {
    if (event.type == EventType::MenuAction) {
        const auto* payload = std::get_if<EventMenuAction>(&event.payload);
        if (payload == nullptr) return;
        run_menu_action(payload->action);
        return;
    }
    if (event.type == EventType::Update) {
        if (is_open_) {
            const PromptInput input = current_prompt_input();
            // Kind and profile are both compared: a change of profile on the same device can
            // change the keys the prompts name.
            if (input.kind != prompt_input_kind_ || input.profile != prompt_profile_index_) update_prompts();
        }
        // Asked for even while the modal is closed, otherwise the chain of updates would end and a
        // reopened modal would no longer notice changes.
        queue_update();
    }
}

// ---- Tabbed modal ----

TabbedModal* TabbedModal::create(ModalType type) { return create_in_new_context<TabbedModal>(type); }

// Adds Back and the two tab steps to the base's Toggle. The tab set doesn't exist before the first
// add_tab, so the callbacks have to cope with it being null.
TabbedModal::TabbedModal(ResourceId id, Document* parent, ContextId context, ModalType type)
    : Modal(id, parent, context, type) {
    bind_menu_action(
        MenuAction::Back,
        [this] {
            if (tab_set_ != nullptr) tab_set_->focus_active_tab();
        },
        "Back");
    bind_menu_action(
        MenuAction::TabLeft, [this] { step_tab(-1); }, "Previous Tab");
    bind_menu_action(
        MenuAction::TabRight, [this] { step_tab(+1); }, "Next Tab");
}

void TabbedModal::step_tab(int step) {
    if (tabs_.empty() || tab_set_ == nullptr) return;
    const int next = tab_set_->get_next_enabled_tab(tab_set_->get_active_tab(), step);
    set_selected_tab(next);
    // The switch can be refused by the tab being left, in which case current_tab_ hasn't moved.
    // From tab 0 with step +1, next is 1; after a refusal current_tab_ is still 0, the two differ
    // and the focus stays in the page.
    if (next >= 0 && current_tab_ == next) tab_set_->focus_active_tab();
}

// Tabs are appended to tabs_ and to the tab set together and in the same order, so one index
// serves both. Code that removes or reorders tabs must keep the two in step.
void TabbedModal::add_tab(std::string name, std::string id, std::function<void(ContextId, Element*)> build,
                          std::function<bool(TabCloseContext)> may_close,
                          std::function<void(TabCloseContext)> on_close) {
    TabContext tab;
    tab.name = std::move(name);
    tab.id = std::move(id);
    tab.build = std::move(build);
    tab.may_close = std::move(may_close);
    tab.on_close = std::move(on_close);
    tabs_.push_back(std::move(tab));
    // Comes after push_back, so the record already exists when the tab set learns of the tab and
    // any index it reports can be looked up.
    initialize_tab(tabs_.back());
}

void TabbedModal::initialize_tab(TabContext& tab) {
    // The first tab creates the tab set in the left part of the header. A tabbed modal without
    // tabs keeps the plain header.
    if (tab_set_ == nullptr) {
        get_header()->set_padding_left(0, Unit::Dp);
        tab_set_ = get_current_context().create_element<TabSet>(get_header()->get_left());
        tab_set_->set_tab_changed_callback([this](int index) { on_tab_changed(index); });
    }
    tab_set_->add_tab(tab.name);
}

// Asks the current tab for permission and then tells it that it is being left. False means it
// refused, and on_close hasn't run. With no valid current tab there is nobody to ask and the
// answer is true.
bool TabbedModal::leave_current_tab(TabCloseContext context) {
    if (current_tab_ < 0 || current_tab_ >= int32_t(tabs_.size())) return true;
    // Copies: either may add tabs, which moves the records.
    const TabContext& tab = tabs_[size_t(current_tab_)];
    if (tab.may_close) {
        const auto may_close = tab.may_close;
        if (!may_close(context)) return false;
    }
    // Looked up again by index, since the reference above may dangle once may_close has added a
    // tab.
    const auto on_close = tabs_[size_t(current_tab_)].on_close;
    if (on_close) on_close(context);
    return true;
}

// Only records the new index. The page itself is swapped at the next Update, so the old page's
// elements still exist while the callbacks of the tab being left run.
void TabbedModal::on_tab_changed(int index) {
    if (!leave_current_tab(TabCloseContext::TabSwitch)) {
        // current_tab_ still holds the tab that refused to be left, so the tab set is put back on
        // it.
        tab_set_->set_active_tab(current_tab_, false);
        return;
    }
    current_tab_ = index;
}

// Doesn't set current_tab_ itself: that happens in on_tab_changed, after the current tab has
// agreed.
void TabbedModal::set_selected_tab(int index) {
    if (tab_set_ != nullptr) tab_set_->set_active_tab(index, true);
}

// A linear search; with duplicate ids the first tab wins, and -1 means there is none. The callers
// that take an id ignore an unknown one.
int TabbedModal::find_tab(const std::string& id) const {
    for (size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i].id == id) return int(i);
    }
    return -1;
}

void TabbedModal::set_selected_tab(const std::string& id) {
    if (tab_set_ == nullptr) return;
    const int index = find_tab(id);
    if (index >= 0) set_selected_tab(index);
}

void TabbedModal::set_tab_enabled(const std::string& id, bool enabled) {
    if (tab_set_ == nullptr) return;
    const int index = find_tab(id);
    if (index >= 0) tab_set_->set_tab_enabled(index, enabled);
}

void TabbedModal::open() {
    Modal::open();
    if (tab_set_ == nullptr) return;
    // Takes over the tab set's active tab as the current one; the next Update builds its page if
    // it isn't the one displayed.
    if (leave_current_tab(TabCloseContext::TabSwitch)) current_tab_ = tab_set_->get_active_tab();
}

// With tabs the focus goes to the active tab in the header instead of the first focusable element,
// so opening starts at the tab bar.
void TabbedModal::focus_first_element() {
    if (tab_set_ != nullptr) {
        tab_set_->focus_active_tab();
        return;
    }
    Modal::focus_first_element();
}

bool TabbedModal::close() {
    // A tab can keep the modal open, for instance while it holds unsaved changes: the modal then
    // stays as it is, on_close_ doesn't run and the caller gets false.
    if (!leave_current_tab(TabCloseContext::ModalClose)) return false;
    return Modal::close();
}

void TabbedModal::process_event(const Event& event) {
    if (event.type == EventType::Update) {
        // Several switches between two updates cost one rebuild: going from tab 0 over 1 to 2
        // builds only the page of 2.
        if (displayed_tab_ != current_tab_) {
            get_body()->clear_children();
            if (current_tab_ >= 0 && current_tab_ < int32_t(tabs_.size())) {
                // A copy, since build may add tabs and so move the records in tabs_ while it runs.
                // An index outside the list leaves the body empty.
                const auto build = tabs_[size_t(current_tab_)].build;
                if (build) build(get_context(), get_body());
            }
            displayed_tab_ = current_tab_;
        }
        // The base class asks for the next Update.
    }
    Modal::process_event(event);
}

} // namespace quarnui
