// The launcher and the settings as a person drives them under a virtual X display: keys and mouse
// clicks sent through XTest to the program's window, its picture read back from the screen, the
// open-file dialog's runs, and what a menu left alone costs.

#include "program_process.h"

#include "harness/zip_writer.h"
#include "quarnui/theme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "menu_person.h"

namespace {

using namespace std::chrono_literals;
using namespace t2_test;

// The program at its launcher with an empty data folder (no image stored: the first option is
// "Load ROM"), in a 960 x 720 window of a private display. The file dialog is a stand-in "zenity"
// first on the search path (a person's chooser would need a person): it writes its arguments, one
// line per dialog, and stays open until the test gives its answer.
class MenuWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        display = std::make_unique<VirtualDisplay>(folder, screen());
        ASSERT_TRUE(display->ok()) << harness::read_text(folder / "xvfb-err.txt").value_or("");
        const std::filesystem::path bin = folder / "bin";
        if (!dialog_script().empty()) {
            write_stand_in_dialog(bin, dialog_script());
        } else {
            std::ostringstream script;
            script << "#!/bin/sh\n"
                   << "echo $$ >> '" << dialog_pids_file().string() << "'\n"
                   << "printf '%s ' \"$@\" | tr '\\n' ' ' >> '" << dialogs_file().string() << "'\n"
                   << "echo >> '" << dialogs_file().string()
                   << "'\n"
                   // It ends with the test's folder, should the test end first.
                   << "while [ ! -e '" << answer_file().string() << "' ] && [ -d '" << bin.string()
                   << "' ]; do sleep 0.05; done\n"
                   << "answer=$(cat '" << answer_file().string() << "')\n"
                   << "rm -f '" << answer_file().string() << "'\n"
                   << "[ -n \"$answer\" ] || exit 1\n"
                   << "echo \"$answer\"\n";
            write_stand_in_dialog(bin, script.str());
        }
        env = display_environment(*display, folder, bin);
        person = std::make_unique<Person>(display->name());
        ASSERT_TRUE(person->ok());
        // The pointer rests outside the window (placed at the screen's centre), so the keys drive the
        // menus from the first frame; or where a test puts it before the window opens.
        person->point_at_screen(resting_pointer_x, resting_pointer_y);
        place_files();
        pid = spawn({T2_PROGRAM_PATH, "--window", window_size()}, env, folder / "out.txt", folder / "err.txt");
        ASSERT_TRUE(pid.running());
        ASSERT_TRUE(wait_for_text(folder / "out.txt", ready_line(), 60s)) << out() << err();
        ASSERT_TRUE(person->find_window(10s)) << "no window titled " << window_title;
        // At the start the keyboard drives the menus: the first option is highlighted alone.
        const auto first = person->picture_until(
            [](const Picture& p) { return p.shows_launcher() && bands_of(p, highlight).size() == 1; });
        ASSERT_TRUE(first) << "the launcher with its first option highlighted was not seen\n" << out() << err();
        rows.push_back(bands_of(*first, highlight).front());
    }
    void TearDown() override {
        pid.stop();
        person.reset();
    }

    // The display's screen; the file dialog in place of the stand-in below, when not empty.
    virtual const char* screen() const { return "1280x800x24"; }
    // The window's size, as --window gives it.
    virtual std::string window_size() const { return "960x720"; }
    virtual std::string dialog_script() const { return {}; }
    // What lies in the data folder before the program starts, and the line it prints once it waits
    // at the launcher.
    virtual void place_files() {}
    virtual const char* ready_line() const { return waiting_line; }
    std::filesystem::path data_folder() const { return folder / "Tovrin2Quarniled"; }

    std::filesystem::path dialogs_file() const { return folder / "dialogs.txt"; }
    std::filesystem::path answer_file() const { return folder / "answer.txt"; }
    // The process id of each dialog, in the order they opened.
    std::filesystem::path dialog_pids_file() const { return folder / "dialog-pids.txt"; }
    std::vector<std::string> dialogs() const {
        std::vector<std::string> lines;
        std::istringstream in(harness::read_text(dialogs_file()).value_or(""));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::string out() const { return harness::read_text(folder / "out.txt").value_or(""); }
    std::string err() const { return harness::read_text(folder / "err.txt").value_or(""); }
    // The program's environment: the display, the data folder, the stand-in dialog first.
    std::vector<std::string> env;

    // The highlighted option once exactly one is highlighted at the row of `option` (0 Load ROM,
    // 1 Controls, 2 Settings, 3 Mods, 4 Exit); rows are found by moving there with the keys.
    bool highlighted_alone(int option, std::chrono::milliseconds limit = 20s) {
        return person
            ->picture_until(
                [&](const Picture& p) {
                    const auto b = bands_of(p, highlight);
                    return p.shows_launcher() && b.size() == 1 && std::abs(b[0].centre_y() - row_y(option)) < 4;
                },
                limit)
            .has_value();
    }
    int row_y(int option) const { return rows[0].centre_y() + option * pitch; }
    // Finds the row pitch by moving the focus down one option with the keyboard.
    void learn_rows() {
        person->keys({XK_Down});
        const auto moved = person->picture_until([&](const Picture& p) {
            const auto b = bands_of(p, highlight);
            return b.size() == 1 && b[0].centre_y() > rows[0].bottom;
        });
        ASSERT_TRUE(moved) << "Down did not move the highlight";
        pitch = bands_of(*moved, highlight).front().centre_y() - rows[0].centre_y();
        person->keys({XK_Up});
        ASSERT_TRUE(highlighted_alone(0));
    }
    // Returns once the program has been left alone long enough for its menus to rest: half a
    // second with little work, then a picture that holds still, at most 15 s each.
    void settle() {
        const auto limit = std::chrono::steady_clock::now() + 15s;
        while (cpu_share(500ms) >= 0.20 && std::chrono::steady_clock::now() < limit) {
        }
        const auto same = [](const std::optional<Picture>& a, const std::optional<Picture>& b) {
            return a && b && a->pixels.size() == b->pixels.size() &&
                   std::equal(a->pixels.begin(), a->pixels.end(), b->pixels.begin(),
                              [](const Rgb& x, const Rgb& y) { return x.near(y, 0); });
        };
        ASSERT_TRUE(picture_once_still([&] { return person->picture(); }, same, 600ms, 15s))
            << "the menus never rested";
    }
    // The share of one core the program used over `span`.
    double cpu_share(std::chrono::milliseconds span) { return t2_test::cpu_share(pid.pid(), span); }

    harness::TempFolder folder;
    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<Person> person;
    harness::OwnedProcess pid;
    std::vector<Band> rows;
    int pitch = 0;
    int resting_pointer_x = 0, resting_pointer_y = 0;
};

