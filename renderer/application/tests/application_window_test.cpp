// The window wrapper on a real X11 window, on a private Xvfb display for the run.
#include "lumo/application_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "display_test_support.h"
#include "platform/display_connection.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

namespace Lumo {
namespace {

auto* const sdlEnvironment = static_cast<lumo_test::SdlDisplayEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new lumo_test::SdlDisplayEnvironment));

SDL_Event keyEvent(Uint32 type, SDL_Scancode scancode) {
    SDL_Event event{};
    event.type = type;
    event.key.type = type;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    return event;
}

TEST(ApplicationWindowKeys, FunctionKeysOneToFourOnKeyDownAreTheKeyActions) {
    struct Case {
        Uint32 type;
        SDL_Scancode scancode;
        std::optional<uint32_t> action;
    };
    const Case cases[] = {
        {SDL_KEYDOWN, SDL_SCANCODE_F1, 0u},           {SDL_KEYDOWN, SDL_SCANCODE_F2, 1u},
        {SDL_KEYDOWN, SDL_SCANCODE_F3, 2u},           {SDL_KEYDOWN, SDL_SCANCODE_F4, 3u},
        {SDL_KEYDOWN, SDL_SCANCODE_F5, std::nullopt}, {SDL_KEYDOWN, SDL_SCANCODE_1, std::nullopt},
        {SDL_KEYUP, SDL_SCANCODE_F1, std::nullopt},   {SDL_MOUSEBUTTONDOWN, SDL_SCANCODE_F1, std::nullopt},
    };
    for (const Case& c : cases) {
        const SDL_Event event = keyEvent(c.type, c.scancode);
        EXPECT_EQ(keyActionForEvent(event), c.action) << "event " << c.type << " scancode " << c.scancode;
    }
}

// Consumes F1 to F4 as the application does and records everything it was offered.
struct RecordingListener : ApplicationWindow::Listener {
    std::vector<uint32_t> actions;
    int offered = 0;
    std::atomic<int> lost{0};
    std::atomic<int> destroyed{0};
    void displayConnectionLost() override { ++lost; }
    void windowDestroyed() override { ++destroyed; }
    bool usesWindowMessageFilter() override { return false; }
    bool sdlEventFilter(SDL_Event* event) override {
        ++offered;
        if (auto action = keyActionForEvent(*event)) {
            actions.push_back(*action);
            return true;
        }
        return false;
    }
};

class ApplicationWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = ApplicationWindow::open("Lumo window test", 320, 240, &listener);
        ASSERT_NE(window, nullptr);
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    std::vector<Uint32> drain() {
        std::vector<Uint32> types;
        SDL_Event event;
        while (SDL_PollEvent(&event))
            if (event.type == SDL_KEYDOWN || event.type == SDL_USEREVENT) types.push_back(event.type);
        return types;
    }
    RecordingListener listener;
    std::unique_ptr<ApplicationWindow> window;
};

