// Player assignment in multiplayer mode: the controls page's "Assign Players" opens the modal,
// presses through the input layer's event step fill its cards, Accept commits, and the next event
// closes the modal and has the controls page rebuild its cards, from the main thread.
#include "menus_fixture.h"

#include "quarnui/config_page_controls.h"

#include "quarninput/controller_state.h"
#include "quarninput/event_pump.h"
#include "quarninput/profiles_file.h"
#include "virtual_pad.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

namespace q = quarnui;
namespace qi = quarninput;

// A virtual controller registered with the input layer as the pump registers an arrival.
class VirtualPad {
public:
    // Failures throw because GoogleTest's ASSERT macros return from a void function and cannot be
    // used in a constructor.
    VirtualPad() {
        input_test::init_sdl_for_pads();
        const int index = input_test::attach_virtual_pad(0x1234, 0x5678, "Menus Pad");
        if (index < 0) throw std::runtime_error(std::string("attach: ") + SDL_GetError());
        // The index from the attach can shift as devices come and go, while the instance ID stays
        // with this joystick, so the ID is what gets stored.
        id_ = SDL_JoystickGetDeviceInstanceID(index);
        SDL_Event e{};
        e.type = SDL_CONTROLLERDEVICEADDED;
        // In a device-added event `which` is the device index; in the button events built by
        // press() it is the instance ID.
        e.cdevice.which = index;
        qi::handle_event(e);
        if (qi::find_controller_by_instance_id(id_) == nullptr) throw std::runtime_error("pad not registered");
    }
    ~VirtualPad() {
        // The handle is looked up while the ID is still registered, because it is needed for
        // closing after the removal.
        SDL_GameController* controller = qi::find_controller_by_instance_id(id_);
        qi::remove_controller(id_);
        if (controller != nullptr) SDL_GameControllerClose(controller);
        // SDL detaches a virtual joystick by its device index, so the current index is searched
        // for again from the stored ID.
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id_) SDL_JoystickDetachVirtual(i);
        }
    }
    // Only builds the event; nothing is put on SDL's queue. The test hands it to handle_event
    // itself, which fixes the moment of the press.
    SDL_Event press(int button) const {
        SDL_Event e{};
        e.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.which = id_;
        e.cbutton.button = Uint8(button);
        return e;
    }

private:
    SDL_JoystickID id_ = -1;
};

class AssignPlayers : public quarnui_testing::MenusFixture {
protected:
    void SetUp() override {
        MenusFixture::SetUp();
        qi::set_single_player_mode(false);
        qi::create_default_single_player_profiles();
        qi::UiHooks hooks;
        q::fill_input_layer_hooks(hooks);
        q::fill_menu_input_hooks(hooks);
        // Both fill functions write into the same object before it is installed, so the input
        // layer gets the two sets of hooks in one call.
        qi::set_ui_hooks(hooks);
        q::config::create_controls_tab("Controls");
    }
    q::ConfigPageControls* page() {
        std::lock_guard lock(q::ui_mutex());
        return q::ConfigPageControls::get_instance();
    }
};