bool shows_modal(const Picture& p) { return p.shows_overlay(); }

// A prompt drawn over the launcher: the overlay, and the focus's ring around its button.
bool shows_prompt(const Picture& p) {
    if (!p.shows_overlay()) return false;
    int ring = 0;
    for (const Rgb& c : p.pixels) ring += focus_coloured(c);
    return ring >= 100;
}

// A menu left alone costs almost nothing, whatever is focused and whatever is open: the launcher
// with an option focused, and the settings open. Measured over 10 s once the program has been
// left alone (its animations run for a few seconds after the last input).
TEST_F(MenuWindowTest, AMenuLeftAloneCostsAlmostNothing) {
    ASSERT_NO_FATAL_FAILURE(learn_rows());
    person->keys({XK_Down});
    ASSERT_TRUE(highlighted_alone(1)) << "Controls focused";
    ASSERT_NO_FATAL_FAILURE(settle());
    const double launcher = cpu_share(10s);

    person->keys({XK_Down, XK_Return});
    ASSERT_TRUE(person->picture_until(shows_modal)) << "the settings did not open";
    ASSERT_NO_FATAL_FAILURE(settle());
    const double settings = cpu_share(10s);

    std::printf("idle cost: launcher with Controls focused %.1f%%, settings open %.1f%% of a core\n", launcher * 100,
                settings * 100);
    EXPECT_LT(launcher, 0.10) << "the launcher left alone used " << launcher * 100 << "% of a core";
    EXPECT_LT(settings, 0.10) << "the settings left alone used " << settings * 100 << "% of a core";
}

