// The assign-players modal.
#include "quarnui/assign_players_modal.h"

#include "quarnui/label_button.h"

#include "quarnui/scoped_context.h"

#include "menu_context.h"

#include "quarninput/profiles.h"

#include <atomic>
#include <mutex>

namespace quarnui {

namespace {

namespace qi = quarninput;

class AssignPlayersContent;

// Built once on the UI thread; the context id is read by the main thread's close, after the
// built flag says it is set.
struct AssignPlayers {
    std::atomic<bool> built{false};
    std::atomic<bool> closed{true};
    ContextId context = kNoContext;
    Modal* modal = nullptr;
    AssignPlayersContent* content = nullptr;
    // Not owned: the cards are children of the content's row, and build_cards replaces them all.
    std::vector<PlayerCard*> cards;
};
AssignPlayers g_assign;

// The body's contents. Refreshes the cards on every Update while shown, keeps Accept's prompt in
// step with whether enough players are in, and closes the modal when the flow ended without it
// (the Esc key ends it in the input layer).
class AssignPlayersContent : public Element {
public:
    AssignPlayersContent(ResourceId id, Element* parent) : Element(id, parent, 0, "div", false) {
        set_display(Display::Flex);
        set_flex_direction(FlexDirection::Column);
        set_align_items(AlignItems::Center);
        set_justify_content(JustifyContent::Center);
        set_width(100, Unit::Percent);
        set_gap(32, Unit::Dp);
        set_padding(32, Unit::Dp);
        ContextId context = get_current_context();
        context.create_element<Label>(
            this, "Press a button on each controller, or a key on the keyboard, in player order.", LabelStyle::Large);
        cards_row_ = context.create_element<Container>(this, FlexDirection::Row, JustifyContent::Center);
        cards_row_->set_gap(16, Unit::Dp);
        cards_row_->set_as_navigation_container(NavigationType::HorizontalList);
        build_cards();
    }

    // Runs at construction, on each opening and when the number of players changes. The old
    // elements are removed before the list is cleared, since their ids are read from it.
    void build_cards() {
        ContextId context = get_current_context();
        for (PlayerCard* card : g_assign.cards) cards_row_->remove_child(card->get_resource_id(), true);
        g_assign.cards.clear();
        for (int player = 0; player < qi::get_max_players(); ++player) {
            g_assign.cards.push_back(context.create_element<PlayerCard>(cards_row_, player, true));
        }
    }

    // Each Update queues the next one, which keeps the cards polling the input layer. The closed
    // flag is checked as well as is_open, because the main thread's close hides the context
    // without touching the modal.
    void process_event(const Event& event) override {
        if (event.type != EventType::Update) return;
        Modal* modal = g_assign.modal;
        if (modal->is_open() && !g_assign.closed.load(std::memory_order_acquire)) {
            if (g_assign.cards.size() != size_t(qi::get_max_players())) build_cards();
            for (PlayerCard* card : g_assign.cards) card->refresh();
            const bool enough = qi::assignment_has_enough_players();
            // The callback is set again only when the answer changes, not on every Update.
            if (enough != accept_usable_) {
                accept_usable_ = enough;
                // The prompt names Accept only while it does something.
                modal->set_menu_action_callback(MenuAction::Accept, accept, enough ? "Accept" : "");
            }
            // Accept and cancel only act on the input layer; the modal itself is closed here, once
            // the assignment is seen to be over. That way every ending takes the same path.
            if (!qi::is_assigning_players()) {
                g_assign.closed.store(true, std::memory_order_release);
                modal->close();
            }
        }
        queue_update();
    }

    std::string_view get_type_name() const override { return "AssignPlayersContent"; }

    // The callback stays set while its prompt is empty, so the conditions are checked again here.
    static void accept() {
        if (qi::is_assigning_players() && qi::assignment_has_enough_players()) qi::commit_player_assignment();
    }

    // Starts false to match the empty Accept prompt set at init. It survives closing, as the
    // prompt does, so the two still agree at the next opening.
    bool accept_usable_ = false;

private:
    Container* cards_row_ = nullptr;
};

void cancel() {
    if (qi::is_assigning_players()) qi::cancel_player_assignment();
}

} // namespace

// Does nothing once built, so open can call it every time.
void init_assign_players_modal() {
    if (g_assign.built.load(std::memory_order_acquire)) return;
    Modal* modal = nullptr;
    {
        // The new context is opened and closed on this thread.
        menus::ScopedNoContext none;
        modal = Modal::create(ModalType::Default);
    }
    ScopedContext open(modal->get_context());
    get_current_context().create_element<Label>(modal->get_header()->get_left(), "Assign Players", LabelStyle::Header);
    // Set before the content is created, because the content's process_event uses this pointer
    // without a null check.
    g_assign.modal = modal;
    g_assign.context = modal->get_context();
    g_assign.content = get_current_context().create_element<AssignPlayersContent>(modal->get_body());
    modal->set_menu_action_callback(MenuAction::Accept, &AssignPlayersContent::accept, "");
    modal->set_menu_action_callback(MenuAction::Back, cancel, "Back");
    modal->set_menu_action_callback(MenuAction::Toggle, cancel, "Cancel");
    // Stored last, with release order: a thread that sees built as true also sees the context and
    // pointers written above.
    g_assign.built.store(true, std::memory_order_release);
}

// Uses only the context id and the atomic flags, never the modal, and leaves the assignment in the
// input layer as it is. The next open puts the modal's own state right.
void close_assign_players_modal() {
    if (!g_assign.built.load(std::memory_order_acquire)) return;
    if (is_context_shown(g_assign.context)) hide_context(g_assign.context);
    g_assign.closed.store(true, std::memory_order_release);
}

// Closed is cleared first, so the first Update after opening is not skipped. A modal that still
// counts as open over a hidden context is closed before it is opened again.
void open_assign_players_modal() {
    init_assign_players_modal();
    ScopedContext open(g_assign.context);
    g_assign.closed.store(false, std::memory_order_release);
    // The main thread may have hidden the context without the modal's own close.
    if (g_assign.modal->is_open() && !is_context_shown(g_assign.context)) g_assign.modal->close();
    g_assign.content->build_cards();
    g_assign.modal->open();
    g_assign.content->queue_update();
}

Modal* get_assign_players_modal() { return g_assign.built.load(std::memory_order_acquire) ? g_assign.modal : nullptr; }

bool is_assign_players_modal_closed() { return g_assign.closed.load(std::memory_order_acquire); }

// The list itself, not a copy: the pointers in it end at the next build_cards.
const std::vector<PlayerCard*>& get_assign_players_cards() { return g_assign.cards; }

// Drops the pointers without destroying any element. Clearing built lets the next init build a new
// modal.
void forget_assign_players_modal() {
    g_assign.built.store(false, std::memory_order_release);
    g_assign.closed.store(true, std::memory_order_release);
    g_assign.context = kNoContext;
    g_assign.modal = nullptr;
    g_assign.content = nullptr;
    g_assign.cards.clear();
}

} // namespace quarnui
