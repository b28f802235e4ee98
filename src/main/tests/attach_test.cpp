/*
 * Checks that attaching the port's hooks fills the whole hook record, and that a call made through
 * quarniled::port then reaches its patch. The first test reads the record as plain addresses and
 * looks for zeros. The second runs a table of cases, each of them twice: with an empty record,
 * where the case's mark must be missing, and with the hooks attached, where it must show. The
 * fixture's helpers build the scenes in emulated memory, and its state is cleared before each run.
 */
#include "hooks/attach.h"
#include "hooks/fatal_stop.h"
#include "hooks/game_routines.h"
#include "hooks/mouse_camera.h"
#include "hooks/seams.h"
#include "hooks/widescreen.h"
#include "hooks_fixture.h"
#include "error_messages.h"
#include "kalvane/error_handling.h"
#include "kalvane/message_queue.h"
#include "kalvane/vi.h"
#include "quarn/rom.h"
#include "quarniled/globals.h"
#include "quarniled/port_hooks.h"
#include "quarnui/ui_state.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace quarniled::globals;

namespace {

// Every slot of the record, whatever its signature, as an address.
constexpr std::size_t slot_count = sizeof(quarniled::PortHooks) / sizeof(void (*)());
// The division above rounds down, so multiplying back shows whether the record is a whole number
// of slots, which the copy below relies on.
static_assert(sizeof(quarniled::PortHooks) == slot_count * sizeof(void (*)()), "the record holds only slots");
// The slots have different function types, so their bytes are copied instead of being read through
// one pointer type. An empty slot comes out as 0.
std::array<std::uintptr_t, slot_count> slots(const quarniled::PortHooks& hooks) {
    std::array<std::uintptr_t, slot_count> out;
    std::memcpy(out.data(), &hooks, sizeof hooks);
    return out;
}

// At start the program fills every hook slot of the game code, a slot added later included.
TEST(AttachGameHooks, FillsEverySlot) {
    // The record is shared by the whole process. The earlier one is put back before the checks, so
    // a failure here leaves nothing attached for other tests.
    const quarniled::PortHooks before = quarniled::port_hooks();
    t2::attach_game_hooks();
    const quarniled::PortHooks attached = quarniled::port_hooks();
    quarniled::set_port_hooks(before);

    const auto filled = slots(attached);
    for (std::size_t i = 0; i < slot_count; ++i) EXPECT_NE(filled[i], 0u) << "slot " << i << " is empty";
}

// Catches error reports and message boxes in vectors, so that a case can check them, and offers
// helpers that set up a wide screen, a sprite or a recorded HUD entry. The addresses below keep
// the records, the two command lists and the queue apart in emulated memory.
class AttachedHooks : public t2_test::HooksTest {
protected:
    static constexpr std::uint32_t screen_record = 0x80200000u;
    static constexpr std::uint32_t sprite_record = 0x80200100u;
    static constexpr std::uint32_t display_list = 0x80300000u;
    static constexpr std::uint32_t secondary_list = 0x80310000u;
    static constexpr std::uint32_t frame_counter = 0x800C8C3Cu;
    static constexpr std::uint32_t message_queue = 0x80260000u;
    static constexpr std::uint32_t frame_buffer = 0x80100000u;

    AttachedHooks() {
        kalvane::set_error_callback([this](const std::string& text) { reports.push_back(text); });
        quarnui::set_message_sink([this](const std::string& text) { boxes.push_back(text); });
    }
    ~AttachedHooks() override {
        // Both callbacks hold a pointer to this object, so they are removed before its vectors are
        // destroyed.
        quarnui::set_message_sink(nullptr);
        kalvane::set_error_callback(nullptr);
        t2::reset_stop();
        // Drops the cartridge that the unpack_rom_table case loads.
        quarn::set_loaded_rom({});
    }

    // Between the run without the hooks and the run with them: no hook state, report or stop
    // carries over from one to the other.
    void forget() {
        reset();
        t2::reset_stop();
        set_aspect(t2_test::aspect_original);
        reports.clear();
        boxes.clear();
    }

