#include "replay.h"

#include "harness/rdram_fixture.h"
#include "quarn/rdram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

t2::ReplayScript script_of(const std::string& text) {
    std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    t2::ReplayScript script;
    t2::read_replay_script(file, script);
    std::fclose(file);
    return script;
}

Clock::time_point at(double seconds) {
    return Clock::time_point{} + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

TEST(ReplayScript, ParsesEachKindOfLine) {
    const t2::ReplayScript script = script_of("# a comment 1.0 go nowhere\n"
                                              "1.5 go level_03\n"
                                              "2 8000\n"
                                              "2.5 mouse 3 -4\n"
                                              "3 0010 0.5 -0.25\n"
                                              "4 0020 0.75\n"
                                              "nonsense line\n"
                                              "5 go a_name_that_is_longer_than_29_characters\n");
    ASSERT_EQ(script.go.size(), 2u);
    EXPECT_EQ(script.go[0].time, 1.5);
    EXPECT_EQ(script.go[0].name, "level_03");
    EXPECT_EQ(script.go[1].name.size(), 29u);

    ASSERT_EQ(script.mouse.size(), 1u);
    EXPECT_EQ(script.mouse[0].dx, 3.0f);
    EXPECT_EQ(script.mouse[0].dy, -4.0f);

    ASSERT_EQ(script.controller.size(), 3u);
    EXPECT_EQ(script.controller[0].time, 2.0);
    EXPECT_EQ(script.controller[0].buttons, 0x8000u);
    EXPECT_EQ(script.controller[0].x, 0.0f);
    EXPECT_EQ(script.controller[0].y, 0.0f);
    EXPECT_EQ(script.controller[1].x, 0.5f);
    EXPECT_EQ(script.controller[1].y, -0.25f);
    EXPECT_EQ(script.controller[2].x, 0.75f);
    EXPECT_EQ(script.controller[2].y, 0.0f);
}

TEST(ReplayScript, OnlyCommentsLeaveItEmpty) { EXPECT_TRUE(script_of("# one\n#two 1 go x\n").empty()); }

TEST(ReplayScript, ALongLineIsParsedInPieces) {
    // 255 characters fill the first piece; what follows is a line of its own.
    const std::string text = "#" + std::string(254, 'x') + "7 go far\n";
    const t2::ReplayScript script = script_of(text);
    ASSERT_EQ(script.go.size(), 1u);
    EXPECT_EQ(script.go[0].time, 7.0);
}

struct Pad {
    std::uint16_t buttons = 0x1234;
    float x = 0.1f, y = 0.2f;
};

class Replay : public harness::RdramTest {};

TEST_F(Replay, WithoutEventsDueTheInputStateIsUnchanged) {
    t2::Replay replay(script_of("2 8000\n"));
    Pad pad;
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
    EXPECT_TRUE(replay.apply(0, at(12), rdram, &pad.buttons, &pad.x, &pad.y, false));
    EXPECT_EQ(pad.buttons, 0x8000);
    EXPECT_EQ(pad.x, 0.0f);
    EXPECT_EQ(pad.y, 0.0f);

    // At 6 s all three are due; the last in file order (3 s) wins.
    EXPECT_TRUE(replay.apply(0, at(16), rdram, &pad.buttons, &pad.x, &pad.y, false));
    EXPECT_EQ(pad.buttons, 0x4000);
    EXPECT_EQ(pad.x, -1.0f);

    Pad other;
    EXPECT_FALSE(replay.apply(1, at(16), rdram, &other.buttons, &other.x, &other.y, false));
    EXPECT_EQ(other.buttons, 0x1234);
    EXPECT_EQ(other.x, 0.1f);
}

TEST_F(Replay, GoEventWritesTheNameAndStateByteOnce) {
    quarn::store_u32(rdram, 0x800E5D40u, 0x11223344u);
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
    for (std::uint32_t i = 8; i < t2::go_name_size; ++i) EXPECT_EQ(quarn::load_u8(rdram, t2::go_name_address + i), 0);
    EXPECT_EQ(quarn::load_u8(rdram, t2::go_name_address + 30), 0xEE) << "the field is 30 bytes";

    // The second go event with the same time fires on the next call, and then none is left.
    quarn::store_u8(rdram, t2::engine_state_byte_address, 0);
    replay.apply(0, at(1.6), rdram, &pad.buttons, &pad.x, &pad.y, true);
    EXPECT_EQ(quarn::read_string(rdram, t2::go_name_address, 30), "level_04");
    EXPECT_EQ(quarn::load_u8(rdram, t2::engine_state_byte_address), 6);
    quarn::store_u8(rdram, t2::engine_state_byte_address, 0);
    replay.apply(0, at(9), rdram, &pad.buttons, &pad.x, &pad.y, true);
    EXPECT_EQ(quarn::load_u8(rdram, t2::engine_state_byte_address), 0);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("--input: go level_03 at 1.5 s\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("--input: go level_04 at 1.6 s\n"), std::string::npos) << printed;
}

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
    const std::vector<std::pair<float, float>> expected = {{-1, 1}, {-1, 1}, {-1, 1}};
    EXPECT_EQ(g_mouse, expected);

    g_mouse.clear();
    t2::Replay stop(script_of("1 mouse 2 3\n2 mouse 0 0\n"));
    stop.set_mouse_sink(&record_mouse);
    stop.apply(0, at(0), rdram, &pad.buttons, &pad.x, &pad.y, true);
    stop.apply(0, at(1.5), rdram, &pad.buttons, &pad.x, &pad.y, true);
    stop.apply(0, at(2.5), rdram, &pad.buttons, &pad.x, &pad.y, true); // zero motion adds nothing
    EXPECT_EQ(g_mouse, (std::vector<std::pair<float, float>>{{2, 3}}));
}

} // namespace
