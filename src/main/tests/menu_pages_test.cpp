// The settings' pages as a person meets them under a virtual X display: keys and the mouse sent
// through XTest to the program's window, and what the window shows read back by its pixels. The
// description panel follows the element a person sees marked; Escape over the unapplied-changes
// question keeps the edit; the Controls page reads as one table in the smaller windows.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/keysym.h>
#include "menu_person.h"

namespace {
using namespace std::chrono_literals;
using namespace t2_test;

// A rectangle of the window, in pixels.
struct Area {
    int left, top, right, bottom;
};

// The pixels of `area`, row by row.
std::vector<Rgb> pixels_of(const Picture& picture, Area area) {
    std::vector<Rgb> pixels;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) pixels.push_back(picture.at(x, y));
    return pixels;
}

// Two pictures of an area agree when hardly a pixel differs by more than a step of rounding.
bool same_pixels(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
    if (a.size() != b.size()) return false;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differing += !a[i].near(b[i], 2);
    return differing <= a.size() / 1000;
}

// The program at its launcher with an empty data folder, in a window of `size` on a private
// display, the pointer resting outside it so that the keys drive the menus.
class ProgramAtLauncher {
public:
    explicit ProgramAtLauncher(const std::string& size) : display(folder, "1280x800x24") {
        if (!display.ok()) return;
        person = std::make_unique<Person>(display.name());
        if (!person->ok()) return;
        person->point_at_screen(1279, 799);
        pid = spawn({T2_PROGRAM_PATH, "--window", size}, display_environment(display, folder), folder / "out.txt",
                    folder / "err.txt");
        started = pid.running() && wait_for_text(folder / "out.txt", waiting_line, 60s) && person->find_window(10s) &&
                  person->picture_until([](const Picture& p) { return p.shows_launcher(); }).has_value();
    }
    ~ProgramAtLauncher() { pid.stop(); }
    std::string output() const {
        return harness::read_text(folder / "out.txt").value_or("") +
               harness::read_text(folder / "err.txt").value_or("");
    }
    // The window's picture once `shows` holds for it, for at most `limit`.
    template <typename Shows>
    std::optional<Picture> until(Shows&& shows, std::chrono::milliseconds limit = 20s) {
        return person->picture_until(std::forward<Shows>(shows), limit);
    }
    // The picture once `area` shows something other than `before`.
    std::optional<Picture> until_changed(Area area, const std::vector<Rgb>& before) {
        return until([&](const Picture& p) { return !same_pixels(pixels_of(p, area), before); });
    }
    // The picture once `area` shows `expected`.
    std::optional<Picture> until_showing(Area area, const std::vector<Rgb>& expected,
                                         std::chrono::milliseconds limit = 20s) {
        return until([&](const Picture& p) { return same_pixels(pixels_of(p, area), expected); }, limit);
    }

    // Moves the pointer onto (x, y) of the window, from far enough to its side that the menus go
    // over to the mouse (a small move of a resting pointer does not), until `shows` holds for the
    // picture.
    template <typename Shows>
    std::optional<Picture> mark_with_pointer(int x, int y, Shows&& shows) {
        const int aside = x + 200 < person->width() ? x + 200 : x - 200;
        return until([&](const Picture& p) {
            if (shows(p)) return true;
            person->point_at(aside, y);
            person->point_at(x, y);
            return false;
        });
    }

    harness::TempFolder folder;
    VirtualDisplay display;
    std::unique_ptr<Person> person;
    harness::OwnedProcess pid;
    bool started = false;
};

// The settings' parts in a 960 x 720 window: the rows' column, the description panel beside it,
// the footer's Apply button, the first row's last choice ("Auto" of Resolution, the value at the
// start) and the question's box.
constexpr Area kRows{48, 100, 470, 595};
constexpr Area kPanel{490, 100, 910, 595};
constexpr Area kApply{808, 614, 904, 664};
constexpr Area kAuto{288, 138, 344, 162};
constexpr Area kQuestion{246, 266, 712, 460};

// The page's own background, under the rows and the panel.
constexpr Rgb kPage{4, 8, 18};

// Pixels of `area` that are not the page's background: what is drawn there.
int ink(const Picture& p, Area area) {
    int n = 0;
    for (const Rgb& c : pixels_of(p, area)) n += !c.near(kPage, 10);
    return n;
}

// The box around the pixels of `area` in the focus's colour; none when fewer than a few are.
std::optional<Area> focus_box(const Picture& p, Area area) {
    Area box{area.right, area.bottom, area.left - 1, area.top - 1};
    int n = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            if (!focus_coloured(p.at(x, y))) continue;
            ++n;
            box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
        }
    if (n < 15) return std::nullopt;
    return box;
}

