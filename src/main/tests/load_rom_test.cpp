// Load ROM as a person meets it under a virtual X display: a chosen file the game cannot take is
// refused in a prompt whose words say what was wanted and what the file is, and the terminal says
// the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/keysym.h>
#include "menu_person.h"

namespace {

using namespace std::chrono_literals;
using namespace t2_test;

// The prompt's window, opaque in the theme's colour over the dimmed launcher, and the rule over its
// button row.
const Rgb prompt_window = [] {
    const quarnui::ThemeRGBA& w = *quarnui::get_theme_color(quarnui::ThemeColor::ModalOverlay);
    return Rgb{w.r, w.g, w.b};
}();
const Rgb prompt_rule = over(quarnui::ThemeColor::BorderSoft, quarnui::ThemeColor::ModalOverlay);

// The text of the prompt's window above its button row, as blocks of rows: each block's top and
// bottom row. The window is the widest band of its colour; its text is ink there, and the rule over
// the button row ends it. The title stands apart from the box text below it; the box text's lines
// sit close enough to make one block.
std::vector<std::pair<int, int>> prompt_text_blocks(const Picture& picture) {
    std::vector<std::pair<int, int>> blocks;
    const std::vector<Band> bands = bands_of(picture, prompt_window, 200);
    if (bands.empty()) return blocks;
    const Band box = *std::max_element(
        bands.begin(), bands.end(), [](const Band& a, const Band& b) { return a.right - a.left < b.right - b.left; });
    const int left = box.left + 8, right = box.right - 8;
    for (int y = box.top + 4; y < box.bottom; ++y) {
        int ink = 0, rule = 0;
        for (int x = left; x < right; ++x) {
            const Rgb c = picture.at(x, y);
            ink += !c.near(prompt_window, 40);
            rule += c.near(prompt_rule, 6);
        }
        if (rule > (right - left) * 3 / 5) return blocks;
        if (ink == 0) continue;
        if (!blocks.empty() && y - blocks.back().second <= 2) {
            blocks.back().second = y;
        } else {
            blocks.push_back({y, y});
        }
    }
    return {}; // no button row: no whole prompt
}

// The height in rows of the box text: every block below the title.
int box_text_height(const std::vector<std::pair<int, int>>& blocks) {
    return blocks.size() < 2 ? 0 : blocks.back().second - blocks[1].first + 1;
}

// The program at its launcher with an empty data folder (the first option is "Load ROM"), in a
// 960 x 720 window of a private display. The file dialog is a stand-in "zenity" first on the search
// path (a person's chooser would need a person): it answers at once with the path the test wrote
// for it.
class LoadRomWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        display = std::make_unique<VirtualDisplay>(folder, "1280x800x24");
        ASSERT_TRUE(display->ok()) << harness::read_text(folder / "xvfb-err.txt").value_or("");
        const std::filesystem::path bin = folder / "bin";
        write_stand_in_dialog(bin, "#!/bin/sh\ncat '" + answer_file().string() + "'\n");
        const std::vector<std::string> env = display_environment(*display, folder, bin);
        person = std::make_unique<Person>(display->name());
        ASSERT_TRUE(person->ok());
        // The pointer rests outside the window, so the keys alone drive the launcher.
        person->point_at_screen(0, 0);
        pid = spawn({T2_PROGRAM_PATH, "--window", "960x720"}, env, folder / "out.txt", folder / "err.txt");
        ASSERT_TRUE(pid.running());
        ASSERT_TRUE(wait_for_text(folder / "out.txt", waiting_line, 60s)) << out() << err();
        ASSERT_TRUE(person->find_window(10s)) << "no window titled " << window_title;
        ASSERT_TRUE(launcher_on_load_rom()) << "the launcher with Load ROM highlighted was not seen\n"
                                            << out() << err();
    }
    void TearDown() override {
        pid.stop();
        person.reset();
    }

    // The launcher with nothing over it and one option highlighted: Load ROM, where the keys start.
    bool launcher_on_load_rom() {
        return person
            ->picture_until([](const Picture& p) { return p.shows_launcher() && bands_of(p, highlight).size() == 1; })
            .has_value();
    }
    // Load ROM (the option the launcher rests on) with `chosen` picked in the dialog, and the text
    // blocks of the prompt it opens once they have held still for half a second (a frame read back
    // while the prompt is being laid out and drawn is not taken); none without a prompt.
    std::vector<std::pair<int, int>> choose(const std::filesystem::path& chosen) {
        harness::write_text(answer_file(), chosen.string() + "\n");
        person->keys({XK_Return});
        return prompt_blocks();
    }
    // The same for a file dropped on the window.
    std::vector<std::pair<int, int>> drop(const std::filesystem::path& dropped) {
        if (!person->drop({dropped})) return {};
        return prompt_blocks();
    }
    std::vector<std::pair<int, int>> prompt_blocks() {
        if (!person->picture_until([](const Picture& p) { return prompt_text_blocks(p).size() >= 2; }, 30s)) return {};
        const auto still = picture_once_still(
            [&] {
                const std::optional<Picture> p = person->picture();
                return p ? prompt_text_blocks(*p) : std::vector<std::pair<int, int>>{};
            },
            [](const auto& a, const auto& b) { return a == b; }, 500ms, 15s);
        return still.value_or(std::vector<std::pair<int, int>>{});
    }
    // Answers the prompt with Escape, as its only button would: the launcher is back on Load ROM.
    void close_prompt() {
        person->keys({XK_Escape});
        ASSERT_TRUE(launcher_on_load_rom()) << "the prompt did not close onto the launcher\n" << err();
    }
    std::filesystem::path answer_file() const { return folder / "answer.txt"; }
    std::filesystem::path stored() const { return folder / "Tovrin2Quarniled" / "tovrin2.n64.us.1.0.z64"; }
    std::string out() const { return harness::read_text(folder / "out.txt").value_or(""); }
    std::string err() const { return harness::read_text(folder / "err.txt").value_or(""); }

    harness::TempFolder folder;
    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<Person> person;
    harness::OwnedProcess pid;
};