// The seconds right after input cost little too: a key that moves the launcher's focus, and the
// key that opens the settings, are followed by frames only where the picture changes. Measured
// over the 10 s from the moment the window shows what the key did.
TEST_F(MenuWindowTest, TheSecondsAfterAKeyCostAlmostNothing) {
    ASSERT_NO_FATAL_FAILURE(learn_rows());
    ASSERT_NO_FATAL_FAILURE(settle());
    struct Case {
        const char* what;
        std::vector<KeySym> keys;
        std::function<bool()> shown;
    };
    const std::vector<Case> cases = {
        {"10 s after Down on the launcher", {XK_Down}, [&] { return highlighted_alone(1); }},
        {"10 s after the settings opened",
         {XK_Down, XK_Return},
         [&] { return person->picture_until(shows_modal).has_value(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        person->keys(c.keys);
        ASSERT_TRUE(c.shown()) << "the key's effect was not seen\n" << err();
        const double share = cpu_share(10s);
        std::printf("idle cost: %s %.1f%% of a core\n", c.what, share * 100);
        EXPECT_LT(share, 0.10) << c.what << " used " << share * 100 << "% of a core";
    }
}

// Settings opened with the mouse: Escape closes it whatever holds the focus, and the focus is back
// on Settings (Down then goes on to Mods); a click outside its panel closes it too.
TEST_F(MenuWindowTest, AModalOpenedWithTheMouseClosesWithEscapeOrAClickOutsideAndFocusReturns) {
    ASSERT_NO_FATAL_FAILURE(learn_rows());
    const int x = rows[0].centre_x();
    for (const char* close : {"Escape", "a click outside the panel"}) {
        SCOPED_TRACE(close);
        person->click_at(x, row_y(2));
        ASSERT_TRUE(person->picture_until(shows_modal)) << "the settings did not open";
        // A click in an empty part of the panel takes the focus from whatever held it.
        person->click_at(person->width() / 2, person->height() * 4 / 5);
        // The pointer rests where nothing takes it, in the window's corner.
        person->point_at(4, 4);
        if (std::string(close) == "Escape") {
            person->keys({XK_Escape});
        } else {
            person->click_at(4, 4);
        }
        ASSERT_TRUE(person->picture_until([](const Picture& p) { return p.shows_launcher(); }))
            << "the settings stayed open\n"
            << err();
        EXPECT_TRUE(highlighted_alone(2)) << "the focus is back on Settings, alone highlighted";
        person->keys({XK_Down});
        EXPECT_TRUE(highlighted_alone(3)) << "Down from Settings reaches Mods";
        person->keys({XK_Up});
        ASSERT_TRUE(highlighted_alone(2));
    }
}

// The window opens under a resting pointer, over Mods (the screen's centre lies on the options of
// the centred window): the set-up saw the first option alone highlighted; Down then Return opens
// Controls, the second option, whatever lies under the pointer.
class MenuWindowUnderARestingPointer : public MenuWindowTest {
protected:
    void SetUp() override {
        resting_pointer_x = 640;
        resting_pointer_y = 436;
        MenuWindowTest::SetUp();
    }
};

TEST_F(MenuWindowUnderARestingPointer, TheFirstOptionHasTheFocusAndNothingUnderThePointerIsHighlighted) {
    ASSERT_NO_FATAL_FAILURE(learn_rows());
    person->keys({XK_Down});
    ASSERT_TRUE(highlighted_alone(1)) << "Down moved the highlight to the second option";
    person->keys({XK_Return});
    ASSERT_TRUE(person->picture_until(shows_modal)) << "the settings (on Controls) did not open\n" << out() << err();
    EXPECT_FALSE(wait_for(pid, 0ms)) << "the program ended: the option under the pointer was taken";
}

// The notice's line (F1 with developer mode off says it opens nothing): a pill of the overlay's tone
// (the options' highlight's too) over the launcher's background in the window's lowest fifth, a
// tenth of its width at least.
bool shows_notice_over_launcher(const Picture& p) {
    const Rgb pill = over(quarnui::ThemeColor::BGOverlay, quarnui::ThemeColor::Background1);
    for (const Band& band : bands_of(p, pill, p.width / 10))
        if (band.top > p.height * 4 / 5 && band.bottom - band.top >= 10) return true;
    return false;
}

// The settings closed with Escape: the launcher is drawn in the frame that closed them, never a
// picture of nothing before it (the window's corner read as fast as the screen gives it), and it
// comes back, taking the keys, under the notice's line as well (F1 pressed in the settings, and
// again each second to keep the line up).
TEST_F(MenuWindowTest, TheLauncherComesBackAtOnceWhenTheSettingsCloseWithOrWithoutTheNotice) {
    ASSERT_NO_FATAL_FAILURE(learn_rows());
    person->keys({XK_Down, XK_Down});
    ASSERT_TRUE(highlighted_alone(2));
    for (const bool notice : {false, true, false}) {
        SCOPED_TRACE(notice ? "with the notice up" : "without a notice");
        person->keys({XK_Return});
        ASSERT_TRUE(person->picture_until(shows_modal)) << "the settings did not open";
        person->keys(notice ? std::vector<KeySym>{XK_F1, XK_Escape} : std::vector<KeySym>{XK_Escape});
        // With the notice, F1 again each second keeps its line up all along.
        auto next_f1 = std::chrono::steady_clock::now() + 1s;
        const auto keep_notice = [&] {
            if (!notice || std::chrono::steady_clock::now() < next_f1) return;
            person->keys({XK_F1});
            next_f1 += 1s;
        };
        int empty = 0;
        const auto corner_shows = [&] {
            const std::optional<Rgb> corner = person->pixel(4, 4);
            if (!corner) return false;
            empty += std::max({corner->r, corner->g, corner->b}) <= 2;
            return corner->near(background, 3);
        };
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!corner_shows() && std::chrono::steady_clock::now() < deadline) {
            keep_notice();
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(empty, 0) << "the window showed nothing (black) between the settings and the launcher";
        if (notice) {
            const auto with_notice_until = [&](auto&& shows) {
                for (;;) {
                    const std::optional<Picture> p = person->picture();
                    if (p && shows(*p) && shows_notice_over_launcher(*p)) return true;
                    if (std::chrono::steady_clock::now() > deadline) return false;
                    keep_notice();
                    std::this_thread::sleep_for(30ms);
                }
            };
            // The options' highlight, above the lowest fifth: the line's pill is of its tone.
            const auto highlighted_at = [&](int option) {
                return [this, option](const Picture& p) {
                    auto b = bands_of(p, highlight);
                    std::erase_if(b, [&](const Band& band) { return band.top > p.height * 4 / 5; });
                    return p.shows_launcher() && b.size() == 1 && std::abs(b[0].centre_y() - row_y(option)) < 4;
                };
            };
            ASSERT_TRUE(with_notice_until(highlighted_at(2))) << "the launcher did not come back under the notice";
            person->keys({XK_Down});
            EXPECT_TRUE(with_notice_until(highlighted_at(3))) << "Down under the notice did not reach Mods";
            person->keys({XK_Up});
        }
        ASSERT_TRUE(highlighted_alone(2)) << "the focus back on Settings";
    }
}

// Load ROM with a file that is no cartridge image opens the error prompt: Escape answers it as its
// only button, as a click on it would; a click beside the prompt leaves it up with the focus on its
// button, so Return then answers it.
TEST_F(MenuWindowTest, EscapeAnswersAPromptAndAClickBesideItKeepsItsFocus) {
    const std::filesystem::path junk = folder / "not a cartridge.z64";
    std::ofstream(junk) << std::string(4096, 'x');
    for (const char* answer : {"Escape", "a click beside it, then Return"}) {
        SCOPED_TRACE(answer);
        const std::size_t before = dialogs().size();
        person->keys({XK_Return});
        ASSERT_TRUE(eventually([&] { return dialogs().size() == before + 1; }, 20s)) << "no dialog\n" << err();
        std::ofstream(answer_file()) << junk.string();
        ASSERT_TRUE(person->picture_until(shows_modal)) << "no prompt\n" << out() << err();
        if (std::string(answer) == "Escape") {
            person->keys({XK_Escape});
        } else {
            // Return comes after the click in the program's queue: were the click to close the
            // prompt, Return would reach Load ROM beneath it and open another dialog; were it to
            // take the focus from the button, Return would leave the prompt up.
            person->click_at(4, 4);
            person->point_at(4, 4);
            person->keys({XK_Return});
        }
        ASSERT_TRUE(person->picture_until([](const Picture& p) { return p.shows_launcher(); })) << "the prompt stayed\n"
                                                                                                << err();
        ASSERT_TRUE(highlighted_alone(0)) << "the focus back on Load ROM";
    }
    // A key after the last Return has been taken, so that Return too: it opened no dialog.
    person->keys({XK_Down});
    ASSERT_TRUE(highlighted_alone(1));
    EXPECT_EQ(dialogs().size(), 2u) << "a Return reached Load ROM: the click beside the prompt closed it";
}

// Settings by the keyboard alone. On Graphics each Down moves the focus to the next row's control
// and the list scrolls so that it shows: below the tab bar there is always a focus mark, down to
// Developer Mode. On Controls, with the focus on the tab, nothing in the rows wears the focus's
// colour (the trash and reset icons only when focused).
TEST_F(MenuWindowTest, TheKeyboardsFocusIsAlwaysInViewAndOnlyWhereItIs) {
    ASSERT_NO_FATAL_FAILURE(learn_rows());
    // Controls, opened on its tab.
    person->keys({XK_Down, XK_Return});
    ASSERT_TRUE(person->picture_until(shows_modal)) << "the settings did not open";
    const std::optional<Picture> controls = person->picture_until(shows_controls);
    ASSERT_TRUE(controls) << "the Controls page was not drawn";
    EXPECT_LT(focus_pixels(*controls, 0.30, 0.85), 15) << "the rows wear the focus's colour with the tab focused";
    person->keys({XK_Down, XK_Down, XK_Right, XK_Right});
    EXPECT_TRUE(person->picture_until([](const Picture& p) { return focus_pixels(p, 0.25, 0.85) >= 15; }, 5s))
        << "the focused trash icon shows the focus";

    // Graphics: back to the tab bar, two tabs on, then down its rows.
    person->keys({XK_Escape});
    ASSERT_TRUE(person->picture_until([](const Picture& p) { return p.shows_launcher(); }));
    person->keys({XK_Down, XK_Return});
    ASSERT_TRUE(person->picture_until(shows_modal));
    person->keys({XK_Right, XK_Right, XK_Return});
    ASSERT_TRUE(person->picture_until(shows_graphics)) << "the Graphics page was not drawn";
    for (int press = 1; press <= 10; ++press) {
        SCOPED_TRACE("Down " + std::to_string(press));
        person->keys({XK_Down});
        EXPECT_TRUE(person->picture_until([](const Picture& p) { return focus_pixels(p, 0.17, 0.85) >= 15; }, 5s))
            << "no focus mark in view";
    }
}

// Settings by the mouse alone, on Graphics: a notch of the wheel moves its list about three lines
// (20 dp a line: 40 px in this 720-high window), the pointer moving over the rows afterwards never
// moves it back, and more notches go on down.
TEST_F(MenuWindowTest, TheWheelScrollsGraphicsThreeLinesANotchAndThePointerLeavesItThere) {
    ASSERT_NO_FATAL_FAILURE(learn_rows());
    person->click_at(rows[0].centre_x(), row_y(2));
    ASSERT_TRUE(person->picture_until(shows_modal)) << "the settings did not open";
    // The Graphics tab, third in the bar at the window's top. The wheel turns only once its page is
    // drawn: a notch turned over the page before it goes to what lay there.
    person->click_at(int(person->width() * 0.42), int(person->height() * 0.096));
    ASSERT_TRUE(person->picture_until(shows_graphics)) << "the Graphics page was not drawn";
    // Each picture compared is the program's answer to the input before it: taken once the pointer,
    // moved last onto a tab, lights that tab, so every notch and move sent before has been taken and
    // drawn. The pointer goes back and forth between two tabs, each move lighting the other.
    bool on_sound = false;
    const auto answer = [&]() -> std::optional<Picture> {
        on_sound = !on_sound;
        const TabColumns lit = on_sound ? sound_tab : mods_tab, dark = on_sound ? mods_tab : sound_tab;
        person->point_at(int(person->width() * (lit.left + lit.right) / 2),
                         int(person->height() * (tab_labels_top + tab_labels_bottom) / 2));
        return person->picture_until([&](const Picture& p) { return tab_hovered(p, lit) && !tab_hovered(p, dark); });
    };
    const int x = int(person->width() * 0.25), y = int(person->height() * 0.55);
    const std::optional<Picture> top = answer();
    ASSERT_TRUE(top) << "no answer to the pointer";
    // The list's band: the left column, between the tab bar and the footer.
    const int left = int(person->width() * 0.06), right = int(person->width() * 0.45);
    const int band_top = int(person->height() * 0.22), band_bottom = int(person->height() * 0.55);
    person->point_at(x, y);
    person->wheel(1);
    const std::optional<Picture> one = answer();
    ASSERT_TRUE(one) << "no answer to the pointer";
    ASSERT_TRUE(shows_graphics(*one));
    const int notch = moved_up(*top, *one, left, right, band_top, band_bottom, 150);
    EXPECT_GE(notch, 30) << "a notch moved the list " << notch << " px";
    EXPECT_LE(notch, 55) << "a notch moved the list " << notch << " px";
    // The pointer moves over the rows below it: the list stays.
    person->point_at(x + 6, y + 40);
    person->point_at(x, y - 30);
    const std::optional<Picture> after_pointer = answer();
    ASSERT_TRUE(after_pointer) << "no answer to the pointer";
    EXPECT_EQ(moved_up(*one, *after_pointer, left, right, band_top, band_bottom, 150), 0)
        << "the pointer moved the list";
    // Two notches more go on down by about twice as much.
    person->point_at(x, y - 30);
    person->wheel(2);
    const std::optional<Picture> three = answer();
    ASSERT_TRUE(three) << "no answer to the pointer";
    const int more = moved_up(*after_pointer, *three, left, right, band_top, band_bottom, 150);
    EXPECT_GE(more, 2 * 30) << "two more notches moved the list " << more << " px";
    EXPECT_LE(more, 2 * 55) << "two more notches moved the list " << more << " px";
}

// Full screen asked for with Alt+Return on a display with no window manager to grant it: the window
// keeps its size and place, while SDL takes the display's size for it, and keeps that after the
// window goes back. A click on a settings tab chooses the tab under the pointer all the same, in
// full screen and back in the window.
TEST_F(MenuWindowTest, AClickChoosesTheTabUnderThePointerInFullScreenAndBackInTheWindow) {
    ASSERT_NO_FATAL_FAILURE(learn_rows());
    person->click_at(rows[0].centre_x(), row_y(1));
    ASSERT_TRUE(person->picture_until(shows_controls)) << "Controls did not open on its page\n" << err();
    // The mode the window was asked for, as the settings keep it: by then the renderer has the
    // request in its queue, ahead of the frame that takes the click below.
    const auto asked_for = [&](const std::string& mode) {
        std::string text = harness::read_text(data_folder() / "graphics.json").value_or("");
        std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
        return text.find("\"wm_option\":\"" + mode + "\"") != std::string::npos;
    };
    struct Step {
        const char* mode;
        TabColumns tab;
        bool (*shows)(const Picture&);
    };
    // Each tab lies where a click scaled by the window's size over the display's would not reach it.
    const Step steps[] = {{"Fullscreen", sound_tab, shows_sound}, {"Windowed", graphics_tab, shows_graphics}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mode);
        person->keys_holding(XK_Alt_L, {XK_Return});
        ASSERT_TRUE(eventually([&] { return asked_for(step.mode); }, 20s)) << "Alt+Return was not taken\n" << err();
        const auto click_tab = [&](TabColumns tab) {
            person->click_at(int(person->width() * (tab.left + tab.right) / 2),
                             int(person->height() * (tab_labels_top + tab_labels_bottom) / 2));
        };
        // General first, which even a scaled click reaches: the tab then chosen is the click's.
        click_tab(general_tab);
        ASSERT_TRUE(person->picture_until(shows_general)) << "General was not chosen";
        click_tab(step.tab);
        const std::optional<Picture> chosen = person->picture_until(step.shows, 10s);
        EXPECT_TRUE(chosen) << "the click chose another tab than the one under it";
        if (chosen) keep_picture(*chosen, std::string("tab-clicked-") + step.mode);
        const std::optional<Geometry> now = person->geometry_of_window();
        ASSERT_TRUE(now);
        EXPECT_EQ(now->width, 960) << "a window manager answered the request: this case needs none";
        EXPECT_EQ(now->height, 720);
    }
}

// The settings' tab bar as a person reads it off the window: the names on its line of labels, each
// a run of ink columns (words lie further apart than letters), and the rows under that line where a
// strip of another colour than the panel's spans it (a scroll bar).
struct TabBarReading {
    int panel_left = -1, panel_right = -1;  // the panel's borders on the labels' line
    std::vector<std::pair<int, int>> names; // first and last ink column of each name
    int spanning_rows = 0;                  // rows below the names spanned by another colour
    std::string describe() const {
        std::ostringstream out;
        out << "panel " << panel_left << ".." << panel_right << ", names";
        for (const auto& [from, to] : names) out << " " << from << ".." << to;
        out << ", " << spanning_rows << " rows spanned below them";
        return out.str();
    }
};

TabBarReading read_tab_bar(const Picture& p) {
    TabBarReading reading;
    const auto ink = [](const Rgb& c) { return std::max({c.r, c.g, c.b}) > 90; };
    // The labels: the first line of text, at least 6 rows high, in the window's top fifth.
    const auto lines = text_lines_in(p, 0, p.width, 0, p.height / 5, 2, ink);
    const auto labels =
        std::find_if(lines.begin(), lines.end(), [](const std::pair<int, int>& l) { return l.second - l.first >= 6; });
    if (labels == lines.end()) return reading;
    const int top = labels->first, bottom = labels->second, middle = (top + bottom) / 2;
    // The panel: where the dimmed launcher beside it, in the window's edge column, ends.
    const Rgb outside = p.at(0, middle);
    for (int x = 0; x < p.width && reading.panel_left < 0; ++x)
        if (!p.at(x, middle).near(outside, 4)) reading.panel_left = x;
    for (int x = p.width - 1; x >= 0 && reading.panel_right < 0; --x)
        if (!p.at(x, middle).near(outside, 4)) reading.panel_right = x;
    if (reading.panel_left < 0 || reading.panel_right - reading.panel_left < 20) return reading;
    // The names: runs of columns holding ink, apart by more than 0.6 of the line's height.
    const int apart = std::max(3, (bottom - top + 1) * 6 / 10);
    int last_ink = -1000;
    for (int x = reading.panel_left + 2; x < reading.panel_right - 1; ++x) {
        bool any = false;
        for (int y = top; y <= bottom && !any; ++y) any = ink(p.at(x, y));
        if (!any) continue;
        if (x - last_ink > apart) {
            reading.names.push_back({x, x});
        } else {
            reading.names.back().second = x;
        }
        last_ink = x;
    }
    // Below them, down to three lines' height: the header's own background (beside the first name)
    // and the page's (in the panel's lower part) leave only the chosen tab's underline and the
    // header's border; a row spanned for half the panel's width by anything else is a strip's.
    const Rgb header = p.at(reading.panel_left + 3, middle);
    const Rgb page = p.at((reading.panel_left + reading.panel_right) / 2, p.height * 9 / 10);
    const int interior = reading.panel_right - reading.panel_left - 3;
    for (int y = bottom + 1; y < std::min(p.height, bottom + 1 + 3 * (bottom - top + 1)); ++y) {
        int other = 0;
        for (int x = reading.panel_left + 2; x < reading.panel_right - 1; ++x)
            other += !p.at(x, y).near(header, 4) && !p.at(x, y).near(page, 4);
        reading.spanning_rows += other * 2 > interior;
    }
    return reading;
}

// The settings in windows of other shapes than the 4:3 of the other cases, from the least window
// (640 x 480) to one as wide as it is high and one narrower still: the tab bar holds its five names
// whole, the last as far from the panel's edge as a tab's own margin (half the space between two
// names), with no scroll strip under them; only the header's border line spans the panel there.
class MenuWindowOfAShape : public MenuWindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    std::string window_size() const override { return GetParam(); }
};

TEST_P(MenuWindowOfAShape, EveryTabOfTheSettingsShowsWholeWithoutAScrollStrip) {
    ASSERT_NO_FATAL_FAILURE(learn_rows());
    person->click_at(rows[0].centre_x(), row_y(2));
    ASSERT_TRUE(person->picture_until(shows_modal)) << "the settings did not open";
    // The pointer rests outside the panel, and the menus with it.
    person->point_at(2, person->height() - 2);
    ASSERT_NO_FATAL_FAILURE(settle());
    const std::optional<Picture> shown = person->picture();
    ASSERT_TRUE(shown);
    keep_picture(*shown, std::string("settings-") + GetParam());
    const TabBarReading bar = read_tab_bar(*shown);
    std::printf("the tab bar at %s: %s\n", GetParam(), bar.describe().c_str());
    ASSERT_EQ(bar.names.size(), 5u) << bar.describe();
    int least_space = shown->width;
    for (size_t i = 1; i < bar.names.size(); ++i)
        least_space = std::min(least_space, bar.names[i].first - bar.names[i - 1].second);
    EXPECT_GE(bar.panel_right - bar.names.back().second, least_space / 2)
        << "the last name is cut at the panel's edge: " << bar.describe();
    EXPECT_GE(bar.names.front().first - bar.panel_left, least_space / 2) << bar.describe();
    EXPECT_LE(bar.spanning_rows, 2) << "a strip spans the panel under the tabs: " << bar.describe();
}

INSTANTIATE_TEST_SUITE_P(Sizes, MenuWindowOfAShape, ::testing::Values("640x480", "700x700", "640x760"));

// Load ROM pressed again while its dialog is open opens no second dialog; once it closed, the next
// press opens one. The dialog is titled for what it chooses, with the cartridge images' filter.
TEST_F(MenuWindowTest, LoadRomOpensOneDialogAtATimeTitledForTheImage) {
    ASSERT_NO_FATAL_FAILURE(learn_rows());
    person->keys({XK_Return});
    ASSERT_TRUE(wait_for_text(dialogs_file(), "\n", 20s)) << "no dialog opened\n" << err();
    // The presses are taken in order: once Down has moved the highlight, the second Return was too.
    person->keys({XK_Return, XK_Down});
    ASSERT_TRUE(highlighted_alone(1));
    person->keys({XK_Up, XK_Return, XK_Down});
    ASSERT_TRUE(highlighted_alone(1));
    EXPECT_EQ(dialogs().size(), 1u) << "a second dialog opened while the first was open";

    std::ofstream(answer_file()) << "";
    ASSERT_TRUE(eventually([&] { return !std::filesystem::exists(answer_file()); }, 20s)) << "the dialog stayed";
    person->keys({XK_Up});
    ASSERT_TRUE(highlighted_alone(0));
    person->keys({XK_Return});
    ASSERT_TRUE(eventually([&] { return dialogs().size() >= 2; }, 20s)) << "no dialog after the first closed";
    const std::vector<std::string> runs = dialogs();
    EXPECT_EQ(runs.size(), 2u);
    for (const std::string& run : runs) {
        EXPECT_NE(run.find("--title=Choose the cartridge image"), std::string::npos) << run;
        EXPECT_NE(run.find("*.z64 *.n64 *.v64"), std::string::npos) << run;
        EXPECT_NE(run.find("| * "), std::string::npos) << "an all-files filter: " << run;
    }
    std::ofstream(answer_file()) << "";
}

// The window closed while Load ROM's dialog is open: the program ends, and its dialog with it
// (none is left on the screen, orphaned).
TEST_F(MenuWindowTest, ClosingTheWindowEndsTheOpenDialogWithTheProgram) {
    person->keys({XK_Return});
    ASSERT_TRUE(wait_for_text(dialog_pids_file(), "\n", 20s)) << "no dialog opened\n" << err();
    const pid_t dialog = std::stoi(harness::read_text(dialog_pids_file()).value_or("0"));
    ASSERT_GT(dialog, 0);
    ASSERT_EQ(kill(dialog, 0), 0) << "the dialog is not running";
    person->close();
    const std::optional<int> status = wait_for(pid, 30s);
    ASSERT_TRUE(status) << "the program did not end\n" << out() << err();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << out() << err();
    // Its parent gone, an ended dialog is reaped at once: only a running one keeps its entry.
    const auto running = [&] {
        platform::ProcessStat stat;
        return platform::read_process_stat(dialog, stat) && stat.state != 'Z';
    };
    EXPECT_TRUE(eventually([&] { return !running(); }, 10s)) << "the dialog outlived the program";
}

// Install Mods, pressed again while its dialog is open, opens no second dialog; its dialog is
// titled for the mods, with the packages' filter.
TEST_F(MenuWindowTest, InstallModsOpensOneDialogAtATimeTitledForTheMods) {
    ASSERT_NO_FATAL_FAILURE(learn_rows());
    // Mods, on its tab; Down goes from the tab to the empty page's Install Mods.
    person->keys({XK_Down, XK_Down, XK_Down, XK_Return});
    ASSERT_TRUE(person->picture_until(shows_modal)) << "the mods did not open";
    person->keys({XK_Down, XK_Return});
    ASSERT_TRUE(wait_for_text(dialogs_file(), "\n", 20s)) << "no dialog opened\n" << err();
    // Taken in order: once Escape has closed the settings, the second Return was taken too.
    person->keys({XK_Return, XK_Escape});
    ASSERT_TRUE(person->picture_until([](const Picture& p) { return p.shows_launcher(); })) << err();
    const std::vector<std::string> runs = dialogs();
    ASSERT_EQ(runs.size(), 1u) << "a second dialog opened while the first was open: " << testing::PrintToString(runs);
    EXPECT_NE(runs[0].find("--title=Choose mods to install"), std::string::npos) << runs[0];
    EXPECT_NE(runs[0].find("--multiple"), std::string::npos) << runs[0];
    EXPECT_NE(runs[0].find("*.nqm *.zip *.lmz"), std::string::npos) << runs[0];
    EXPECT_NE(runs[0].find("| * "), std::string::npos) << "an all-files filter: " << runs[0];
    std::ofstream(answer_file()) << "";
}

// The prompt Load ROM opens for a file that is no cartridge image covers the launcher's options:
// where their text lay under its window, the window shows its own background, not a faint copy of
// the text (a see-through window shows it at a tenth).
TEST_F(MenuWindowTest, TheLoadRomErrorPromptIsOpaqueOverTheLauncher) {
    const std::optional<Picture> launcher = person->picture();
    ASSERT_TRUE(launcher);
    const std::filesystem::path junk = folder / "not a cartridge.z64";
    std::ofstream(junk) << std::string(4096, 'x');
    person->keys({XK_Return});
    ASSERT_TRUE(wait_for_text(dialogs_file(), "\n", 20s)) << "no dialog opened\n" << err();
    std::ofstream(answer_file()) << junk.string();
    const std::optional<Picture> settled = person->picture_until(shows_prompt);
    ASSERT_TRUE(settled) << "no prompt\n" << out() << err();
    const quarnui::ThemeRGBA& w = *quarnui::get_theme_color(quarnui::ThemeColor::ModalOverlay);
    const quarnui::ThemeRGBA& o = *quarnui::get_theme_color(quarnui::ThemeColor::BGOverlay);
    const Rgb window{w.r, w.g, w.b};
    // Counted where the window's own background lies beside the text's pixel (a pixel of the
    // launcher's background three to the side shows the window's colour): there the prompt draws
    // nothing of its own.
    int under_window = 0, showing_through = 0;
    for (int y = 0; y < launcher->height; ++y)
        for (int x = 3; x + 3 < launcher->width; ++x) {
            const Rgb l = launcher->at(x, y);
            if (l.r < 120) continue; // the launcher's text only
            bool beside = false;
            for (const int side : {x - 3, x + 3}) {
                beside = beside || (launcher->at(side, y).near(background, 3) && settled->at(side, y).near(window, 2));
            }
            if (!beside) continue;
            // Dimmed by the prompt's overlay, then behind a window of the theme's alpha.
            const auto through = [&](int lc, int oc, int wc) {
                const double dimmed = lc + (oc - lc) * o.a / 255.0;
                return int(wc + (dimmed - wc) * (255 - w.a) / 255.0 + 0.5);
            };
            const Rgb faint{through(l.r, o.r, w.r), through(l.g, o.g, w.g), through(l.b, o.b, w.b)};
            const Rgb p = settled->at(x, y);
            ++under_window;
            if (!p.near(window, 2) && p.near(faint, 3)) ++showing_through;
        }
    EXPECT_GT(under_window, 200) << "the prompt's window covers the launcher's options";
    EXPECT_LT(showing_through, under_window / 20)
        << showing_through << " of " << under_window << " pixels of the launcher's text show through the prompt";
}

// Files dropped on the launcher that are neither a cartridge image nor a mod package (a note, a
// zip holding an image) are refused there in a prompt; once it is closed, the launcher shows, not
// the Mods page. The drops arrive as a file manager's, through the window system.
TEST_F(MenuWindowTest, ADroppedFileThatIsNeitherAnImageNorAModIsRefusedOnTheLauncher) {
    const std::filesystem::path note = folder / "notes.txt";
    std::ofstream(note) << "a note";
    const std::filesystem::path zipped = folder / "zipped image.zip";
    harness::ZipWriter zip;
    zip.add("tovrin2.z64", std::string("\x80\x37\x12\x40 an image"));
    zip.write(zipped);
    for (const std::filesystem::path& file : {note, zipped}) {
        SCOPED_TRACE(file.filename().string());
        ASSERT_TRUE(person->drop({file})) << "the window did not take the drop\n" << err();
        ASSERT_TRUE(person->picture_until([](const Picture& p) { return p.shows_overlay(); })) << "no prompt\n"
                                                                                               << out() << err();
        person->keys({XK_Return});
        EXPECT_TRUE(person->picture_until([](const Picture& p) { return p.shows_launcher(); }, 10s))
            << "the prompt closed over something other than the launcher (the Mods page)\n"
            << err();
    }
    EXPECT_FALSE(std::filesystem::exists(data_folder() / "mods" / "notes.txt.new"));
}

// The rows of the picture that hold `colour`, as the text lines they make: each line's top and
// bottom row. Rows one apart belong to one line: the faint top of a short ascender ("t") can stand
// alone above the rest of its line, whose letters depend on the path shown.
std::vector<std::pair<int, int>> text_lines_of(const Picture& picture, Rgb colour, int tolerance) {
    return text_lines_in(picture, 0, picture.width, 0, picture.height, 2,
                         [&](const Rgb& c) { return c.near(colour, tolerance); });
}

const Rgb warning = over(quarnui::ThemeColor::Warning, quarnui::ThemeColor::Background1);

// A stored image whose header names the game and whose other bytes are zeros, as large as the boot
// code needs: the start-up check takes it (the launcher offers Start Game), and the game it holds
// stops at once, writing through a wild pointer. Beside it an image moved aside earlier.
class StoredImageMenuWindowTest : public MenuWindowTest {
protected:
    void place_files() override {
        std::filesystem::create_directories(data_folder());
        harness::write_text(stored(), damaged_image);
        // An image moved aside earlier, which nothing may replace.
        harness::write_text(aside(0), "an earlier image");
    }
    const char* ready_line() const override { return "choose Start Game in the launcher"; }
    std::filesystem::path stored() const { return data_folder() / "tovrin2.n64.us.1.0.z64"; }
    std::filesystem::path aside(int number) const {
        return data_folder() /
               ("tovrin2.n64.us.1.0.z64.invalid" + (number > 0 ? "." + std::to_string(number) : std::string()));
    }
    // An image of `size` bytes whose header names the game's North American version 1.0, `fill`
    // after it.
    static std::string image_of_the_game(std::size_t size, char fill) {
        std::string image(size, fill);
        image.replace(0, 4, "\x80\x37\x12\x40");
        image.replace(0x20, 20, "Tovrin 2            ");
        image[0x3E] = 'E';
        image[0x3F] = '\0';
        return image;
    }
    const std::string damaged_image = image_of_the_game(0x101000, '\0');
    // A header that names the game but nothing more (64 bytes): no image the game's start can use.
    const std::string small_image = image_of_the_game(64, '\0');
};
// The stored image replaced by hand, after the start-up check, with one the game's start cannot
// use; Start Game then: its box, then the launcher back with Load ROM (Return opens the file dialog,
// not the box again) and the line saying where the image went, in lines apart; the image lies at the
// first free ".invalid" name, the earlier one untouched.
TEST_F(StoredImageMenuWindowTest, AnImageUnusableAtTheStartIsSetAsideAndTheLauncherOffersLoadRomAgain) {
    const std::optional<Picture> before = person->picture();
    ASSERT_TRUE(before);
    EXPECT_TRUE(text_lines_of(*before, warning, 12).empty()) << "no line of a moved image before the start";

    harness::write_text(stored(), small_image);
    person->keys({XK_Return});
    ASSERT_TRUE(wait_for_text(folder / "out.txt", "[ERROR] Error opening stored ROM!", 30s)) << out() << err();
    // The box may take long the first time on a machine (its fonts' caches).
    Window box = 0;
    ASSERT_TRUE(eventually([&] { return (box = person->other_window_titled_alike()) != 0; }, 60s))
        << "no message box\n"
        << testing::PrintToString(dialogs()) << "\n"
        << out() << err();
    // Closed as a person closes a window, again until it is gone: it may not be ready for it yet.
    ASSERT_TRUE(eventually(
        [&] {
            if (person->other_window_titled_alike() == 0) return true;
            person->request_close(box);
            std::this_thread::sleep_for(200ms);
            return false;
        },
        20s))
        << "the box stayed";

    const auto back = person->picture_until(
        [](const Picture& p) { return p.shows_launcher() && text_lines_of(p, warning, 12).size() >= 1; });
    ASSERT_TRUE(back) << "the launcher did not come back with the line of the moved image\n" << out() << err();
    EXPECT_FALSE(std::filesystem::exists(stored()));
    EXPECT_EQ(harness::read_text(aside(1)), small_image) << "moved to the first free name";
    EXPECT_EQ(harness::read_text(aside(0)), "an earlier image");
    EXPECT_NE(
        out().find(
            "(it is 64 bytes, too small to hold the game's boot code (1052672 bytes at least)); it was moved to " +
            aside(1).string()),
        std::string::npos)
        << out();
    // Its lines stand apart, as the notice's do: the space between two lines' letters is most of a
    // letter's height (lines at the font's own height leave half of it).
    const std::vector<std::pair<int, int>> lines = text_lines_of(*back, warning, 12);
    ASSERT_GE(lines.size(), 2u) << "the folder's path is long enough for two lines";
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_GE(lines[i].first - lines[i - 1].second, 0.8 * (lines[i].second - lines[i].first + 1))
            << "lines " << i - 1 << " and " << i << " nearly touch: " << testing::PrintToString(lines);

    // The first option is Load ROM now: Return opens the file dialog.
    person->keys({XK_Return});
    ASSERT_TRUE(wait_for_text(dialogs_file(), "--title=Choose the cartridge image", 20s)) << "no file dialog\n"
                                                                                          << out() << err();
    std::ofstream(answer_file()) << "";
    EXPECT_EQ(out().find("[ERROR]", out().find("[ERROR]") + 1), std::string::npos) << "a second box\n" << out();
}

// An image that stops the game: Start Game ends it with a box that says, as the terminal does, how
// to use another image; the program ends with status 1. Started again, the launcher offers Start
// Game again (its rows are as they were) and the terminal says the way once more: a file dropped on
// the window takes the stored image's place, and the stored one is kept at the first free
// ".invalid" name, the earlier one untouched. The same file dropped again changes nothing.
TEST_F(StoredImageMenuWindowTest, AnImageThatStopsTheGameGivesWayToADroppedOneAndIsKept) {
    const std::string way = "To use another image, drop its file on the window: it takes the stored one's place, "
                            "which is kept.";
    EXPECT_NE(out().find("choose Start Game in the launcher. " + way), std::string::npos) << out();

    person->keys({XK_Return});
    const std::string said = "A damaged cartridge image does this. To use another image, drop its file on the "
                             "launcher's window when the program starts again: it takes the stored image's place, "
                             "and the stored one is kept beside it, with .invalid (or .invalid.1, .invalid.2, ...) "
                             "added to its name.";
    ASSERT_TRUE(wait_for_text(folder / "err.txt", said, 60s)) << out() << err();
    Window box = 0;
    ASSERT_TRUE(eventually([&] { return (box = person->other_window_titled_alike()) != 0; }, 60s)) << "no message box\n"
                                                                                                   << err();
    ASSERT_TRUE(eventually(
        [&] {
            if (!pid.running() || pid.wait_for(0ms)) return true;
            if (Window shown = person->other_window_titled_alike()) person->request_close(shown);
            return false;
        },
        30s))
        << "the program did not end after its box\n"
        << err();
    const std::optional<int> status = pid.wait_for(10s);
    ASSERT_TRUE(status && WIFEXITED(*status)) << err();
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_EQ(harness::read_text(stored()), damaged_image) << "the image stays stored";

    // Started again on its data folder.
    person = std::make_unique<Person>(display->name());
    ASSERT_TRUE(person->ok());
    person->point_at_screen(resting_pointer_x, resting_pointer_y);
    const std::filesystem::path out2 = folder / "out2.txt", err2 = folder / "err2.txt";
    pid = spawn({T2_PROGRAM_PATH, "--window", "960x720"}, env, out2, err2);
    ASSERT_TRUE(wait_for_text(out2, ready_line(), 60s)) << harness::read_text(err2).value_or("");
    EXPECT_NE(harness::read_text(out2).value_or("").find(way), std::string::npos);
    ASSERT_TRUE(person->find_window(10s));
    const auto at_start_game = [&](const Picture& p) {
        const auto b = bands_of(p, highlight);
        return p.shows_launcher() && b.size() == 1 && std::abs(b[0].centre_y() - rows[0].centre_y()) < 4 &&
               text_lines_of(p, warning, 12).empty();
    };
    ASSERT_TRUE(person->picture_until(at_start_game)) << "the launcher on its first row was not seen";

    const std::string another = image_of_the_game(0x101000, '\x5A');
    const std::filesystem::path dropped = folder / "another dump.z64";
    harness::write_text(dropped, another);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "dropped" : "dropped again");
        ASSERT_TRUE(person->drop({dropped})) << "the window did not take the drop\n"
                                             << harness::read_text(err2).value_or("");
        const std::string replaced = "The stored ROM " + stored().string() +
                                     " is replaced by the chosen one; the one it held was moved to " +
                                     aside(1).string() + ".\n";
        if (round == 0) {
            ASSERT_TRUE(wait_for_text(out2, replaced, 20s)) << harness::read_text(out2).value_or("");
        }
        EXPECT_TRUE(eventually([&] { return harness::read_text(stored()) == another; }, 10s));
        EXPECT_EQ(harness::read_text(aside(1)), damaged_image) << "the replaced image is kept";
        EXPECT_EQ(harness::read_text(aside(0)), "an earlier image");
        EXPECT_FALSE(std::filesystem::exists(aside(2)));
        // No prompt: the launcher stays on Start Game.
        EXPECT_TRUE(person->picture_until(at_start_game, 10s)) << "the launcher did not stay on Start Game";
        const std::string text = harness::read_text(out2).value_or("");
        EXPECT_EQ(text.find(replaced), text.rfind(replaced)) << "said once, for the one image replaced";
        EXPECT_EQ(text.find("is not taken"), std::string::npos) << text;
    }
}