bool same_box(const std::optional<Area>& a, const std::optional<Area>& b) {
    return a.has_value() == b.has_value() &&
           (!a || (a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom));
}

// Opens the settings from the launcher (its third option) and selects the tab `tab` places right
// of General: the picture once that page is drawn, its panel describing its first row.
std::optional<Picture> open_settings_on(ProgramAtLauncher& program, int tab) {
    program.person->keys({XK_Down, XK_Down, XK_Return});
    if (!program.until([](const Picture& p) { return p.shows_overlay() && ink(p, kPanel) > 100; })) return {};
    if (tab == 0) return program.person->picture();
    for (int i = 0; i < tab; ++i) program.person->keys({XK_Right});
    program.person->keys({XK_Return});
    // Graphics asks for its changes to be applied: its page alone has the footer's button.
    return program.until([](const Picture& p) { return ink(p, kApply) > 200 && ink(p, kPanel) > 100; });
}

// Presses `key` and waits for the panel to describe another row: the picture then.
std::optional<Picture> press_for_description(ProgramAtLauncher& program, KeySym key) {
    const std::optional<Picture> before = program.person->picture();
    if (!before) return {};
    program.person->keys({key});
    return program.until_changed(kPanel, pixels_of(*before, kPanel));
}

// The description follows the keyboard into a toggle's row: from `from` a key (`last`) moves the
// focus to the toggle of `to`, and the panel shows `to`'s description. The proof of what it
// shows: the panel is no longer `from`'s, and it is the picture the panel shows when the pointer
// marks that toggle after the focus went back up to `from`.
struct DescriptionCase {
    const char* what;
    int tab;
    // Downs from the tab bar to `from`: the first one only enters the page (its first row is
    // described from the start).
    int downs;
    KeySym last;
};

void PrintTo(const DescriptionCase& c, std::ostream* out) { *out << c.what; }

class DescriptionFollowsTheKeyboard : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(DescriptionFollowsTheKeyboard, TheToggleReachedByKeysIsDescribed) {
    const DescriptionCase& c = GetParam();
    ProgramAtLauncher program("960x720");
    ASSERT_TRUE(program.started) << program.output();
    std::optional<Picture> page = open_settings_on(program, c.tab);
    ASSERT_TRUE(page) << "the page did not show\n" << program.output();
    program.person->keys({XK_Down});
    ASSERT_TRUE(program.until([](const Picture& p) { return focus_box(p, kRows).has_value(); }))
        << "Down did not enter the page";
    for (int press = 2; press <= c.downs; ++press)
        ASSERT_TRUE(press_for_description(program, XK_Down)) << "Down " << press << " described no other row";
    const std::optional<Picture> from = program.person->picture();
    ASSERT_TRUE(from);
    const std::vector<Rgb> from_panel = pixels_of(*from, kPanel);

    ASSERT_TRUE(press_for_description(program, c.last)) << "the panel still describes the row the focus left";
    // The rows scroll to bring the focused toggle into view.
    const std::optional<Picture> to = program.until([](const Picture& p) { return focus_box(p, kRows).has_value(); });
    ASSERT_TRUE(to) << "the focused toggle did not come into view";
    const std::vector<Rgb> to_panel = pixels_of(*to, kPanel);
    const std::optional<Area> toggle = focus_box(*to, kRows);
    ASSERT_TRUE(toggle) << "the toggle wears no focus mark";

    // The same description reached by the pointer.
    program.person->keys({XK_Up});
    ASSERT_TRUE(program.until_showing(kPanel, from_panel)) << "Up did not go back to the row before";
    EXPECT_TRUE(
        program.mark_with_pointer((toggle->left + toggle->right) / 2, (toggle->top + toggle->bottom) / 2,
                                  [&](const Picture& p) { return same_pixels(pixels_of(p, kPanel), to_panel); }))
        << "the panel reached by keys is not the one the pointer's mark on the toggle shows";
}

INSTANTIATE_TEST_SUITE_P(Pages, DescriptionFollowsTheKeyboard,
                         ::testing::Values(DescriptionCase{"GraphicsTabFromDownsamplingToDeveloperMode", 2, 9, XK_Tab},
                                           DescriptionCase{"GeneralDownFromBackgroundInputToDebugMode", 0, 3, XK_Down}),
                         [](const auto& info) { return std::string(info.param.what); });

