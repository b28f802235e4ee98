/*
 * Checks replay scripts from their text to their effect on a running game. The first tests parse
 * lines and whole texts, then a fixture loads real files and compares what is printed on standard
 * error. The last tests feed parsed scripts to t2::Replay and call apply with made-up times, so no
 * test waits for real time to pass. Replay counts its seconds from its first apply call, so the
 * tests make one call to start the clock before expecting an event. Effects are read back from the
 * pad variables, the emulated memory and a recording mouse sink.
 */
#include "replay.h"

#include "harness/rdram_fixture.h"
#include "harness/temp_folder.h"
#include "quarn/rdram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The script of a text that must have no malformed line.
t2::ReplayScript script_of(const std::string& text) {
    // The script is returned even when a line was malformed: EXPECT_TRUE marks the test failed but
    // does not stop it. The streamed errors.front() is evaluated only on that failure, so an empty
    // list is never read.
    t2::ReplayScript script;
    const std::vector<std::string> errors = t2::read_replay_script(text, "run.txt", script);
    EXPECT_TRUE(errors.empty()) << errors.front();
    return script;
}

// Builds a clock reading by hand, counted from the clock's epoch. Only differences between
// readings matter to Replay: at(10) followed by at(12) is 2 s into the script. The cast truncates
// to whole clock ticks.
Clock::time_point at(double seconds) {
    return Clock::time_point{} + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

TEST(ReplayScript, ParsesEachKindOfLine) {
    // Besides the kinds of event, the text mixes what separates them: tabs, runs of spaces, a
    // carriage return before the newline, blank lines, comments after an event and a last line
    // without a newline. The first comment holds "1.0 go nowhere", which would add a third go
    // event if comments were read.
    const t2::ReplayScript script = script_of("# a comment 1.0 go nowhere\n"
                                              "1.5 go level_03\n"
                                              "2 8000\n"
                                              "2.5 mouse 3 -4\n"
                                              "3 0010 0.5 -0.25\n"
                                              "4\t0x0020   0.75\r\n"
                                              "\n"
                                              "   \t\n"
                                              "  # an indented comment\n"
                                              "4.5 0xffff # a comment after an event\n"
                                              "5 go a_name_of_29_characters_xxxxx");
    // ASSERT rather than EXPECT, since the indexing below would run past the vector if an event
    // were missing.
    ASSERT_EQ(script.go.size(), 2u);
    EXPECT_EQ(script.go[0].time, 1.5);
    EXPECT_EQ(script.go[0].name, "level_03");
    // 29 characters is the longest name accepted; MalformedLines has one of 40 refused.
    EXPECT_EQ(script.go[1].name, "a_name_of_29_characters_xxxxx");

    ASSERT_EQ(script.mouse.size(), 1u);
    EXPECT_EQ(script.mouse[0].dx, 3.0f);
    EXPECT_EQ(script.mouse[0].dy, -4.0f);

    ASSERT_EQ(script.controller.size(), 4u);
    EXPECT_EQ(script.controller[0].time, 2.0);
    EXPECT_EQ(script.controller[0].buttons, 0x8000u);
    // The line "2 8000" names no stick position, so both axes become 0. With only x given, as in
    // "4 0x0020 0.75", y alone becomes 0.
    EXPECT_EQ(script.controller[0].x, 0.0f);
    EXPECT_EQ(script.controller[0].y, 0.0f);
    EXPECT_EQ(script.controller[1].x, 0.5f);
    EXPECT_EQ(script.controller[1].y, -0.25f);
    EXPECT_EQ(script.controller[2].buttons, 0x0020u);
    EXPECT_EQ(script.controller[2].x, 0.75f);
    EXPECT_EQ(script.controller[2].y, 0.0f);
    EXPECT_EQ(script.controller[3].buttons, 0xFFFFu);
}

TEST(ReplayScript, OnlyCommentsLeaveItEmpty) { EXPECT_TRUE(script_of("# one\n#two 1 go x\n").empty()); }

TEST(ReplayScript, ALongLineIsOneLine) {
    // The text after the 1000 x's looks like an event. A reader that cut long lines into pieces
    // would take "7 go far" as a line of its own and give two go events.
    const t2::ReplayScript script = script_of("#" + std::string(1000, 'x') + " 7 go far\n8 go near\n");
    ASSERT_EQ(script.go.size(), 1u);
    EXPECT_EQ(script.go[0].time, 8.0);
}

// Every malformed line is named with what was expected and what stood there; it adds nothing.
TEST(ReplayScript, MalformedLines) {
    const std::string buttons = "expected 'go', 'mouse' or controller buttons (hexadecimal from 0 to FFFF with a "
                                "leading digit, such as 8000 or 0x8000) after the time";
    const std::string time = "expected a time in seconds (a number, 0 or more) at the start of the line";
    struct Case {
        const char* line;
        std::string error;
    };
    // Buttons must start with a digit, so A000 is refused although it is valid hexadecimal, while
    // 0x8000 and 8000 both pass. 10000 is one above FFFF, and 0x has no digits after its prefix. A
    // number must use up its whole word: 1s, 80g0 and 0.5.5 are refused, not read up to the first
    // bad character.
    const Case cases[] = {
        {"3.0 face 1 2", buttons + ", found 'face'"}, // a word, not buttons 0xFACE
        {"3.0 A000", buttons + ", found 'A000'"},
        {"3.0 10000", buttons + ", found '10000'"},
        {"3.0 0x", buttons + ", found '0x'"},
        {"3.0 80g0", buttons + ", found '80g0'"},
        {"3.0 -1", buttons + ", found '-1'"},
        {"3.0", buttons + ", found the end of the line"},
        {"nonsense line", time + ", found 'nonsense'"},
        {"-1 8000", time + ", found '-1'"},
        {"1s 8000", time + ", found '1s'"},
        {"nan 8000", time + ", found 'nan'"},
        {"2 go", "expected a level name after 'go', found the end of the line"},
        {"2 go a_name_that_is_longer_than_29_characters",
         "expected a level name of at most 29 characters after 'go', found "
         "'a_name_that_is_longer_than_29_characters' (40 characters)"},
        {"2 go there again", "expected the end of the line after the level name, found 'again'"},
        {"2 mouse", "expected the motion's dx (a number) after 'mouse', found the end of the line"},
        {"2 mouse left 1", "expected the motion's dx (a number) after 'mouse', found 'left'"},
        {"2 mouse 1", "expected the motion's dy (a number) after its dx, found the end of the line"},
        {"2 mouse 1 2 3", "expected the end of the line after the motion's dy, found '3'"},
        {"2 8000 up", "expected the stick's x (a number) or the end of the line after the buttons, found 'up'"},
        {"2 8000 0.5 0.5.5", "expected the stick's y (a number) or the end of the line after its x, found '0.5.5'"},
        {"2 8000 0.5 0.5 1", "expected the end of the line after the stick's y, found '1'"},
        // What a message quotes stays on its line.
        {"2 \x1b[2J", buttons + ", found '\\x1B[2J'"},
        {"\x01 8000", time + ", found '\\x01'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh script for each case, so that the emptiness check below covers this line alone.
        // It matters for lines that go wrong late: "2 8000 0.5 0.5 1" has a valid time, buttons
        // and stick before its extra word, and must still add no event.
        t2::ReplayScript script;
        EXPECT_EQ(t2::parse_replay_line(c.line, script), c.error);
        EXPECT_TRUE(script.empty());
    }
}

TEST(ReplayScript, ErrorsNameTheFileAndLineAndTheGoodLinesStill) {
    t2::ReplayScript script;
    const std::vector<std::string> errors =
        t2::read_replay_script("# start\n1 8000\n3.0 face 1 2\n\n2 go\n4 mouse 1 1", "runs/a.txt", script);
    ASSERT_EQ(errors.size(), 2u);
    // rfind with position 0 can match only at the start, so a result of 0 means that the message
    // begins with this text.
    EXPECT_EQ(errors[0].rfind("runs/a.txt:3: expected 'go', 'mouse' or controller buttons", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1], "runs/a.txt:5: expected a level name after 'go', found the end of the line");
    EXPECT_EQ(script.controller.size(), 1u);
    EXPECT_EQ(script.mouse.size(), 1u);
}

class ReplayFile : public ::testing::Test {
protected:
    // Loads the file, giving what it printed on standard error.
    std::optional<t2::ReplayScript> load(const std::filesystem::path& path, std::string& printed) {
        // The capture must surround the load exactly: GetCapturedStderr ends it and hands over the
        // text, so the messages can be compared whole.
        testing::internal::CaptureStderr();
        std::optional<t2::ReplayScript> script = t2::load_replay_script(path);
        printed = testing::internal::GetCapturedStderr();
        return script;
    }
    // GoogleTest constructs the fixture anew for each test, so each has its own TempFolder.
    harness::TempFolder folder;
};

TEST_F(ReplayFile, AGoodFileGivesItsScriptSilently) {
    harness::write_text(folder / "run.txt", "1 go level_03\n2 8000\n");
    std::string printed;
    const std::optional<t2::ReplayScript> script = load(folder / "run.txt", printed);
    ASSERT_TRUE(script);
    EXPECT_EQ(script->go.size(), 1u);
    EXPECT_EQ(script->controller.size(), 1u);
    EXPECT_EQ(printed, "");
}

TEST_F(ReplayFile, RefusedFiles) {
    const std::string bad = (folder / "bad.txt").string();
    harness::write_text(folder / "bad.txt", "1 8000\n3.0 face 1 2\n2 go\n");
    const std::string missing = (folder / "missing.txt").string();
    struct Case {
        std::filesystem::path path;
        std::string printed;
    };
    // The printed text is compared whole, so an extra or reordered message fails too. For bad.txt
    // the two errors come in line order, then the summary with their count.
    const Case cases[] = {
        {folder / "missing.txt", "tovrin2: --input: can't open " + missing + ": No such file or directory\n"},
        {folder.path(), "tovrin2: --input: " + folder.path().string() + " is a folder, not a replay script\n"},
        {folder / "bad.txt",
         bad +
             ":2: expected 'go', 'mouse' or controller buttons (hexadecimal from 0 to FFFF with a leading digit, "
             "such as 8000 or 0x8000) after the time, found 'face'\n" +
             bad + ":3: expected a level name after 'go', found the end of the line\n" +
             "tovrin2: --input: 2 malformed lines in " + bad + "; the program does not start.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        std::string printed;
        EXPECT_FALSE(load(c.path, printed));
        EXPECT_EQ(printed, c.printed);
    }
}

// The starting values are neither zero nor used by a script here, so a write shows up even when it
// writes 0.
struct Pad {
    std::uint16_t buttons = 0x1234;
    float x = 0.1f, y = 0.2f;
};

class Replay : public harness::RdramTest {};

TEST_F(Replay, WithoutEventsDueTheInputStateIsUnchanged) {
    t2::Replay replay(script_of("2 8000\n"));
    Pad pad;
    // This first call starts the clock at 100 s, so the next one at 101.9 s is 1.9 s into the
    // script, just short of the event at 2 s. With no event due, the last argument comes back as
    // the result: false here, true below.
    EXPECT_FALSE(replay.apply(0, at(100), rdram, &pad.buttons, &pad.x, &pad.y, false));
    EXPECT_TRUE(replay.apply(0, at(101.9), rdram, &pad.buttons, &pad.x, &pad.y, true));
    EXPECT_EQ(pad.buttons, 0x1234);
    EXPECT_EQ(pad.x, 0.1f);
}

TEST_F(Replay, ControllerEventsOnControllerZeroTheLastDueWinning) {
    t2::Replay replay(script_of("2 8000\n"
                                "5 0001 0.5 0.5\n"
                                "3 4000 -1 0\n")); // file order, not time order
    Pad pad;
    replay.apply(0, at(10), rdram, &pad.buttons, &pad.x, &pad.y, false); // the clock starts
    // 12 - 10 = 2 s, exactly the time of the first event: an event is due at its own time, not
    // only after it. The result is true although the last argument is false.
    EXPECT_TRUE(replay.apply(0, at(12), rdram, &pad.buttons, &pad.x, &pad.y, false));
    EXPECT_EQ(pad.buttons, 0x8000);
    EXPECT_EQ(pad.x, 0.0f);
    EXPECT_EQ(pad.y, 0.0f);

    // At 6 s all three are due; the last in file order (3 s) wins.
    EXPECT_TRUE(replay.apply(0, at(16), rdram, &pad.buttons, &pad.x, &pad.y, false));
    EXPECT_EQ(pad.buttons, 0x4000);
    EXPECT_EQ(pad.x, -1.0f);

    // The script drives controller 0 only. Asked about controller 1 at the same moment, Replay
    // leaves the values alone and returns the last argument.
    Pad other;
    EXPECT_FALSE(replay.apply(1, at(16), rdram, &other.buttons, &other.x, &other.y, false));
    EXPECT_EQ(other.buttons, 0x1234);
    EXPECT_EQ(other.x, 0.1f);
}

TEST_F(Replay, GoEventWritesTheNameAndStateByteOnce) {
    // Four different bytes, so that the check after the event shows that only the lowest one
    // became 6 and its three neighbours in the word were kept.
    quarn::store_u32(rdram, 0x800E5D40u, 0x11223344u);
    // The loop runs one byte past the name field (<=). The 0xEE bytes show both that the rest of
    // the field is cleared and that the byte after it is not touched.
    for (std::uint32_t i = 0; i <= t2::go_name_size; ++i) quarn::store_u8(rdram, t2::go_name_address + i, 0xEE);
    t2::Replay replay(script_of("1.5 go level_03\n1.5 go level_04\n"));
    Pad pad;
    testing::internal::CaptureStderr();
    replay.apply(0, at(0), rdram, &pad.buttons, &pad.x, &pad.y, true);
    replay.apply(0, at(1.4), rdram, &pad.buttons, &pad.x, &pad.y, true);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800E5D40u), 0x11223344u);

    replay.apply(0, at(1.5), rdram, &pad.buttons, &pad.x, &pad.y, true);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800E5D40u), 0x11223306u);
    EXPECT_EQ(quarn::read_string(rdram, t2::go_name_address, 30), "level_03");
    // "level_03" takes bytes 0 to 7. The bytes from 8 on must all be zero, not just the first one
    // after the name, so no part of a longer earlier name stays behind.
    for (std::uint32_t i = 8; i < t2::go_name_size; ++i) EXPECT_EQ(quarn::load_u8(rdram, t2::go_name_address + i), 0);
    EXPECT_EQ(quarn::load_u8(rdram, t2::go_name_address + 30), 0xEE) << "the field is 30 bytes";

    // The second go event with the same time fires on the next call, and then none is left.
    quarn::store_u8(rdram, t2::engine_state_byte_address, 0);
    replay.apply(0, at(1.6), rdram, &pad.buttons, &pad.x, &pad.y, true);
    EXPECT_EQ(quarn::read_string(rdram, t2::go_name_address, 30), "level_04");
    EXPECT_EQ(quarn::load_u8(rdram, t2::engine_state_byte_address), 6);
    // Cleared again so that a third firing would show as a 6 at 9 s.
    quarn::store_u8(rdram, t2::engine_state_byte_address, 0);
    replay.apply(0, at(9), rdram, &pad.buttons, &pad.x, &pad.y, true);
    EXPECT_EQ(quarn::load_u8(rdram, t2::engine_state_byte_address), 0);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("--input: go level_03 at 1.5 s\n"), std::string::npos) << printed;
    // The message gives the time of the call that fired the event, 1.6 s, not the 1.5 s written in
    // the script.
    EXPECT_NE(printed.find("--input: go level_04 at 1.6 s\n"), std::string::npos) << printed;
}