    // A 16:9 picture of a 300 x 240 screen.
    void wide_screen() {
        set_aspect(t2_test::aspect_16_9);
        set_screen(300, 240);
        quarn::store_u32(rdram, screen_record + 0x1C, 300);
        quarn::store_u32(rdram, screen_record + 0x14, 240);
    }
    // The start of a HUD pass on it, by the patch itself.
    void wide_hud_pass() {
        wide_screen();
        t2::patch_get_aspect_factor();
    }
    // A sprite in percent of the screen: 12 quarter pixels a percent across, 9.6 down.
    void sprite(float x0, float y0, float x1, float y1) {
        // 300 pixels are 1200 quarter pixels, so a percent is 12; 240 are 960, so a percent is
        // 9.6. A sprite at (10, 5, 30, 20) is stored as 120, 48, 360 and 192. Rounding absorbs the
        // inexact 9.6.
        const float corners[4] = {x0 * 12.0f, y0 * 9.6f, x1 * 12.0f, y1 * 9.6f};
        for (std::uint32_t i = 0; i < 4; ++i)
            quarn::store_u32(rdram, sprite_record + 4 * i, static_cast<std::uint32_t>(std::lround(corners[i])));
    }
    // The patch's answer for the current sprite: true when it wrote an edge anchor before it.
    bool sprite_anchored() {
        // The patch returns the address where the next command goes, so an unchanged address means
        // that nothing was written.
        return t2::patch_record_rectangle(rdram, display_list, sprite_record, screen_record) != display_list;
    }
    // An overlay entry at the top left (x0, x1 and y1 in percent), which anchors its sprites there.
    std::uint32_t top_left_overlay_entry() {
        constexpr std::uint32_t entry = 0x800EF6BCu;
        quarn::store_f32(rdram, entry, 10.0f);
        quarn::store_f32(rdram, entry + 8, 30.0f);
        quarn::store_f32(rdram, entry + 12, 20.0f);
        return entry;
    }
    // A top-left sprite recorded in the pass, then the start of a label group, by the patches.
    void recorded_sprite() {
        sprite(10, 5, 30, 20);
        // The address after the anchor is handed on, so the pending command goes behind it and not
        // over it.
        t2::patch_insert_pending_command(rdram,
                                         t2::patch_record_rectangle(rdram, display_list, sprite_record, screen_record));
        // Gives the label group's list a known start; the bounds cases measure how far this
        // pointer moves.
        quarn::store_u32(rdram, secondary_pointer, secondary_list);
    }