// The real file dialog (zenity's chooser) on a screen of 720 lines without a window manager, the
// program's window as tall as the screen: the dialog lies whole on the screen, OK and Cancel with
// it (it opened larger than the screen), it takes the keys (Escape closes it), and once it closed
// the keys reach the launcher again, the pointer resting off the program's window.
class MenuWindowWithTheRealDialog : public MenuWindowTest {
protected:
    void SetUp() override {
        if (real_dialog().empty()) GTEST_SKIP() << "zenity is not installed";
        MenuWindowTest::SetUp();
    }
    const char* screen() const override { return "1280x720x24"; }
    std::string dialog_script() const override {
        return "#!/bin/sh\necho $$ >> '" + dialog_pids_file().string() + "'\nexec '" + real_dialog() + "' \"$@\"\n";
    }
    static std::string real_dialog() {
        for (const char* path : {"/usr/bin/zenity", "/usr/local/bin/zenity"})
            if (std::filesystem::exists(path)) return path;
        return {};
    }
};

TEST_F(MenuWindowWithTheRealDialog, TheDialogFitsTheScreenAndTheKeysComeBackAfterIt) {
    ASSERT_NO_FATAL_FAILURE(learn_rows());
    person->keys({XK_Return});
    ASSERT_TRUE(wait_for_text(dialog_pids_file(), "\n", 20s)) << "no dialog opened\n" << err();
    const pid_t dialog = std::stoi(harness::read_text(dialog_pids_file()).value_or("0"));
    // Its window drawn, then placed: every pixel of it on the screen.
    Window window = 0;
    ASSERT_TRUE(eventually([&] { return (window = person->window_of_process(dialog)) != 0; }, 30s))
        << "the dialog showed no window";
    std::optional<Geometry> placed;
    const bool fits = eventually(
        [&] {
            placed = person->geometry_of(window);
            return placed && placed->x >= 0 && placed->y >= 0 && placed->x + placed->width <= 1280 &&
                   placed->y + placed->height <= 720;
        },
        20s);
    ASSERT_TRUE(placed) << "the dialog's window went";
    EXPECT_TRUE(fits) << "the dialog lies at " << placed->x << ", " << placed->y << ", " << placed->width << " x "
                      << placed->height << " on a screen of 1280 x 720";
    // Its lowest rows, where OK and Cancel are, drawn on the screen (not the launcher's background
    // nor the screen's black) once it drew itself at its new size.
    const auto button_row_drawn = [&] {
        const std::optional<Picture> shown = person->picture_of_screen();
        if (!shown) return false;
        int drawn = 0;
        for (int y = std::max(0, placed->y + placed->height - 40); y < std::min(720, placed->y + placed->height); ++y)
            for (int x = std::max(0, placed->x); x < std::min(1280, placed->x + placed->width); ++x)
                drawn += std::max({shown->at(x, y).r, shown->at(x, y).g, shown->at(x, y).b}) > 60;
        return drawn > placed->width * 20;
    };
    EXPECT_TRUE(eventually(button_row_drawn, 10s)) << "the dialog's button row is not on the screen";

    // It has the keyboard (nothing else would give it the focus): Escape typed closes it.
    person->keys_where_focused({XK_Escape});
    ASSERT_TRUE(eventually([&] { return person->window_of_process(dialog) == 0; }, 20s))
        << "Escape did not close the dialog";
    // Typed as a person types after the dialog: wherever the keyboard's focus now is, the pointer
    // off the program's window.
    person->point_at_screen(5, 5);
    person->keys_where_focused({XK_Down});
    EXPECT_TRUE(highlighted_alone(1, 10s)) << "the keys after the dialog did not reach the launcher";
}

} // namespace