// The pointer rests on Window Mode's first choice on Graphics, marking it, and the wheel moves the
// rows under it a notch at a time: the panel keeps Window Mode's description, and the mark
// moves up with its row.
TEST(MenuPages, AfterTheWheelThePanelDescribesTheMarkedRow) {
    ProgramAtLauncher program("960x720");
    ASSERT_TRUE(program.started) << program.output();
    const std::optional<Picture> page = open_settings_on(program, 2);
    ASSERT_TRUE(page) << "Graphics did not show\n" << program.output();
    const std::vector<Rgb> resolution = pixels_of(*page, kPanel);
    const std::optional<Picture> marked = program.mark_with_pointer(
        104, 210, [&](const Picture& p) { return !same_pixels(pixels_of(p, kPanel), resolution); });
    ASSERT_TRUE(marked) << "the pointer on Window Mode's first choice described no other row";
    const std::vector<Rgb> window_mode = pixels_of(*marked, kPanel);
    std::optional<Area> mark = focus_box(*marked, kRows);
    ASSERT_TRUE(mark) << "the pointer marks the choice it is on";

    std::optional<Picture> before = marked;
    for (int notch = 1; notch <= 2; ++notch) {
        SCOPED_TRACE("notch " + std::to_string(notch));
        program.person->wheel(1);
        int shift = 0;
        const std::optional<Picture> after = program.until([&](const Picture& p) {
            shift = moved_up(*before, p, kRows.left, kRows.right, kRows.top, kRows.bottom - 150, 150);
            return shift >= 30 && focus_box(p, kRows).has_value();
        });
        ASSERT_TRUE(after) << "the wheel did not move the rows";
        EXPECT_TRUE(same_pixels(pixels_of(*after, kPanel), window_mode))
            << "the panel describes another row than the marked one";
        const std::optional<Area> moved = focus_box(*after, kRows);
        ASSERT_TRUE(moved);
        EXPECT_NEAR(mark->top - moved->top, shift, 3) << "the mark stayed on its row as the rows moved";
        mark = moved;
        before = after;
    }
    // The second notch's picture shows the first one's effects in full: the panel still holds.
    EXPECT_TRUE(same_pixels(pixels_of(*program.person->picture(), kPanel), window_mode));
}

// With a change of Graphics pending, Escape asks whether to apply or discard it; Escape again
// closes the question and leaves Graphics open with the change pending (Apply enabled, the chosen
// value shown); Discard, chosen, loses it.
TEST(MenuPages, EscapeOverTheUnappliedChangesQuestionKeepsTheChange) {
    ProgramAtLauncher program("960x720");
    ASSERT_TRUE(program.started) << program.output();
    const std::optional<Picture> page = open_settings_on(program, 2);
    ASSERT_TRUE(page) << "Graphics did not show\n" << program.output();
    const std::vector<Rgb> apply_disabled = pixels_of(*page, kApply), auto_chosen = pixels_of(*page, kAuto);
    const Rgb settings_corner = page->at(4, 4);

    // Resolution's choice left of the chosen Auto, taken.
    program.person->keys({XK_Down});
    const std::optional<Picture> entered =
        program.until([](const Picture& p) { return focus_box(p, kRows).has_value(); });
    ASSERT_TRUE(entered);
    program.person->keys({XK_Left});
    ASSERT_TRUE(program.until([&](const Picture& p) {
        return !same_box(focus_box(p, kRows), focus_box(*entered, kRows));
    })) << "Left did not move the focus";
    program.person->keys({XK_Return});
    const std::optional<Picture> pending = program.until([&](const Picture& p) {
        return !same_pixels(pixels_of(p, kApply), apply_disabled) && !same_pixels(pixels_of(p, kAuto), auto_chosen);
    });
    ASSERT_TRUE(pending) << "the change did not enable Apply";
    const std::vector<Rgb> apply_enabled = pixels_of(*pending, kApply), auto_left = pixels_of(*pending, kAuto);

    const auto question_open = [&](const Picture& p) { return !p.at(4, 4).near(settings_corner, 2); };
    program.person->keys({XK_Escape});
    const std::optional<Picture> question = program.until(question_open);
    ASSERT_TRUE(question) << "Escape did not ask about the unapplied changes";
    program.person->keys({XK_Escape});
    const std::optional<Picture> kept = program.until([&](const Picture& p) { return !question_open(p); });
    ASSERT_TRUE(kept) << "a second Escape did not close the question";
    EXPECT_TRUE(kept->shows_overlay()) << "the settings closed";
    EXPECT_TRUE(same_pixels(pixels_of(*kept, kApply), apply_enabled)) << "Apply is no longer enabled";
    EXPECT_TRUE(same_pixels(pixels_of(*kept, kAuto), auto_left)) << "the chosen value is no longer shown";

    // Discard, chosen: the question's second button.
    program.person->keys({XK_Escape});
    const std::optional<Picture> again = program.until(question_open);
    ASSERT_TRUE(again) << "Escape did not ask again";
    program.person->keys({XK_Right});
    ASSERT_TRUE(program.until_changed(kQuestion, pixels_of(*again, kQuestion))) << "Right did not reach Discard";
    program.person->keys({XK_Return});
    EXPECT_TRUE(program.until([&](const Picture& p) {
        return !question_open(p) && same_pixels(pixels_of(p, kApply), apply_disabled) &&
               same_pixels(pixels_of(p, kAuto), auto_chosen);
    })) << "Discard did not take the change back";
}