    // The level load's wait with the buffer on screen: true when it took the first message of
    // the retrace and went on waiting until the frames moved on.
    bool waits_while_on_screen() {
        // The message storage lies 0x40 bytes after the queue's own record and holds 8 messages.
        kalvane::osCreateMesgQueue(rdram, message_queue, message_queue + 0x40, 8);
        kalvane::ViRegisters registers{};
        // Both calls come before the thread starts, so the buffer is already on screen when the
        // wait first looks.
        kalvane::video_interface().swap_buffer(frame_buffer);
        kalvane::video_interface().latch_and_flip(registers);
        // The wait runs on its own thread because it blocks. The lambda refers to this object's
        // members, so the thread must end before the function returns.
        auto waiting =
            std::async(std::launch::async, [&] { quarniled::port::wait_for_framebuffer(rdram, frame_buffer); });
        kalvane::enqueue_external_message(message_queue, 1, false, kalvane::MessageSource::vi);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        const auto returned = [&] { return waiting.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
        // The word at offset 8 is the queue's count of messages. The loop ends when it reaches 1,
        // when the wait has returned, or after ten seconds. Only the first of these, with the wait
        // still running, counts as having waited; an empty slot returns at once and gives false.
        while (quarn::load_u32(rdram, message_queue + 8) < 1 && !returned() &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        const bool waited = quarn::load_u32(rdram, message_queue + 8) == 1 && !returned();
        // Released whatever happened, so that a failing case fails instead of hanging.
        quarn::store_u32(rdram, frame_counter, quarn::load_u32(rdram, frame_counter) + 3);
        // The counter is moved before this message is sent, so a wait that wakes on it finds the
        // frames already advanced.
        kalvane::enqueue_external_message(message_queue, 2, false, kalvane::MessageSource::vi);
        waiting.wait();
        // Takes in whatever is still pending outside the queue, so it does not turn up in a later
        // case.
        kalvane::dequeue_external_messages(rdram);
        return waited;
    }

    std::vector<std::string> reports, boxes;
};

// A call as the game code makes it (through quarniled::port) reaches the port's patch once the
// hooks are attached: each case's mark is missing while the slots are empty and there after.
// Where a slot only changes the patches' own state, the next patch called directly shows it.
TEST_F(AttachedHooks, AGameCallReachesItsPatch) {
    constexpr std::uint32_t table = 0x80250000u, table_pointer = 0x801013B0u;
    constexpr std::uint32_t positions = 0x800E53B8u;
    constexpr std::uint32_t rectangle = 0x80200200u, command = 0x80300400u;
    struct Case {
        const char* hook;
        std::function<bool()> call_and_check;
    };
    // Each function sets up its own scene, makes one call through quarniled::port and returns
    // whether the mark is there. A mark must be false without the hook: one that holds anyway
    // fails the empty run. Steps that only prepare the scene call the patches directly, so they
    // work in both runs and the result depends on the tested slot alone.
    const Case cases[] = {
        {"report_game_check: the failed check is reported before the stop",
         [&] {
             quarniled::port::report_game_check(rdram, nullptr);
             // The count is tested first, since without the hook there is no report to index.
             return reports.size() == 1 && reports[0].find("Check: (unknown)\n") != std::string::npos;
         }},
        {"fix_degenerate_ranges: an empty fog range is mended",
         [&] {
             // Both ends of the range are 5, so its length is 0; the patch moves the upper end to
             // 6.
             quarn::set_fpr_f32(&ctx, 20, 5.0f);
             quarn::set_fpr_f32(&ctx, 22, 5.0f);
             quarniled::port::fix_degenerate_ranges(rdram, &ctx);
             return quarn::fpr_f32(&ctx, 22) == 6.0f;
         }},
        {"get_aspect_factor: the HUD pass on a wide picture anchors a top-left sprite",
         [&] {
             wide_screen();
             quarniled::port::start_hud_pass();
             sprite(10, 5, 30, 20);
             return sprite_anchored();
         }},
        {"set_hud_anchor: the overlay entry decides the side of a sprite in the middle",
         [&] {
             // A sprite from 40 to 60 percent gets no anchor by its own position, as the next case
             // shows, so a prefix here can only come from the overlay entry.
             wide_hud_pass();
             quarniled::port::set_hud_anchor(top_left_overlay_entry());
             sprite(40, 40, 60, 60);
             return sprite_anchored();
         }},
        {"clear_hud_anchor: a sprite in the middle is left alone again",
         [&] {
             // The anchor is set by the patch itself, so with an empty slot it stays in force and
             // the sprite is still anchored.
             wide_hud_pass();
             t2::patch_set_hud_anchor(top_left_overlay_entry());
             quarniled::port::clear_hud_anchor();
             sprite(40, 40, 60, 60);
             return !sprite_anchored();
         }},
        {"clear_hud_recording: a top-left sprite after the anchored entries is left alone",
         [&] {
             wide_hud_pass();
             quarniled::port::clear_hud_recording();
             sprite(10, 5, 30, 20);
             return !sprite_anchored();
         }},
        {"reset_widescreen_state: after the pass a label group finds nothing recorded",
         [&] {
             // Recorded state would make begin_bounds move the pointer by 48 bytes; a pointer
             // still at the list's start shows that the reset emptied it.
             wide_hud_pass();
             recorded_sprite();
             quarniled::port::reset_widescreen_state();
             t2::patch_begin_bounds(rdram);
             return quarn::load_u32(rdram, secondary_pointer) == secondary_list;
         }},
        {"record_rectangle: a top-left sprite gets its anchor prefix",
         [&] {
             wide_hud_pass();
             sprite(10, 5, 30, 20);
             // The prefix takes 48 bytes, six commands of 8 bytes each. The test of the first word
             // shows that it was written and not just skipped over.
             return quarniled::port::record_rectangle(rdram, display_list, sprite_record, screen_record) ==
                        display_list + 48 &&
                    quarn::load_u32(rdram, display_list) != 0;
         }},
        {"insert_pending_command: the anchor's reset follows the sprite",
         [&] {
             wide_hud_pass();
             sprite(10, 5, 30, 20);
             const std::uint32_t after = t2::patch_record_rectangle(rdram, display_list, sprite_record, screen_record);
             // The reset takes 24 bytes, three commands; with no hook the address comes back
             // unmoved.
             return quarniled::port::insert_pending_command(rdram, after) == after + 24;
         }},
        {"widen_texture_rectangle: a rectangle wholly off the wide screen is dropped",
         [&] {
             wide_hud_pass();
             // The rectangle runs from -2000 to -1000 quarter pixels, that is -500 to -250 pixels.
             // At 16:9 a screen 240 high is about 427 wide, some 63 more on each side than 300, so
             // even the right edge is far outside.
             quarn::store_u32(rdram, rectangle, static_cast<std::uint32_t>(-2000));
             quarn::store_u32(rdram, rectangle + 4, 0);
             quarn::store_u32(rdram, rectangle + 8, static_cast<std::uint32_t>(-1000));
             quarn::store_u32(rdram, rectangle + 12, 100);
             quarn::set_gpr_u32(&ctx, reg::a0, display_list);
             quarn::set_gpr_u32(&ctx, reg::a1, rectangle);
             quarn::set_gpr_u32(&ctx, reg::a3, screen_record);
             // Cleared first, so that finding the list's address there afterwards is the patch's
             // doing.
             quarn::set_gpr_u32(&ctx, reg::v0, 0);
             return quarniled::port::widen_texture_rectangle(rdram, &ctx) &&
                    quarn::gpr_u32(&ctx, reg::v0) == display_list;
         }},
        {"begin_bounds: a label group takes its slot for an anchor",
         [&] {
             wide_hud_pass();
             recorded_sprite();
             quarniled::port::begin_bounds(rdram);
             return quarn::load_u32(rdram, secondary_pointer) == secondary_list + 48;
         }},
        {"end_bounds: a label group over the recorded sprite follows it, reset and all",
         [&] {
             wide_hud_pass();
             recorded_sprite();
             t2::patch_begin_bounds(rdram);
             // This sprite lies inside the recorded one, which runs from (10, 5) to (30, 20), so
             // the group follows its anchor. begin_bounds has already moved the pointer by 48;
             // end_bounds adds the 24 bytes of the reset, 72 in all.
             sprite(12, 6, 28, 18);
             t2::patch_record_rectangle(rdram, display_list, sprite_record, screen_record);
             quarniled::port::end_bounds(rdram);
             return quarn::load_u32(rdram, secondary_pointer) == secondary_list + 48 + 24;
         }},
        {"widen_x_positions: the table of positions spreads on a wide picture",
         [&] {
             set_aspect(t2_test::aspect_16_9);
             // Fills 30 positions, 16 bytes apart, with 100, 110 and so on up to 390. Spreading
             // them pushes the first one left, below 100, and that is the one checked.
             for (std::uint32_t i = 0; i < 30; ++i)
                 quarn::store_u16(rdram, positions + 16 * i, static_cast<std::uint16_t>(100 + 10 * i));
             quarniled::port::widen_x_positions(rdram);
             return quarn::load_s16(rdram, positions) < 100;
         }},
        {"widen_side_planes: a wide picture leans a camera's horizontal side planes outward",
         [&] {
             constexpr std::uint32_t camera = 0x80200400u;
             set_aspect(t2_test::aspect_16_9);
             // The two parts, 0.6 and -0.8, form a vector of length 1; leaning the plane outward
             // makes the first smaller.
             quarn::store_f32(rdram, camera + 0x98, 0.6f);
             quarn::store_f32(rdram, camera + 0xA0, -0.8f);
             quarniled::port::widen_side_planes(rdram, camera);
             return quarn::load_f32(rdram, camera + 0x98) < 0.6f;
         }},
        {"update_matrix_cache: the camera-cut marker stands before the view list's end",
         [&] {
             constexpr std::uint32_t view = 0x80200500u, camera = 0x80200600u;
             quarn::store_u32(rdram, 0x800CF2E0u, camera);
             // The list ends at view + 8 on entry. The marker is written there and takes 16 bytes,
             // so the new end is view + 24.
             return quarniled::port::update_matrix_cache(rdram, view, view + 8) == view + 24 &&
                    quarn::load_u32(rdram, view + 8) == 0x004C4D64u;
         }},
        {"mouse_camera: mouse motion turns the camera once it has settled",
         [&] {
             const std::uint32_t transform = t2_test::set_up_follow_camera(rdram);
             // Motion is handed over before every frame, since the camera must settle before it
             // turns. The mark is the value at offset 4 leaving 110, which it keeps without the
             // hook.
             for (int frame = 0; frame < 31; ++frame) {
                 t2::patch_add_mouse_motion(100.0f, 0.0f);
                 quarniled::port::mouse_camera(rdram);
             }
             return quarn::load_f32(rdram, transform + 0x04) != 110.0f;
         }},
        {"fit_rectangle: a screen-filling rectangle a quarter pixel short reaches the edges",
         [&] {
             set_screen(300, 240);
             quarn::fill_rdram(rdram, rectangle, 0, 0x24);
             // In quarter pixels 1196 and 956 are 299 and 239 pixels; the patch must bring them to
             // 1200 and 960, the full 300 by 240. The other corner stays at 0, 0 from the fill.
             quarn::store_u32(rdram, rectangle + 8, 1196);
             quarn::store_u32(rdram, rectangle + 12, 956);
             quarniled::port::fit_rectangle(rdram, rectangle, command);
             return quarn::load_u32(rdram, rectangle + 8) == 1200u && quarn::load_u32(rdram, rectangle + 12) == 960u;
         }},
        {"wait_for_framebuffer: the level load waits while its buffer is on screen",
         [&] { return waits_while_on_screen(); }},
        {"view_mode: a wide picture sets the widescreen flag",
         [&] {
             set_aspect(t2_test::aspect_16_9);
             // The flag is the lowest bit, so mode 2 becomes 3.
             return quarniled::port::view_mode(2) == 3u;
         }},
        {"unpack_rom_table: the boot-area table is filled from the cartridge",
         [&] {
             quarn::set_loaded_rom(std::vector<std::uint8_t>(0x1000, 0));
             // The table starts as all ones and the cartridge is all zeros, so a zero word in the
             // table can only have come from unpacking. The pointer is cleared for the same
             // reason.
             quarn::fill_rdram(rdram, table, 0xFF, 1664);
             quarn::store_u32(rdram, table_pointer, 0);
             quarniled::port::unpack_rom_table(rdram, table);
             return quarn::load_u32(rdram, table_pointer) == table && quarn::load_u32(rdram, table + 32) == 0u;
         }},
        {"report_unbuilt_function: the person is told in a box",
         [&] {
             quarniled::port::report_unbuilt_function(0x8009138Cu);
             // Compared with the message function's own text, so a change of wording does not
             // break the case.
             return boxes.size() == 1 && boxes[0] == t2::unbuilt_function_message(0x8009138Cu);
         }},
    };
    // A slot added to the record stops the build until the table grows too. Only the number is
    // compared, so each case must still name and call its own slot.
    static_assert(std::size(cases) == slot_count, "a case for every slot");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hook);
        // Cleared before each of the two runs, so a mark left by the previous case or by the run
        // without hooks cannot pass for this one's.
        forget();
        {
            // The empty run comes first and proves that the mark depends on the hook; without it a
            // case that is true by itself would go unnoticed.
            const quarniled::ScopedPortHooks empty(quarniled::PortHooks{});
            EXPECT_FALSE(c.call_and_check()) << "the mark without the hook";
        }
        forget();
        const quarniled::ScopedPortHooks attached(quarniled::port_hooks());
        // Attaches as the program does at start instead of filling in the tested slot alone, so a
        // patch put in the wrong slot fails its case.
        t2::attach_game_hooks();
        EXPECT_TRUE(c.call_and_check());
    }
}

} // namespace
