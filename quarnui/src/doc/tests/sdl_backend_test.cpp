// The SDL backend: key and button conversion, and window coordinates taken to context pixels.
#include "test_listeners.h"

#include <quarndoc/sdl.h>
#include <quarndoc_testing/doc_fixture.h>

#include <gmock/gmock.h>

#include <cstdlib>

namespace {

using namespace quarndoc;
using quarndoc_testing::RecordingListener;

// The expected numbers are written out, so a renumbered identifier fails here even if the
// conversion follows it. Letters and function keys run without gaps: a is 12, so f is 12 + 5 = 17
// and z is 12 + 25 = 37; F1 is 107, so F24 is 107 + 23 = 130. SDL's own codes jump between F12 and
// F13, hence rows on both sides. Keys with no identifier give 0.
TEST(SdlConvertKey, PinnedIdentifiers) {
    const std::pair<SDL_Keycode, int> cases[] = {
        {SDLK_RETURN, 72},
        {SDLK_f, 17},
        {SDLK_a, 12},
        {SDLK_z, 37},
        {SDLK_ESCAPE, 81},
        {SDLK_LEFT, 90},
        {SDLK_UP, 91},
        {SDLK_RIGHT, 92},
        {SDLK_DOWN, 93},
        {SDLK_F1, 107},
        {SDLK_F12, 118},
        {SDLK_F15, 121},
        {SDLK_F17, 123},
        {SDLK_F24, 130},
        {SDLK_TAB, int(KI_TAB)},
        {SDLK_0, int(KI_0)},
        {SDLK_KP_ENTER, int(KI_NUMPADENTER)},
        {SDLK_UNKNOWN, 0},
        {SDLK_CURRENCYUNIT, 0},
    };
    for (const auto& [key, expected] : cases) EXPECT_EQ(int(sdl::ConvertKey(key)), expected) << SDL_GetKeyName(key);
}

// SDL numbers left, middle and right 1, 2, 3, while the context wants 0, 2, 1, so subtracting one
// would swap middle and right. A button with no counterpart gives -1.
TEST(SdlConvertKey, ButtonsAndModifiers) {
    EXPECT_EQ(sdl::ConvertMouseButton(SDL_BUTTON_LEFT), 0);
    EXPECT_EQ(sdl::ConvertMouseButton(SDL_BUTTON_MIDDLE), 2);
    EXPECT_EQ(sdl::ConvertMouseButton(SDL_BUTTON_RIGHT), 1);
    EXPECT_EQ(sdl::ConvertMouseButton(SDL_BUTTON_X1), -1);
    // The left or the right key of a pair is enough to set the modifier.
    EXPECT_EQ(sdl::ConvertModifiers(KMOD_LCTRL | KMOD_RSHIFT), KM_CTRL | KM_SHIFT);
    EXPECT_EQ(sdl::ConvertModifiers(KMOD_LALT | KMOD_RGUI), KM_ALT | KM_META);
}

// A real (dummy-driver) SDL window of 500x500 over a 1000x1000 context.
class SdlBackendTest : public quarndoc_testing::DocFixture {
protected:
    // The driver variable has to be set before SDL_Init, which reads it. A failed ASSERT here
    // skips the test body, but TearDown still runs.
    void SetUp() override {
        DocFixture::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("test", 0, 0, 500, 500, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        for (EventId id :
             {EventId::Mousemove, EventId::Mousedown, EventId::Mouseup, EventId::Keydown, EventId::Textinput})
            document->AddEventListener(id, &listener);
        // Keeps the parameters of the last event heard. One that the event lacks is stored as -1
        // or an empty string, so a key event also resets button to -1.
        listener.action = [this](Event& e) {
            x = e.GetParameter<float>("mouse_x", -1);
            y = e.GetParameter<float>("mouse_y", -1);
            button = e.GetParameter<int>("button", -1);
            key = e.GetParameter<int>("key_identifier", -1);
            text = e.GetParameter<std::string>("text", "");
        };
    }
    void TearDown() override {
        // The window is null if SetUp stopped early; otherwise it must go while SDL is still
        // running.
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
        DocFixture::TearDown();
    }
    bool Send(SDL_Event event) { return sdl::InputEventHandler(context, event); }
    SDL_Event Motion(int mx, int my) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(window);
        e.motion.x = mx;
        e.motion.y = my;
        return e;
    }
    SDL_Event Button(Uint32 type, Uint8 sdl_button) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = SDL_GetWindowID(window);
        e.button.button = sdl_button;
        return e;
    }