TEST_F(AssignPlayers, PressesFillTheCardsAcceptCommitsAndTheNextEventClosesTheModal) {
    VirtualPad pad;
    open_settings();
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(page()->get_player_cards().size(), 4u);
    // The build count is the baseline for the rest of the test: it must still be 1 right after
    // Accept and become 2 once the modal has closed.
    EXPECT_EQ(page()->get_card_builds(), 1);
    EXPECT_EQ(page()->get_shown_profile(), -1) << "no player has a device yet";

    press(page()->get_assign_button());
    ASSERT_TRUE(qi::is_assigning_players());
    q::Modal* assign = q::get_assign_players_modal();
    ASSERT_NE(assign, nullptr);
    EXPECT_TRUE(q::is_context_shown(assign->get_context()));
    frame();
    const auto& cards = q::get_assign_players_cards();
    ASSERT_EQ(cards.size(), 4u);
    EXPECT_EQ(cards[0]->get_icon_state(), 4) << "the slot being filled";

    // The press goes straight into the input layer, and the frame after it lets the cards catch
    // up. Slot 0 then shows state 2 for the controller, and state 4, the slot being filled, moves
    // on to slot 1.
    qi::handle_event(pad.press(SDL_CONTROLLER_BUTTON_A));
    frame();
    EXPECT_EQ(cards[0]->get_icon_state(), 2);
    EXPECT_EQ(cards[1]->get_icon_state(), 4);

    // The key press claims slot 1, which shows state 1 for the keyboard. With a keyboard among the
    // entries, the next card, slot 2, offers the keyboard pill.
    qi::handle_event(key(SDL_SCANCODE_K, SDLK_k));
    frame();
    EXPECT_EQ(cards[1]->get_icon_state(), 1);
    EXPECT_NE(cards[2]->get_keyboard_pill(), nullptr);

    // Accept commits both players at once, but the page keeps its old cards: the rebuild waits for
    // the next input event.
    action(assign, q::MenuAction::Accept);
    EXPECT_FALSE(qi::is_assigning_players());
    EXPECT_EQ(qi::get_player_count(), 2);
    EXPECT_EQ(page()->get_card_builds(), 1);

    // The main thread's next event lowers the request while the renderer thread draws.
    std::thread pump([] {
        // A user event carries no input, which shows that the closing depends on an event arriving
        // and not on a press.
        SDL_Event any{};
        any.type = SDL_USEREVENT;
        qi::handle_event(any);
    });
    // These frames may run before, during or after the event on the other thread. The join
    // guarantees that the event was handled, and the two frames after it make the checks
    // independent of the interleaving.
    for (int i = 0; i < 3; ++i) frame();
    pump.join();
    frame();
    frame();
    EXPECT_TRUE(q::is_assign_players_modal_closed());
    EXPECT_FALSE(q::is_context_shown(assign->get_context()));
    EXPECT_EQ(page()->get_card_builds(), 2);
    EXPECT_EQ(page()->get_shown_device(), int(qi::InputDevice::Controller));
    EXPECT_EQ(page()->get_shown_profile(), qi::get_player_profile_index(0, 0));
    // Without this check the comparison above would also pass if both sides were -1.
    EXPECT_GE(page()->get_shown_profile(), 0);

    // The card's profile choice becomes the player's and the list shows it.
    const int shared = qi::get_sp_controller_profile_index();
    // The callback is called with player 0 and the shared controller profile, as the card would do
    // for a choice in its list.
    in_settings([&] { page()->get_player_cards()[0]->profile_changed_callback(0, shared); });
    EXPECT_EQ(qi::get_player_profile_index(0, int(qi::InputDevice::Controller)), shared);
    EXPECT_EQ(page()->get_shown_profile(), shared);
    // "Edit Profile" of the keyboard player shows its own keyboard profile.
    in_settings([&] { page()->get_player_cards()[1]->edit_profile_callback(1); });
    EXPECT_EQ(page()->get_edited_player(), 1);
    EXPECT_EQ(page()->get_shown_device(), int(qi::InputDevice::Keyboard));
    EXPECT_EQ(page()->get_shown_profile(), qi::find_player_keyboard_profile(1));
}

TEST_F(AssignPlayers, EscInTheInputLayerEndsTheFlowAndTheModalClosesByItself) {
    open_settings();
    press(page()->get_assign_button());
    q::Modal* assign = q::get_assign_players_modal();
    frame();
    // Unlike Accept in the test above, no further event is needed here: Escape is itself the
    // event, and one frame later the modal is closed.
    qi::handle_event(key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    EXPECT_FALSE(qi::is_assigning_players());
    frame();
    EXPECT_TRUE(q::is_assign_players_modal_closed());
    EXPECT_FALSE(q::is_context_shown(assign->get_context()));
    EXPECT_EQ(qi::get_player_count(), 0) << "nothing committed";
}

TEST(AssignPlayersModal, CloseBeforeItIsBuiltDoesNothing) {
    // There is no fixture here, so any modal left by an earlier test in the process is dropped
    // first. With none built, closing must not create one, and the closed query answers true.
    q::forget_assign_players_modal();
    q::close_assign_players_modal();
    EXPECT_EQ(q::get_assign_players_modal(), nullptr);
    EXPECT_TRUE(q::is_assign_players_modal_closed());
}

} // namespace