// A key cell's left border, as it stands in the picture: its column and the rows between its top
// and bottom borders.
struct CellEdge {
    int x, top, bottom;
};

// The first key cell of each row within `area`: the leftmost column of the cells' border colour
// with the cell's fill right of it, at least `least` pixels high. A key's picture may cover the
// middle of that border (the wide ones, "F15"), so runs of it with no page between them join. Text and
// the round buttons make no such column.
std::vector<CellEdge> first_key_cells(const Picture& p, Area area, int least) {
    constexpr Rgb border{21, 27, 38}, fill{13, 18, 28};
    const auto edge = [&](int x, int y) { return p.at(x, y).near(border, 3) && p.at(x + 1, y).near(fill, 3); };
    std::vector<CellEdge> cells;
    for (int x = area.left; x + 1 < area.right; ++x) {
        std::optional<CellEdge> span;
        const auto keep = [&] {
            const bool row_taken = std::any_of(cells.begin(), cells.end(), [&](const CellEdge& c) {
                return c.top < span->bottom && span->top < c.bottom;
            });
            if (span->bottom - span->top >= least && !row_taken) cells.push_back(*span);
            span.reset();
        };
        for (int y = area.top; y < area.bottom; ++y) {
            // The page's background between two runs: they are two rows' cells.
            if (span && p.at(x, y).near(kPage, 3)) keep();
            if (!edge(x, y) || !edge(x, y + 1)) continue;
            if (!span) span = CellEdge{x, y, y};
            span->bottom = y + 2;
        }
        if (span) keep();
    }
    std::sort(cells.begin(), cells.end(), [](const CellEdge& a, const CellEdge& b) { return a.top < b.top; });
    return cells;
}

// The settings' footer line: the lowest row across most of the window in the line's colour.
int footer_line(const Picture& p) {
    for (int y = p.height - 1; y > p.height / 2; --y) {
        int n = 0;
        for (int x = 0; x < p.width; ++x) n += p.at(x, y).near({29, 30, 37}, 3);
        if (n > p.width / 2) return y;
    }
    return -1;
}

// Controls in the smaller windows, by keys. From the first row's first key cell, Tab goes
// through every row (two key cells, the clear and the reset buttons; Toggle Menu and Accept
// (Menu) have no usable clear button) to the footer's Reset All: on the way the last row ("Tab
// Right (Menu)") came into view whole, above the list's end; every row's first key cell starts at
// one x; no name runs into it.
class ControlsTable : public ::testing::TestWithParam<const char*> {};