TEST_F(ApplicationWindowTest, ConsumedEventsNeverReachTheQueueAndOthersPassThrough) {
    SDL_Event f2 = keyEvent(SDL_KEYDOWN, SDL_SCANCODE_F2);
    SDL_Event f4 = keyEvent(SDL_KEYDOWN, SDL_SCANCODE_F4);
    SDL_Event a = keyEvent(SDL_KEYDOWN, SDL_SCANCODE_A);
    SDL_Event user{};
    user.type = SDL_USEREVENT;
    // SDL_PushEvent reports 0 for an event the filter dropped.
    EXPECT_EQ(SDL_PushEvent(&f2), 0);
    EXPECT_EQ(SDL_PushEvent(&a), 1);
    EXPECT_EQ(SDL_PushEvent(&f4), 0);
    EXPECT_EQ(SDL_PushEvent(&user), 1);
    EXPECT_EQ(listener.actions, (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(drain(), (std::vector<Uint32>{SDL_KEYDOWN, SDL_USEREVENT}));
}

int passThroughCount = 0;
int countingFilter(void*, SDL_Event*) {
    ++passThroughCount;
    return 1;
}

TEST(ApplicationWindowFilter, TheFilterInPlaceSeesWhatTheListenerPassesOnAndComesBackAtTheEnd) {
    // The application keeps SDL up around the window; the filter would go with the last subsystem.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_SetEventFilter(&countingFilter, nullptr);
    passThroughCount = 0;
    RecordingListener listener;
    {
        auto window = ApplicationWindow::open("Lumo window test", 64, 64, &listener);
        ASSERT_NE(window, nullptr);
        SDL_Event f1 = keyEvent(SDL_KEYDOWN, SDL_SCANCODE_F1);
        SDL_Event b = keyEvent(SDL_KEYDOWN, SDL_SCANCODE_B);
        const int before = passThroughCount;
        SDL_PushEvent(&f1);
        SDL_PushEvent(&b);
        EXPECT_EQ(passThroughCount - before, 1) << "only the key the listener left reaches the old filter";
    }
    SDL_EventFilter filter = nullptr;
    void* userdata = nullptr;
    ASSERT_TRUE(SDL_GetEventFilter(&filter, &userdata));
    EXPECT_EQ(filter, &countingFilter);
    SDL_SetEventFilter(nullptr, nullptr);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST_F(ApplicationWindowTest, TheNativeHandleIsTheX11WindowOfTheSize) {
    const ostrel::RenderWindow native = window->renderWindow();
    ASSERT_NE(native.display, nullptr);
    ASSERT_NE(native.window, 0u);
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(static_cast<Display*>(native.display), Window(native.window), &attributes), 0);
    EXPECT_EQ(attributes.width, 320);
    EXPECT_EQ(attributes.height, 240);
    uint32_t width = 0, height = 0;
    window->getSize(width, height);
    EXPECT_EQ(width, 320u);
    EXPECT_EQ(height, 240u);
}

TEST_F(ApplicationWindowTest, TheSizeFollowsAResize) {
    SDL_SetWindowSize(window->sdlWindow(), 400, 300);
    uint32_t width = 0, height = 0;
    for (int i = 0; i < 200 && (width != 400 || height != 300); ++i) {
        SDL_PumpEvents();
        window->getSize(width, height);
        if (width != 400) SDL_Delay(5);
    }
    EXPECT_EQ(width, 400u);
    EXPECT_EQ(height, 300u);
}

TEST_F(ApplicationWindowTest, AMoveIsReportedOnceAfterThePositionWasFirstRecorded) {
    EXPECT_FALSE(window->detectWindowMove()) << "the first call only records the position";
    EXPECT_FALSE(window->detectWindowMove());
    int x = 0, y = 0;
    SDL_GetWindowPosition(window->sdlWindow(), &x, &y);
    SDL_SetWindowPosition(window->sdlWindow(), x + 7, y + 3);
    bool moved = false;
    for (int i = 0; i < 200 && !moved; ++i) {
        SDL_PumpEvents();
        moved = window->detectWindowMove();
        if (!moved) SDL_Delay(5);
    }
    EXPECT_TRUE(moved);
    EXPECT_FALSE(window->detectWindowMove()) << "reported once";
}

TEST_F(ApplicationWindowTest, TheRefreshRateIsTheDisplaysOrZero) {
    SDL_DisplayMode mode{};
    ASSERT_EQ(SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window->sdlWindow()), &mode), 0);
    EXPECT_EQ(window->refreshRate(), uint32_t(mode.refresh_rate > 0 ? mode.refresh_rate : 0));
}

TEST(ApplicationWindowWrap, ANullWindowGivesNoWrapper) {
    RecordingListener listener;
    EXPECT_EQ(ApplicationWindow::wrap(nullptr, &listener), nullptr);
    SDL_EventFilter filter = nullptr;
    void* userdata = nullptr;
    EXPECT_FALSE(SDL_GetEventFilter(&filter, &userdata)) << "no filter is left behind";
}

void countLoss(void* context) { ++*static_cast<int*>(context); }