// The first `size` bytes of a cartridge image in the console's order: the header's mark, its title
// at 0x20, its country at 0x3E and version at 0x3F, and zeros for the rest.
std::string header_image(const std::string& title, char country, char version, std::size_t size = 0x1000) {
    std::string image(size, '\0');
    image.replace(0, 4, "\x80\x37\x12\x40");
    image.replace(0x20, title.size(), title);
    image[0x3E] = country;
    image[0x3F] = version;
    return image;
}

// A zip archive's first local header, for a member of that name, as a zip of an image begins.
std::string zip_start(const std::string& member) {
    std::string bytes = std::string("PK\x03\x04\x14", 5) + std::string(21, '\0');
    bytes += static_cast<char>(member.size());
    bytes += std::string(3, '\0');
    return bytes + member + std::string(512, 'Z');
}

const std::string wanted = "Wanted: Tovrin 2: Skelmoor, the North American version 1.0 (title 'Tovrin 2', "
                           "country 'E', version 0";

// Chosen files the game cannot take: each is refused in the prompt, whose box text stands with a
// line below it saying what was wanted and what the file is, and the terminal says the same in a
// line naming the file; none is stored. Among them an empty file (it opened: it is said to be
// empty), a zip archive (the image must be taken out of it) and a megabyte whose header names the
// game, which the game's start could not use (too small for its boot code). In pixels: the box
// text stands at least a line taller than the one line of a prompt that says no more (a dropped
// note's).
TEST_F(LoadRomWindowTest, ARefusedChoiceSaysWhatWasWantedAndWhatTheFileIs) {
    const std::filesystem::path note = folder / "a.txt";
    harness::write_text(note, "a note");
    const std::vector<std::pair<int, int>> one_line = drop(note);
    const int line_height = box_text_height(one_line);
    ASSERT_GT(line_height, 5) << "no prompt for a dropped note: " << testing::PrintToString(one_line) << "\n"
                              << out() << err();
    ASSERT_NO_FATAL_FAILURE(close_prompt());

    struct Case {
        const char* what;
        std::string file_name;
        std::string bytes;
        std::string names;
    };
    const Case cases[] = {
        {"another game's image", "another game.z64", header_image("ANOTHER GAME", 'E', 0),
         "; the chosen file's header names title 'ANOTHER GAME', country 'E', version 0"},
        {"a file that is no image", "notes.z64", std::string(4096, 'x'),
         "; the chosen file has no cartridge header (it starts as no image does)."},
        {"an empty file", "empty.z64", "", "; the chosen file is empty (0 bytes)."},
        {"a zip of the image", "tovrin2.zip", zip_start("Tovrin 2 (USA).z64"),
         "; the chosen file is a zip archive, not a cartridge image: take the image out of it (it holds Tovrin 2 "
         "(USA).z64) and choose that file."},
        {"a megabyte with the game's header", "short dump.z64", header_image("Tovrin 2", 'E', 0, 1 << 20),
         "; the chosen file's header names title 'Tovrin 2', country 'E', version 0, but it is 1048576 bytes (1.0 "
         "MiB), too small to hold the game's boot code (1052672 bytes at least)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path chosen = folder / c.file_name;
        harness::write_text(chosen, c.bytes);
        const std::vector<std::pair<int, int>> refused = choose(chosen);

        const std::string said = "The chosen ROM " + chosen.string() + " is not taken. " + wanted;
        ASSERT_TRUE(wait_for_text(folder / "out.txt", said, 30s)) << "no line on the terminal\n" << out() << err();
        const std::string text = out();
        const std::size_t from = text.find(said);
        const std::string line = text.substr(from, text.find('\n', from) - from);
        EXPECT_NE(line.find(c.names), std::string::npos) << line;

        EXPECT_GE(box_text_height(refused), line_height * 9 / 5)
            << "the box text alone, without the line below it; the prompt's text blocks "
            << testing::PrintToString(refused) << ", one line is " << line_height << " rows high";
        ASSERT_NO_FATAL_FAILURE(close_prompt());
        EXPECT_FALSE(std::filesystem::exists(stored())) << "the refused file was stored";
    }
}

// The peak of the process's resident memory (VmHWM), in bytes; none when it cannot be read.
std::optional<std::uint64_t> peak_memory(pid_t pid) {
    const std::string status = harness::read_text("/proc/" + std::to_string(pid) + "/status").value_or("");
    const std::size_t at = status.find("VmHWM:");
    if (at == std::string::npos) return std::nullopt;
    return std::stoull(status.substr(at + 6)) * 1024;
}

// A file of 5 GiB whose first bytes are the game's header (a hole of zeros after them, which costs
// no disk): refused by its size, which the prompt and the terminal name, without being read: the
// program's memory stays near where it was (reading it would take it past 5 GB).
TEST_F(LoadRomWindowTest, AFileLargerThanAnyImageIsRefusedByItsSizeUnread) {
    const std::filesystem::path chosen = folder / "huge.z64";
    harness::write_text(chosen, header_image("Tovrin 2", 'E', 0));
    std::filesystem::resize_file(chosen, 5ull << 30);
    const std::optional<std::uint64_t> before = peak_memory(pid.pid());
    ASSERT_TRUE(before);

    const std::vector<std::pair<int, int>> refused = choose(chosen);
    EXPECT_GE(refused.size(), 2u) << "no prompt";
    const std::string said = "The chosen ROM " + chosen.string() + " is not taken. " + wanted +
                             "); the chosen file is 5368709120 bytes (5.0 GiB), larger than any cartridge image (64 "
                             "MiB at most).\n";
    EXPECT_TRUE(wait_for_text(folder / "out.txt", said, 30s)) << out() << err();
    const std::optional<std::uint64_t> after = peak_memory(pid.pid());
    ASSERT_TRUE(after);
    EXPECT_LT(*after, *before + (64ull << 20))
        << "the program's memory went from " << *before << " to " << *after << " bytes at its peak: the file was read";
    ASSERT_NO_FATAL_FAILURE(close_prompt());
    EXPECT_FALSE(std::filesystem::exists(stored()));
}
} // namespace