TEST_P(ControlsTable, TabShowsTheLastRowWholeAndTheRowsReadAsOneTable) {
    ProgramAtLauncher program(GetParam());
    ASSERT_TRUE(program.started) << program.output();
    Person& person = *program.person;
    const int width = person.width(), height = person.height();
    // The rows' column, between the profile's bar and the footer.
    const Area list{0, int(height * 0.24), width / 2, int(height * 0.83)};
    // The bottom right of the footer, where Reset All is.
    const Area reset_all{width * 3 / 4, int(height * 0.83), width, height};
    // The key cells are about 23 dp high: a column half of that is a cell's edge.
    const int least = height / 50;
    const int gap = 8 * height / 1080;
    person.keys({XK_Down, XK_Return});
    std::optional<Picture> page = program.until(shows_controls);
    ASSERT_TRUE(page) << "Controls did not show\n" << program.output();
    const std::vector<CellEdge> at_start = first_key_cells(*page, list, least);
    ASSERT_GE(at_start.size(), 8u) << "the rows' key cells were not found";

    // From the chosen tab, five stops before the first row's first key cell (the tab bar's and
    // the profile's); then 24 rows of four (two lack their clear button's), and Reset All.
    person.keys(std::vector<KeySym>(5 + 94, XK_Tab));
    const std::optional<Picture> end = program.until(
        [&](const Picture& p) { return focus_box(p, reset_all).has_value() && !focus_box(p, list); }, 30s);
    ASSERT_TRUE(end) << "Tab did not go through the rows to Reset All";

    const std::vector<CellEdge> cells = first_key_cells(*end, list, least);
    ASSERT_GE(cells.size(), 8u) << "the rows' key cells were not found";
    const CellEdge& last = cells.back();
    const int footer = footer_line(*end);
    ASSERT_GT(footer, last.bottom);
    // Below the last row's cells, in view: the row's own padding (8 dp), then the list's and the
    // page's down to the footer's line, about 26 dp in all; a list that brought only the focused
    // cell into view leaves the row's padding below its end.
    EXPECT_GE(footer - last.bottom, 26 * height / 1080) << "the last row is cut at the list's end";
    EXPECT_GE(last.bottom - last.top, cells.front().bottom - cells.front().top - 1) << "the last row's key cell is cut";
    for (const CellEdge& cell : cells) {
        SCOPED_TRACE("the row at y " + std::to_string(cell.top));
        EXPECT_NEAR(cell.x, last.x, 1) << "its first key cell starts elsewhere";
        // Where the names' column ends, the row's gap (8 dp) left of its first key cell: only the
        // page's background there (a wide key's picture may stand out of its cell into the gap),
        // so no name runs on into its row's cells.
        int letters = 0;
        for (int y = cell.top; y < cell.bottom; ++y) letters += !end->at(cell.x - gap, y).near(kPage, 10);
        EXPECT_EQ(letters, 0) << "a name runs into its first key cell";
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, ControlsTable, ::testing::Values("640x480", "768x576"),
                         [](const auto& info) { return std::string(info.param); });

// The text lines of the rows' column from the tab bar down: a choice's letters and its underline a
// few pixels below make one line.
std::vector<std::pair<int, int>> lines_of_rows(const Picture& p) {
    return text_lines_in(p, int(p.width * 0.05), int(p.width * 0.47), int(p.height * 0.15), int(p.height * 0.6), 4,
                         [](const Rgb& c) {
                             return std::max({c.r, c.g, c.b}) > 80;
                         });
}

// Graphics in the smaller windows, reached by keys: each of the first rows' choices reads on one
// line (a choice of two words, "Original 2x", broke between them at the least text size), so
// Resolution's row (a name's line, then its choices' line) is as tall as Window Mode's below it.
class GraphicsRows : public ::testing::TestWithParam<const char*> {};

TEST_P(GraphicsRows, EachChoiceReadsOnOneLine) {
    ProgramAtLauncher program(GetParam());
    ASSERT_TRUE(program.started) << program.output();
    Person& person = *program.person;
    person.keys({XK_Down, XK_Down, XK_Return});
    ASSERT_TRUE(program.until([](const Picture& p) { return p.shows_overlay(); })) << "the settings did not open";
    person.keys({XK_Right, XK_Right, XK_Return});
    // The Graphics tab's label in the focus's colour, its rows drawn.
    const auto graphics = [](const Picture& p) {
        int label = 0;
        for (int y = int(p.height * 0.06); y < int(p.height * 0.14); ++y)
            for (int x = int(p.width * 0.33); x < int(p.width * 0.52); ++x) label += focus_coloured(p.at(x, y));
        return label > 30 && lines_of_rows(p).size() >= 5;
    };
    ASSERT_TRUE(program.until(graphics)) << "Graphics did not show\n" << program.output();
    const auto same = [](const std::optional<Picture>& a, const std::optional<Picture>& b) {
        return a && b && same_pixels(a->pixels, b->pixels);
    };
    const std::optional<std::optional<Picture>> still =
        picture_once_still([&] { return person.picture(); }, same, 500ms, 15s);
    ASSERT_TRUE(still && *still && graphics(**still)) << "the page never rested";
    const std::vector<std::pair<int, int>> lines = lines_of_rows(**still);
    ASSERT_GE(lines.size(), 5u);
    const auto height = [&](std::size_t i) { return lines[i].second - lines[i].first; };
    EXPECT_NEAR(height(1), height(3), 3) << "Resolution's choices take more than a line: "
                                         << testing::PrintToString(lines);
    EXPECT_NEAR(lines[2].first - lines[0].first, lines[4].first - lines[2].first, 3)
        << "Resolution's row is taller than Window Mode's: " << testing::PrintToString(lines);
}

INSTANTIATE_TEST_SUITE_P(Pages, GraphicsRows, ::testing::Values("640x480", "768x576"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