// Each opens a server of its own, so that the run's display is never the one that goes away.
TEST(DisplayConnection, AWatchedDisplayReportsItsBrokenConnectionOnceAndTheProcessGoesOn) {
    auto server = std::make_unique<ostrel::vktest::PrivateXServer>();
    ASSERT_TRUE(server->running()) << server->failure();
    const std::string name = server->displayName();
    Display* display = XOpenDisplay(name.c_str());
    ASSERT_NE(display, nullptr);
    int losses = 0;
    platform::watch_display_connection(display, countLoss, &losses);
    server.reset();
    testing::internal::CaptureStderr();
    XSync(display, False);
    XSync(display, False);
    XNoOp(display);
    XFlush(display);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "The connection to the X display " + name + " broke.\n");
    EXPECT_EQ(losses, 1);
    platform::unwatch_display_connection(display, &losses);
    XCloseDisplay(display);
}

TEST(DisplayConnectionDeathTest, ADisplayNobodyWatchesStillEndsTheProcessTheWayXlibDoes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto server = std::make_unique<ostrel::vktest::PrivateXServer>();
            Display* watched = XOpenDisplay(server->displayName().c_str());
            Display* other = XOpenDisplay(server->displayName().c_str());
            if (watched == nullptr || other == nullptr) std::_Exit(3);
            int losses = 0;
            platform::watch_display_connection(watched, countLoss, &losses);
            server.reset();
            XSync(other, False);
            std::exit(0);
        },
        testing::ExitedWithCode(1), "X connection to .* broken");
}

// In a death test's process: a small window of its own (status 3 when it cannot open) ...
std::unique_ptr<ApplicationWindow> openWindowOrExit(RecordingListener& listener) {
    auto window = ApplicationWindow::open("Lumo window test", 64, 64, &listener);
    if (window == nullptr) std::_Exit(3);
    return window;
}

// ... and another client's requests on it, as a window manager's (status 4 without a connection).
template <typename Act>
void asAnotherClient(Act act) {
    Display* other = XOpenDisplay(nullptr);
    if (other == nullptr) std::_Exit(4);
    act(other);
    XSync(other, False);
    XCloseDisplay(other);
}

TEST(ApplicationWindowDeathTest, ABrokenConnectionToTheWindowsDisplayReachesTheListenerInsteadOfEndingTheProcess) {
    // Its own process (and so its own display): the connection SDL holds is cut by the server.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            RecordingListener listener;
            auto window = openWindowOrExit(listener);
            const ostrel::RenderWindow native = window->renderWindow();
            asAnotherClient([&](Display* killer) { XKillClient(killer, XID(native.window)); });
            for (int i = 0; i < 400 && listener.lost == 0; ++i) {
                SDL_PumpEvents();
                SDL_Delay(5);
            }
            SDL_PumpEvents();
            const int losses = listener.lost.load();
            std::fprintf(stderr, "losses: %d\n", losses);
            // Nothing is torn down: SDL would wait forever for the events of a window it destroys
            // on the dead connection. The run's display server goes first, as it holds the death
            // test's pipe.
            sdlEnvironment->server.reset();
            std::_Exit(losses == 1 ? 0 : 2);
        },
        testing::ExitedWithCode(0), "broke\\.\n(.|\n)*losses: 1\n");
}

TEST(ApplicationWindowDeathTest, AWindowDestroyedByAnotherClientReachesTheListenerOnceAndTheProcessGoesOn) {
    // Its own process: Xlib's default handler would end it, and it would take the run's window.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            RecordingListener listener;
            auto window = openWindowOrExit(listener);
            const ostrel::RenderWindow native = window->renderWindow();
            asAnotherClient([&](Display* other) { XDestroyWindow(other, Window(native.window)); });
            // Requests that name the window fail now, as SDL's next ones do.
            for (int i = 0; i < 3; ++i) {
                SDL_SetWindowTitle(window->sdlWindow(), "renamed");
                SDL_PumpEvents();
                XSync(static_cast<Display*>(native.display), False);
            }
            std::fprintf(stderr, "destroyed: %d, lost: %d\n", listener.destroyed.load(), listener.lost.load());
            // The teardown is the program's (its start-up tests): SDL's video, opened here before
            // the handlers, would put Xlib's exiting handler back when it closes the display. The
            // run's display server goes first, as it holds the death test's pipe.
            sdlEnvironment->server.reset();
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "destroyed: 1, lost: 0\n");
}

} // namespace
} // namespace Lumo