// The sink is a plain function with no object to record into, so the motions go to a global. It
// outlives a single Replay, and must be cleared before each sequence of calls.
std::vector<std::pair<float, float>> g_mouse;
void record_mouse(float dx, float dy) { g_mouse.emplace_back(dx, dy); }

TEST_F(Replay, TheLatestDueMouseEventRepeatsEveryCall) {
    g_mouse.clear();
    t2::Replay replay(script_of("1 mouse 2 3\n2 mouse 0 0\n0.5 mouse -1 1\n"));
    replay.set_mouse_sink(&record_mouse);
    Pad pad;
    replay.apply(0, at(0), rdram, &pad.buttons, &pad.x, &pad.y, true);   // none due
    replay.apply(0, at(0.7), rdram, &pad.buttons, &pad.x, &pad.y, true); // last in file order due: -1, 1
    replay.apply(0, at(1.2), rdram, &pad.buttons, &pad.x, &pad.y, true); // 2, 3 and -1, 1 due: -1, 1
    replay.apply(0, at(2.5), rdram, &pad.buttons, &pad.x, &pad.y, true); // still -1, 1 (last in file order)
    // Four calls but three motions, since nothing is due at 0 s. The event written last is due
    // from 0.5 s on, so it hides both events above it, the 0 0 at 2 s included.
    const std::vector<std::pair<float, float>> expected = {{-1, 1}, {-1, 1}, {-1, 1}};
    EXPECT_EQ(g_mouse, expected);

    g_mouse.clear();
    // Here file order and time order agree, so the later event replaces the earlier: 2, 3 is sent
    // at 1.5 s, and at 2.5 s the zero motion takes over and the sink is not called. This is how a
    // script stops a motion that would otherwise repeat on each call.
    t2::Replay stop(script_of("1 mouse 2 3\n2 mouse 0 0\n"));
    stop.set_mouse_sink(&record_mouse);
    stop.apply(0, at(0), rdram, &pad.buttons, &pad.x, &pad.y, true);
    stop.apply(0, at(1.5), rdram, &pad.buttons, &pad.x, &pad.y, true);
    stop.apply(0, at(2.5), rdram, &pad.buttons, &pad.x, &pad.y, true); // zero motion adds nothing
    EXPECT_EQ(g_mouse, (std::vector<std::pair<float, float>>{{2, 3}}));
}

} // namespace