    SDL_Window* window = nullptr;
    RecordingListener listener;
    float x = -1, y = -1;
    int button = -1, key = -1;
    std::string text;
};

// The context covers the window's drawable pixel for pixel: a pointer position is scaled only by
// the window's pixel density (1 for the dummy driver), never by SDL's idea of the window's size,
// which a full-screen request without a window manager sets to the display's while the window
// keeps its own. A motion made up by the UI names no window and lands the same.
TEST_F(SdlBackendTest, APointerLandsWhereItIsWhateverSizeSdlGivesTheWindow) {
    struct Case {
        const char* what;
        int width, height; // SDL's size of the window
        bool names_window;
    };
    const Case cases[] = {
        {"SDL's size half the context's", 500, 500, true},
        {"SDL's size larger than the context's, as after a full-screen request", 1280, 720, true},
        {"a motion naming no window", 1280, 720, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Scaling by context size over SDL's size would turn x = 100 into 200 at a width of 500
        // and into 78 at 1280.
        SDL_SetWindowSize(window, c.width, c.height);
        SDL_Event motion = Motion(100, 40);
        if (!c.names_window) motion.motion.windowID = 0;
        Send(motion);
        EXPECT_EQ(x, 100.0f);
        EXPECT_EQ(y, 40.0f);
        EXPECT_EQ(context->GetMousePosition(), (Vector2i{100, 40}));
        // Moves the pointer away, so the next case has to deliver its own motion and can't pass on
        // the 100 and 40 left in x and y.
        Send(Motion(0, 0));
    }
}

TEST_F(SdlBackendTest, ButtonsMapToContextButtons) {
    Send(Motion(10, 10));
    const std::pair<Uint8, int> cases[] = {{SDL_BUTTON_LEFT, 0}, {SDL_BUTTON_MIDDLE, 2}, {SDL_BUTTON_RIGHT, 1}};
    for (const auto& [sdl_button, expected] : cases) {
        // Cleared before both the press and the release, so that a value left by the event before
        // can't satisfy the check.
        button = -1;
        Send(Button(SDL_MOUSEBUTTONDOWN, sdl_button));
        EXPECT_EQ(button, expected);
        button = -1;
        Send(Button(SDL_MOUSEBUTTONUP, sdl_button));
        EXPECT_EQ(button, expected);
    }
    // The listener stores -1 when an event has no button, so -7 surviving shows that it was not
    // called at all.
    button = -7;
    Send(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X2));
    EXPECT_EQ(button, -7) << "unknown buttons are dropped";
}

TEST_F(SdlBackendTest, KeysTextWheelAndLeave) {
    SDL_Event k{};
    k.type = SDL_KEYDOWN;
    k.key.keysym.sym = SDLK_ESCAPE;
    Send(k);
    EXPECT_EQ(key, 81);

    SDL_Event t{};
    t.type = SDL_TEXTINPUT;
    // The é takes two bytes in UTF-8, so this also checks that multibyte text arrives whole.
    std::snprintf(t.text.text, sizeof t.text.text, "%s", "hé");
    Send(t);
    EXPECT_EQ(text, "hé");

    Element* scroller = document->AppendChild(document->CreateElement("div"));
    Box box;
    // A content height of 100 under a scroll height of 500 leaves 400 to scroll, so the 72
    // expected below is not cut short.
    box.SetContent({1000, 100});
    scroller->SetBox(box);
    scroller->SetScrollSize({1000, 500});
    scroller->SetProperty(PropertyId::Overflow_Y, Property(2, Unit::KEYWORD));
    scroller->SetProperty(PropertyId::LineHeight, Property(12.0f, Unit::PX));
    // The wheel event below is given no position; the pointer must already be over the scroller.
    Send(Motion(10, 10));
    SDL_Event w{};
    w.type = SDL_MOUSEWHEEL;
    w.wheel.y = -2; // towards the user: scroll down, three lines a notch
    EXPECT_FALSE(Send(w));
    // Two notches of three lines at 12px a line: 2 * 3 * 12 = 72.
    EXPECT_EQ(scroller->GetScrollTop(), 72.0f);

    SDL_Event leave{};
    leave.type = SDL_WINDOWEVENT;
    leave.window.event = SDL_WINDOWEVENT_LEAVE;
    Send(leave);
    EXPECT_EQ(context->GetHoverElement(), nullptr);
}

} // namespace
